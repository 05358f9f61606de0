import { describe, expect, it } from "vitest";
import {
  countWords,
  formatShortcut,
  keyLabelFromEvent,
  keyNameFromEvent,
  normalizeTermList,
  normalizeText,
  shortcutFromKeyEvent,
  textKey,
  validateShortcut,
} from "../../web/core/shortcut";

const FORMAT = "Format pintasan tidak valid.";
const RULE = "Gunakan tombol fungsi, minimal dua modifier, atau modifier dengan satu tombol utama.";
const SYSTEM = "Kombinasi sistem ini tidak dapat digunakan.";

describe("validateShortcut", () => {
  // [text, mac, expected normalized text or the refusal message]
  const cases: Array<[string, boolean, { ok: string } | { refused: string }]> = [
    ["F8", false, { ok: "F8" }],
    ["F24", false, { ok: "F24" }],
    ["D", false, { refused: RULE }],
    ["Shift", false, { refused: RULE }],
    ["Alt+Shift", false, { ok: "Alt+Shift" }],
    ["Shift+Alt", false, { ok: "Alt+Shift" }],
    [" Shift + CommandOrControl + D ", false, { ok: "CommandOrControl+Shift+D" }],
    ["Alt+Alt", false, { refused: RULE }],
    ["CommandOrControl+Control+D", false, { refused: FORMAT }],
    ["CommandOrControl+Control", false, { refused: RULE }],
    ["CommandOrControl+Control", true, { ok: "CommandOrControl+Control" }],
    ["CommandOrControl+Super", true, { refused: RULE }],
    ["CommandOrControl+Alt+Delete", false, { refused: SYSTEM }],
    ["Control+Alt+Delete", false, { refused: SYSTEM }],
    ["CommandOrControl+Alt+Delete", true, { ok: "CommandOrControl+Alt+Delete" }],
    ["Alt+Delete", false, { ok: "Alt+Delete" }],
    ["Control++D", false, { refused: FORMAT }],
    ["CommandOrControl+Control+Super+Alt+Shift+F1+F2", false, { refused: FORMAT }],
    ["D+Shift", false, { refused: FORMAT }],
    ["Alt+Alt+D", false, { refused: FORMAT }],
    ["Alt+d", false, { refused: RULE }],
    ["Alt+Escape", false, { refused: RULE }],
    ["Control+Numpad7", false, { ok: "Control+Numpad7" }],
    ["Shift+F5", false, { ok: "Shift+F5" }],
    // Shift as the only modifier of a printable key would swallow that character everywhere.
    ["Shift+D", false, { refused: RULE }],
    ["Shift+7", false, { refused: RULE }],
    ["Shift+Space", false, { refused: RULE }],
    ["Shift+Alt+D", false, { ok: "Alt+Shift+D" }],
  ];
  it.each(cases)("%s (mac %s)", (text, mac, expected) => {
    const result = validateShortcut(text, "id", mac);
    if ("ok" in expected) expect(result).toEqual({ valid: true, normalized: expected.ok });
    else expect(result).toEqual({ valid: false, message: expected.refused });
  });

  it("words its refusals in the interface language", () => {
    expect(validateShortcut("Shift+D", "en", false)).toEqual({
      valid: false,
      message: "Use a function key, at least two modifiers, or a modifier with one primary key.",
    });
  });
});

describe("keyNameFromEvent", () => {
  it.each([
    ["d", "KeyD", "D"],
    ["ф", "KeyA", "A"],
    ["!", "Digit1", "1"],
    [" ", "Space", "Space"],
    [" ", "", "Space"],
    ["q", "", "Q"],
    ["F7", "F7", "F7"],
    ["Enter", "NumpadEnter", "NumpadEnter"],
    ["ArrowLeft", "", "ArrowLeft"],
    ["é", "", ""],
    ["Dead", "BracketLeft", "BracketLeft"],
    ["Unidentified", "", ""],
  ])("key %j code %j gives %j", (key, code, name) => {
    expect(keyNameFromEvent(key, code)).toBe(name);
  });
});

