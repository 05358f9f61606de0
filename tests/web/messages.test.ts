import { describe, expect, it } from "vitest";
import { formatMessage, messagesForFlag, messagesForLanguage, sourceTables } from "../../web/core/messages";

const placeholders = (value: unknown): string[] => {
  const texts = typeof value === "string" ? [value] : Array.isArray(value) ? value : value && typeof value === "object" ? Object.values(value) : [];
  return texts.flatMap((text) => [...String(text).matchAll(/\{(\w+)\}/g)].map((m) => m[1])).sort();
};

describe("message tables", () => {
  it("has every key in both languages, with the same shape and placeholders", () => {
    const id = messagesForLanguage("id");
    const en = messagesForLanguage("en");
    expect(Object.keys(en).sort()).toEqual(Object.keys(id).sort());
    for (const key of Object.keys(id)) {
      const a = id[key];
      const b = en[key];
      expect(typeof b, key).toBe(typeof a);
      expect(Array.isArray(b), key).toBe(Array.isArray(a));
      if (a && typeof a === "object" && !Array.isArray(a)) expect(Object.keys(b as object).sort(), key).toEqual(Object.keys(a).sort());
      if (Array.isArray(a)) expect((b as readonly string[]).length, key).toBe(a.length);
      expect(placeholders(b), key).toEqual(placeholders(a));
    }
  });

  it("defines no key in two source tables", () => {
    const seen = new Map<string, number>();
    sourceTables.forEach((table, index) => {
      for (const key of Object.keys(table.id)) {
        expect(seen.has(key), `${key} in tables ${seen.get(key)} and ${index}`).toBe(false);
        seen.set(key, index);
      }
      expect(Object.keys(table.en).sort()).toEqual(Object.keys(table.id).sort());
    });
  });

  it.each([
    ["en", "Close"],
    ["id", "Tutup"],
    ["EN", "Tutup"],
    ["de", "Tutup"],
    [undefined, "Tutup"],
  ])("messagesForLanguage(%s) picks the right table", (language, close) => {
    expect(messagesForLanguage(language).ui_authmodal_close).toBe(close);
  });

  it("messagesForFlag picks English only for true", () => {
    expect(messagesForFlag(true).numberLocale).toBe("en-US");
    expect(messagesForFlag(false).numberLocale).toBe("id-ID");
  });
});

describe("formatMessage", () => {
  const template = messagesForLanguage("id").minutesAgo;
  it.each([
    [template, { count: 5 }, "5 menit lalu"],
    [template, {}, "{count} menit lalu"],
    [template, { count: "{count}" }, "{count} menit lalu"],
    ["{a}{b} {a}", { a: 1, b: "x" }, "1x 1"],
    ["{not-a-name} {n}", { "not-a-name": 1, n: 1234.5 }, "{not-a-name} 1234.5"],
    ["{count} and {missing}", { count: 0 }, "0 and {missing}"],
  ])("fills %s", (text, values, expected) => {
    expect(formatMessage(text, values)).toBe(expected);
  });
});
