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
const wordCharacter = /^[\p{L}\p{N}\p{M}_]$/u;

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

/** Whether the transcript has a letter, number, mark or "_" just before `at`. */
function wordBefore(text: string, at: number): boolean {
  if (at === 0) return false;
  const low = text.charCodeAt(at - 1);
  const start = at >= 2 && low >= 0xdc00 && low <= 0xdfff && text.charCodeAt(at - 2) >= 0xd800 && text.charCodeAt(at - 2) <= 0xdbff ? at - 2 : at - 1;
  return wordCharacter.test(String.fromCodePoint(text.codePointAt(start)!));
}

/** Whether the transcript has a letter, number, mark or "_" at `at`. */
function wordAt(text: string, at: number): boolean {
  return at < text.length && wordCharacter.test(String.fromCodePoint(text.codePointAt(at)!));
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

  // Matching runs on the folded text; the boundaries are the transcript's own characters, as
  // said: "™" folds to the letters "tm" but is no letter. Where a trigger fits but fails its
  // boundaries, a shorter one may still fit at the same place.
  const patterns = keys.map(triggerPattern);
  const candidates = new RegExp(patterns.join("|"), "giu");
  const each = patterns.map((pattern) => new RegExp(pattern, "iuy"));
  const used: string[] = [];
  let expanded = "";
  let copied = 0;
  for (let match = candidates.exec(folded.text); match; match = candidates.exec(folded.text)) {
    const at = match.index;
    const from = folded.origin[at];
    let taken: { to: number; end: number; snippet: UsableSnippet | undefined } | null = null;
    if (from >= 0 && !wordBefore(text, from)) {
      for (const pattern of each) {
        pattern.lastIndex = at;
        const found = pattern.exec(folded.text);
        if (!found) continue;
        const end = at + found[0].length;
        const to = folded.origin[end];
        // A match that ends inside a unit ("2" in the NFKC form of "½") is no trigger said.
        if (to < 0 || wordAt(text, to)) continue;
        taken = { to, end, snippet: byKey.get(textKey(text.slice(from, to))) ?? byKey.get(textKey(found[0])) };
        break;
      }
    }
    if (!taken) {
      candidates.lastIndex = at + 1;
      continue;
    }
    candidates.lastIndex = taken.end;
    // Matched, but no key equals what was said: the text stays as it was.
    if (!taken.snippet) continue;
    used.push(taken.snippet.id);
    expanded += text.slice(copied, from) + taken.snippet.content;
    copied = taken.to;
  }
  return { text: expanded + text.slice(copied), used };
}
