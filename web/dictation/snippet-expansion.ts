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

/**
 * The transcript as the keys are made: NFKC and lower case, taken one normalisation unit at a time
 * (a character with the marks or jamo that compose with it), so that every unit's place in the
 * original is known. `origin[i]` is the original index of the unit that starts at folded index i,
 * or -1 inside a unit; `origin[text.length]` is the original's length.
 */
interface FoldedText {
  text: string;
  origin: number[];
}

const plainAscii = /^[\x00-\x7f]*$/;

function foldText(original: string): FoldedText {
  if (plainAscii.test(original)) {
    return { text: original.toLowerCase(), origin: Array.from({ length: original.length + 1 }, (_, i) => i) };
  }
  const units: Array<{ start: number; text: string }> = [];
  let at = 0;
  for (const point of original) {
    const last = units[units.length - 1];
    if (last && (last.text + point).normalize("NFKC") !== last.text.normalize("NFKC") + point.normalize("NFKC")) last.text += point;
    else units.push({ start: at, text: point });
    at += point.length;
  }
  let text = "";
  const origin: number[] = [];
  for (const unit of units) {
    const folded = unit.text.normalize("NFKC").toLowerCase();
    origin.push(unit.start);
    for (let i = 1; i < folded.length; i++) origin.push(-1);
    text += folded;
  }
  origin.push(original.length);
  return { text, origin };
}

export function expandSnippets(transcript: string, snippets: readonly (SnippetLike | null | undefined)[]): SnippetExpansion {
  const text = String(transcript ?? "");
  const byKey = usableSnippetsByKey(Array.isArray(snippets) ? snippets : []);
  if (byKey.size === 0) return { text, used: [] };
  const keys = [...byKey.keys()].sort((a, b) => b.length - a.length || a.localeCompare(b));
  const folded = foldText(text);

  for (const key of keys) {
    const whole = new RegExp(`^\\s*${triggerPattern(key)}${finalMarks}\\s*$`, "iu");
    if (whole.test(folded.text)) {
      const snippet = byKey.get(key)!;
      return { text: snippet.content, used: [snippet.id] };
    }
  }

  const alternatives = keys.map(triggerPattern).join("|");
  const inline = new RegExp(`(?<!${wordCharacter})(?:${alternatives})(?!${wordCharacter})`, "giu");
  const used: string[] = [];
  let expanded = "";
  let copied = 0;
  for (let match = inline.exec(folded.text); match; match = inline.exec(folded.text)) {
    const from = folded.origin[match.index];
    const to = folded.origin[match.index + match[0].length];
    // A match that begins or ends inside a unit ("2" in the NFKC form of "½") is no trigger said.
    if (from < 0 || to < 0) {
      inline.lastIndex = match.index + 1;
      continue;
    }
    const snippet = byKey.get(textKey(text.slice(from, to))) ?? byKey.get(textKey(match[0]));
    if (!snippet) continue;
    used.push(snippet.id);
    expanded += text.slice(copied, from) + snippet.content;
    copied = to;
  }
  return { text: expanded + text.slice(copied), used };
}
