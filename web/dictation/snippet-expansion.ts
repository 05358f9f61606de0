// Snippet expansion: spoken triggers in a transcript replaced by the snippets' contents. A pure
// function of its two arguments; the dictation runs it on the service's raw text and the
// snippets view on its test sentence.
import { maxSnippetContent, maxTermLength, textKey } from "../core/shortcut";

export interface SnippetLike {
  id: string;
  trigger: unknown;
  content: unknown;
}

export interface SnippetExpansion {
  text: string;
  /** One id per replacement, so an id occurs as often as its trigger was replaced. */
  used: string[];
}

const syntaxCharacters = /[\\^$.*+?()[\]{}|/]/g;
const finalMarks = "[.!?\u3002\uFF01\uFF1F]*";
const wordCharacter = "[\\p{L}\\p{N}\\p{M}_]";

/** The key taken literally, each space standing for any run of white space. */
function triggerPattern(key: string): string {
  return key.replace(syntaxCharacters, "\\$&").split(" ").join("\\s+");
}

interface UsableSnippet {
  id: string;
  content: string;
}

function usableSnippetsByKey(snippets: readonly (SnippetLike | null | undefined)[]): Map<string, UsableSnippet> {
  const byKey = new Map<string, UsableSnippet[]>();
  for (const snippet of snippets) {
    if (!snippet || typeof snippet.trigger !== "string" || typeof snippet.content !== "string") continue;
    const key = textKey(snippet.trigger);
    const content = snippet.content;
    if (key === "" || key.length > maxTermLength || content.trim() === "" || content.length > maxSnippetContent) continue;
    const list = byKey.get(key) ?? [];
    list.push({ id: snippet.id, content });
    byKey.set(key, list);
  }
  // Triggers that differ only in case, spacing or compatibility forms are ambiguous: none wins.
  const kept = new Map<string, UsableSnippet>();
  for (const [key, list] of byKey) if (list.length === 1) kept.set(key, list[0]);
  return kept;
}

export function expandSnippets(transcript: string, snippets: readonly (SnippetLike | null | undefined)[]): SnippetExpansion {
  const text = String(transcript ?? "");
  const byKey = usableSnippetsByKey(Array.isArray(snippets) ? snippets : []);
  if (byKey.size === 0) return { text, used: [] };
  const keys = [...byKey.keys()].sort((a, b) => b.length - a.length || a.localeCompare(b));

  for (const key of keys) {
    const whole = new RegExp(`^\\s*${triggerPattern(key)}${finalMarks}\\s*$`, "iu");
    if (whole.test(text)) {
      const snippet = byKey.get(key)!;
      return { text: snippet.content, used: [snippet.id] };
    }
  }

  const alternatives = keys.map(triggerPattern).join("|");
  const inline = new RegExp(`(?<!${wordCharacter})(?:${alternatives})(?!${wordCharacter})`, "giu");
  const used: string[] = [];
  const expanded = text.replace(inline, (matched) => {
    const snippet = byKey.get(textKey(matched));
    if (!snippet) return matched;
    used.push(snippet.id);
    return snippet.content;
  });
  return { text: expanded, used };
}
