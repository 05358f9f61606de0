// Which key chords may be the dictation shortcut, how they are written and shown, and the text
// rules that vocabulary terms and snippet triggers share.
import { messagesForLanguage } from "./messages";

export const defaultShortcut = "CommandOrControl+Shift+D";
export const suggestedShortcuts = [defaultShortcut, "F8", "F9", "F10"] as const;
export const modifierOrder = ["CommandOrControl", "Control", "Super", "Alt", "Shift"] as const;
export type Modifier = (typeof modifierOrder)[number];

export const functionKeys: readonly string[] = Array.from({ length: 24 }, (_, i) => `F${i + 1}`);
export const namedKeys: readonly string[] = [
  "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Backquote", "Backslash", "BracketLeft",
  "BracketRight", "Comma", "Equal", "Minus", "Period", "Quote", "Semicolon", "Slash", "CapsLock",
  "NumLock", "ScrollLock", "Pause", "PrintScreen", "NumpadAdd", "NumpadDecimal", "NumpadDivide",
  "NumpadEnter", "NumpadEqual", "NumpadMultiply", "NumpadSubtract", "AudioVolumeDown",
  "AudioVolumeUp", "AudioVolumeMute", "MediaPlayPause", "MediaStop", "MediaTrackNext",
  "MediaTrackPrevious",
  ...Array.from({ length: 10 }, (_, i) => `Numpad${i}`),
];

export const maxTerms = 50;
export const maxTermLength = 64;
export const maxSnippetContent = 4000;

export type ShortcutValidation = { valid: true; normalized: string } | { valid: false; message: string };

const functionKeySet = new Set(functionKeys);
const namedKeySet = new Set(namedKeys);
const modifierSet = new Set<string>(modifierOrder);

function isModifier(part: string): part is Modifier {
  return modifierSet.has(part);
}

export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  const text = `${navigator.userAgent ?? ""} ${navigator.platform ?? ""}`;
  return /Macintosh|Mac OS X|MacIntel/.test(text);
}

function isValidKey(key: string): boolean {
  return functionKeySet.has(key) || /^[A-Z0-9]$/.test(key) || namedKeySet.has(key);
}

/** What a modifier means on this platform: CommandOrControl is Super on a Mac, Control elsewhere. */
function meaning(modifier: Modifier, mac: boolean): Modifier {
  return modifier === "CommandOrControl" ? (mac ? "Super" : "Control") : modifier;
}

function inOrder(modifiers: Modifier[]): Modifier[] {
  return modifierOrder.filter((m) => modifiers.includes(m));
}

function hasCollision(modifiers: Modifier[], mac: boolean): boolean {
  const meanings = modifiers.map((m) => meaning(m, mac));
  return new Set(meanings).size !== meanings.length;
}

export function validateShortcut(text: string, language: string = "id", mac: boolean = isMacPlatform()): ShortcutValidation {
  const texts = messagesForLanguage(language);
  const invalid = (key: "ui_shortcut_invalid_shortcut_format" | "ui_shortcut_use_a_function_key_at_least_two" | "ui_shortcut_this_system_combination_cannot_be_used"): ShortcutValidation => ({
    valid: false,
    message: texts[key] as string,
  });
  const parts = String(text ?? "").split("+").map((part) => part.trim());
  if (parts.some((part) => part === "") || parts.length > 6) return invalid("ui_shortcut_invalid_shortcut_format");

  if (parts.every(isModifier)) {
    const modifiers = parts as Modifier[];
    if (modifiers.length < 2 || new Set(modifiers).size !== modifiers.length) return invalid("ui_shortcut_use_a_function_key_at_least_two");
    if (hasCollision(modifiers, mac)) return invalid("ui_shortcut_use_a_function_key_at_least_two");
    return { valid: true, normalized: inOrder(modifiers).join("+") };
  }

  const key = parts[parts.length - 1];
  const before = parts.slice(0, -1);
  if (!before.every(isModifier) || new Set(before).size !== before.length) return invalid("ui_shortcut_invalid_shortcut_format");
  const modifiers = before as Modifier[];
  if (hasCollision(modifiers, mac)) return invalid("ui_shortcut_invalid_shortcut_format");
  const isFunctionKey = functionKeySet.has(key);
  if (!isValidKey(key) || (!isFunctionKey && modifiers.length === 0)) return invalid("ui_shortcut_use_a_function_key_at_least_two");
  // Registered system-wide, Shift plus a printable key would swallow that character (a capital
  // letter, a symbol) in every application.
  if (!isFunctionKey && modifiers.length === 1 && modifiers[0] === "Shift") return invalid("ui_shortcut_use_a_function_key_at_least_two");
  if (key === "Delete" && modifiers.includes("Alt") && (modifiers.includes("Control") || (!mac && modifiers.includes("CommandOrControl")))) {
    return invalid("ui_shortcut_this_system_combination_cannot_be_used");
  }
  return { valid: true, normalized: [...inOrder(modifiers), key].join("+") };
}