describe("shortcutFromKeyEvent", () => {
  const event = (over: Partial<KeyboardEventInit> & { key: string; code?: string }) => ({
    ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, code: "", ...over,
  });
  it("reads the physical key whatever the layout", () => {
    expect(shortcutFromKeyEvent(event({ key: "в", code: "KeyD", ctrlKey: true, shiftKey: true }), "id", false)).toEqual({ valid: true, normalized: "CommandOrControl+Shift+D" });
  });
  it("turns a held modifier pair into a modifier-only chord", () => {
    expect(shortcutFromKeyEvent(event({ key: "Alt", code: "AltLeft", ctrlKey: true, altKey: true }), "id", false)).toEqual({ valid: true, normalized: "CommandOrControl+Alt" });
    expect(shortcutFromKeyEvent(event({ key: "Control", code: "ControlLeft", ctrlKey: true }), "id", false)).toEqual({ valid: false, message: RULE });
  });
  it("maps Meta and Control by platform", () => {
    expect(shortcutFromKeyEvent(event({ key: "k", code: "KeyK", metaKey: true, altKey: true }), "id", false)).toEqual({ valid: true, normalized: "Super+Alt+K" });
    expect(shortcutFromKeyEvent(event({ key: "k", code: "KeyK", metaKey: true, ctrlKey: true }), "id", true)).toEqual({ valid: true, normalized: "CommandOrControl+Control+K" });
  });
  it("refuses a key it cannot name", () => {
    expect(shortcutFromKeyEvent(event({ key: "é", ctrlKey: true }), "id", false)).toEqual({ valid: false, message: RULE });
  });
});

describe("formatShortcut", () => {
  it.each([
    ["Super+Alt+Space", false, "Win + Alt + Space"],
    ["Super+Alt+Space", true, "Cmd + Option + Space"],
    ["CommandOrControl+Shift+D", false, "Ctrl + Shift + D"],
    ["CommandOrControl+Control+K", true, "Cmd + Ctrl + K"],
  ])("%s (mac %s) reads %s", (text, mac, shown) => {
    expect(formatShortcut(text, mac)).toBe(shown);
  });
});

describe("keyLabelFromEvent", () => {
  // [layout, key, code, shift held, label]: the name stays the key's US place, the label is
  // what the key shows in the layout.
  it.each([
    ["de", "Z", "KeyY", true, "Z"],
    ["de", "y", "KeyZ", false, "Y"],
    ["us", "D", "KeyD", true, ""],
    ["ru", "в", "KeyD", false, "В"],
    ["ru", "В", "KeyD", true, "В"],
    ["dvorak", "e", "KeyD", false, "E"],
    ["fr", "&", "Digit1", false, "&"],
    ["fr", "1", "Digit1", true, ""],
    ["fr", "m", "Semicolon", false, "M"],
    ["us", "!", "Digit1", true, ""],
    ["us", ";", "Semicolon", false, ";"],
    ["any", "F8", "F8", false, ""],
    ["any", " ", "Space", false, ""],
    ["dead key", "Dead", "BracketLeft", false, ""],
  ])("%s: %s at %s (shift %s) is labelled %j", (_layout, key, code, shift, label) => {
    expect(keyLabelFromEvent(key, code, shift)).toBe(label);
  });

  it("shows the label in place of the name, and only for that key", () => {
    expect(formatShortcut("CommandOrControl+Shift+Y", false, { Y: "Z" })).toBe("Ctrl + Shift + Z");
    expect(formatShortcut("CommandOrControl+Shift+Y", false, { D: "В" })).toBe("Ctrl + Shift + Y");
    expect(formatShortcut("Alt+Shift", false, { Shift: "" })).toBe("Alt + Shift");
  });
});

describe("text rules", () => {
  it("normalises width, edges and inner white space", () => {
    expect(normalizeText("\u3000ＡＢＣ\t\u00a0 x\u2028y\uFEFF")).toBe("ABC x y");
    expect(textKey("  Hello   WORLD ")).toBe("hello world");
  });

  it("lower-cases after NFKC, so compatibility forms key like their plain spelling", () => {
    expect(textKey("\u3392")).toBe("mhz");
    expect(textKey("\u210c")).toBe("h");
    expect(normalizeTermList(["\u3392", "mhz", "\u210c", "H"])).toEqual(["MHz", "H"]);
  });

  it("keeps the first 50 usable, distinct terms", () => {
    const terms = Array.from({ length: 60 }, (_, i) => `term ${i}`);
    expect(normalizeTermList([42, "", "   ", ...terms])).toEqual(terms.slice(0, 50));
    expect(normalizeTermList("not a list")).toEqual([]);
  });

  it("keeps 64 characters, drops 65, and drops spellings that differ only in case or spacing", () => {
    const long = "a".repeat(64);
    expect(normalizeTermList([long, "b".repeat(65), "Zelvon  AI", "zelvon ai", " ZELVON AI "])).toEqual([long, "Zelvon AI"]);
  });

  it.each([
    ["Halo, dunia!", 2],
    ["", 0],
    ["  ... !!! ", 0],
    ["one two  three", 3],
  ])("countWords(%j) is %d", (text, count) => {
    expect(countWords(text)).toBe(count);
  });
});