export function keyNameFromEvent(key: string, code: string): string {
  const k = key ?? "";
  const c = code ?? "";
  if (namedKeySet.has(c) || functionKeySet.has(c)) return c;
  let match = /^Key([A-Z])$/.exec(c);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(c);
  if (match) return match[1];
  if (k === " ") return "Space";
  if (/^[a-zA-Z0-9]$/.test(k)) return k.toUpperCase();
  if (namedKeySet.has(k) || functionKeySet.has(k)) return k;
  return "";
}

/**
 * What the pressed key is labelled in the keyboard's current layout, when that differs from its
 * name: a shortcut names a key by its place on a US keyboard ("Y" for the key labelled Z on a
 * German one), which is also the key the shell registers. Empty for keys whose label is their
 * name (function keys, Space, the arrows, ...), and for a shifted symbol, which is not the
 * label's main character.
 */
export function keyLabelFromEvent(key: string, code: string, shiftKey: boolean = false): string {
  const name = keyNameFromEvent(key, code);
  if (!/^(Key[A-Z]|Digit[0-9]|Backquote|Backslash|BracketLeft|BracketRight|Comma|Equal|Minus|Period|Quote|Semicolon|Slash)$/.test(code ?? "")) return "";
  const k = key ?? "";
  if ([...k].length !== 1 || /[\p{C}\p{Z}]/u.test(k)) return "";
  const letter = /\p{L}/u.test(k);
  if (!letter && shiftKey) return "";
  const label = letter ? k.toLocaleUpperCase() : k;
  return label === name ? "" : label;
}

export interface ShortcutKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierKeyNames = new Set(["Control", "Alt", "Shift", "Meta", "OS", "Super"]);

export function shortcutFromKeyEvent(event: ShortcutKeyEvent, language: string = "id", mac: boolean = isMacPlatform()): ShortcutValidation {
  const key = event.key ?? "";
  const control = event.ctrlKey || key === "Control";
  const meta = event.metaKey || key === "Meta" || key === "OS" || key === "Super";
  const alt = event.altKey || key === "Alt";
  const shift = event.shiftKey || key === "Shift";
  const modifiers: string[] = [];
  if (mac) {
    if (meta) modifiers.push("CommandOrControl");
    if (control) modifiers.push("Control");
  } else {
    if (control) modifiers.push("CommandOrControl");
    if (meta) modifiers.push("Super");
  }
  if (alt) modifiers.push("Alt");
  if (shift) modifiers.push("Shift");

  if (modifierKeyNames.has(key)) return validateShortcut(modifiers.join("+"), language, mac);
  const name = keyNameFromEvent(key, event.code ?? "");
  if (name === "") {
    return { valid: false, message: messagesForLanguage(language).ui_shortcut_use_a_function_key_at_least_two as string };
  }
  return validateShortcut([...modifiers, name].join("+"), language, mac);
}

/** `labels` shows keys by their label in the current layout (from `keyLabelFromEvent`). */
export function formatShortcut(text: string, mac: boolean = isMacPlatform(), labels: Readonly<Record<string, string>> = {}): string {
  return String(text ?? "")
    .split("+")
    .map((part) => {
      const label = Object.prototype.hasOwnProperty.call(labels, part) ? labels[part] : "";
      if (label) return label;
      switch (part) {
        case "CommandOrControl":
          return mac ? "Cmd" : "Ctrl";
        case "Super":
          return mac ? "Cmd" : "Win";
        case "Control":
          return "Ctrl";
        case "Alt":
          return mac ? "Option" : "Alt";
        default:
          return part;
      }
    })
    .join(" + ");
}

const whiteSpaceRun = /[\t\n\v\f\r\u2028\u2029\uFEFF\p{Zs}]+/gu;
const edgeWhiteSpace = /^[\t\n\v\f\r\u2028\u2029\uFEFF\p{Zs}]+|[\t\n\v\f\r\u2028\u2029\uFEFF\p{Zs}]+$/gu;

export function normalizeText(text: string): string {
  return String(text ?? "").normalize("NFKC").replace(edgeWhiteSpace, "").replace(whiteSpaceRun, " ");
}

export function textKey(text: string): string {
  // Lower case after NFKC: compatibility forms ("㎒", "ℌ") only gain upper-case letters there.
  return normalizeText(text).toLowerCase();
}

export function normalizeTermList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const kept: string[] = [];
  const keys = new Set<string>();
  for (const element of value) {
    if (kept.length >= maxTerms) break;
    if (typeof element !== "string") continue;
    const term = normalizeText(element);
    if (term === "" || term.length > maxTermLength) continue;
    const key = textKey(term);
    if (keys.has(key)) continue;
    keys.add(key);
    kept.push(term);
  }
  return kept;
}

let segmenter: Intl.Segmenter | null = null;

export function countWords(text: string): number {
  const value = String(text ?? "");
  if (value === "") return 0;
  segmenter ??= new Intl.Segmenter(undefined, { granularity: "word" });
  let count = 0;
  for (const segment of segmenter.segment(value)) if (segment.isWordLike) count += 1;
  return count;
}
