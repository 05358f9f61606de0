import { afterAll, describe, expect, it } from "vitest";
import type { HistoryItem } from "../../../web/core/history";
import { historyStats, localDateKey, localDayNumber, type StatsRange } from "../../../web/dashboard/history-stats";

// A zone with daylight saving (clocks go forward on 29 March 2026 and back on 25 October 2026),
// so day boundaries that are not 24 hours apart are exercised.
// Set before the case tables below are built.
const savedZone = process.env.TZ;
process.env.TZ = "Europe/Berlin";
afterAll(() => {
  process.env.TZ = savedZone;
});

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
let serial = 0;
function entry(timestamp: number, extra: Partial<HistoryItem> = {}): HistoryItem {
  serial += 1;
  return { id: `e${serial}`, timestamp, rawText: "one two", cleanText: "one two three", durationMs: 0, wordCount: 0, hasAudio: false, ...extra };
}

describe("historyStats periods", () => {
  const cases: { name: string; range: StatsRange; now: number; inside: number[]; outside: number[] }[] = [
    { name: "7d starts at the local midnight six days back", range: "7d", now: at(2026, 3, 10, 8), inside: [at(2026, 3, 4, 0, 0), at(2026, 3, 10, 7, 59)], outside: [at(2026, 3, 3, 23, 59)] },
    { name: "30d counts across the spring clock change", range: "30d", now: at(2026, 4, 5, 0, 30), inside: [at(2026, 3, 7, 0, 0), at(2026, 3, 29, 3)], outside: [at(2026, 3, 6, 23, 59)] },
    { name: "7d across the autumn clock change", range: "7d", now: at(2026, 10, 27, 10), inside: [at(2026, 10, 21, 0, 0)], outside: [at(2026, 10, 20, 23, 59)] },
    { name: "year starts on 1 January", range: "year", now: at(2026, 1, 3, 9), inside: [at(2026, 1, 1, 0, 0)], outside: [at(2025, 12, 31, 23, 59)] },
    { name: "all has no lower bound", range: "all", now: at(2026, 1, 3, 9), inside: [at(1999, 5, 5), at(2026, 1, 3, 9)], outside: [] },
    { name: "entries after now are in no period", range: "all", now: at(2026, 6, 1, 12, 0), inside: [], outside: [at(2026, 6, 1, 12, 1)] },
  ];
  it.each(cases)("$name", ({ range, now, inside, outside }) => {
    const list = [...inside, ...outside].map((time) => entry(time));
    const stats = historyStats(list, range, now);
    expect(stats.items.map((item) => item.timestamp)).toEqual(inside);
    expect(stats.totalDictations).toBe(inside.length);
  });

  it("skips entries without an id or a numeric timestamp, and every later copy of an id", () => {
    const now = at(2026, 3, 10);
    const old = { ...entry(at(2026, 1, 1)), id: "dup" };
    const recent = { ...entry(at(2026, 3, 9)), id: "dup" };
    const list = [old, recent, { ...entry(at(2026, 3, 9)), id: "" }, { ...entry(NaN) }, { ...entry(at(2026, 3, 9)), timestamp: "x" as unknown as number }, null as unknown as HistoryItem];
    const stats = historyStats(list, "7d", now);
    expect(stats.totalDictations).toBe(0);
    expect(historyStats(list, "all", now).items).toEqual([old]);
  });
});

describe("historyStats figures", () => {
  const now = at(2026, 3, 30, 9);

  it("measures speed from raw words of timed entries only", () => {
    const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");
    const list = [
      entry(at(2026, 3, 30, 8), { rawText: words(70), cleanText: words(5), durationMs: 60_000 }),
      entry(at(2026, 3, 30, 7), { rawText: words(50), cleanText: words(500), durationMs: 30_000 }),
      entry(at(2026, 3, 30, 6), { rawText: words(900), cleanText: "", durationMs: 0 }),
      entry(at(2026, 3, 30, 5), { rawText: words(900), cleanText: "x", durationMs: Number.NaN }),
    ];
    const stats = historyStats(list, "all", now);
    expect(stats.wpm).toBe(80);
    expect(stats.timedCount).toBe(2);
    expect(stats.durationMs).toBe(90_000);
    expect(stats.averageDurationSec).toBe(45);
    // The third entry has no clean text: its raw words are its output words.
    expect(stats.totalWords).toBe(5 + 500 + 900 + 1);
    expect(stats.averageWords).toBe(Math.round(1406 / 4));
  });

  it("gives zero speed and averages without timed entries or without entries", () => {
    const untimed = historyStats([entry(at(2026, 3, 30, 8))], "all", now);
    expect([untimed.wpm, untimed.averageDurationSec, untimed.timedCount]).toEqual([0, 0, 0]);
    const empty = historyStats([], "all", now);
    expect([empty.wpm, empty.averageWords, empty.dayStreak, empty.longestStreak, empty.activeDays]).toEqual([0, 0, 0, 0, 0]);
    expect(empty.hours).toEqual(new Array(24).fill(0));
  });

  const streaks: { name: string; days: number[]; now: number; current: number; longest: number }[] = [
    { name: "yesterday and the day before, nothing today", days: [at(2026, 3, 29, 10), at(2026, 3, 28, 10)], now, current: 2, longest: 2 },
    { name: "two and three days ago", days: [at(2026, 3, 28), at(2026, 3, 27)], now, current: 0, longest: 2 },
    { name: "today through the spring clock change", days: [at(2026, 3, 30, 0, 10), at(2026, 3, 29, 23, 50), at(2026, 3, 28, 0, 5), at(2026, 3, 27, 23, 59)], now, current: 4, longest: 4 },
    { name: "a gap ends the run", days: [at(2026, 3, 30), at(2026, 3, 28), at(2026, 3, 27), at(2026, 3, 26)], now: at(2026, 3, 30, 20), current: 1, longest: 3 },
    { name: "two entries on one day count one day", days: [at(2026, 3, 30, 1), at(2026, 3, 30, 2)], now: at(2026, 3, 30, 20), current: 1, longest: 1 },
  ];
  it.each(streaks)("streaks: $name", ({ days, now: when, current, longest }) => {
    const stats = historyStats(days.map((time) => entry(time)), "all", when);
    expect(stats.dayStreak).toBe(current);
    expect(stats.longestStreak).toBe(longest);
  });

  it("buckets by local date and hour", () => {
    const list = [entry(at(2026, 3, 29, 23, 30)), entry(at(2026, 3, 30, 0, 15), { cleanText: "" }), entry(at(2026, 3, 30, 0, 45))];
    const stats = historyStats(list, "all", now);
    expect(stats.days).toEqual({ "2026-03-29": { words: 3, count: 1 }, "2026-03-30": { words: 5, count: 2 } });
    expect(stats.hours[23]).toBe(1);
    expect(stats.hours[0]).toBe(2);
    expect(stats.activeDays).toBe(2);
  });

  it("orders languages by count, ties by first appearance, with trimmed lower-case keys", () => {
    const list = [
      entry(at(2026, 3, 30, 1), { detectedLanguage: "id" }),
      entry(at(2026, 3, 30, 2), { detectedLanguage: " EN " }),
      entry(at(2026, 3, 30, 3)),
      entry(at(2026, 3, 30, 4), { detectedLanguage: "en" }),
      entry(at(2026, 3, 30, 5), { detectedLanguage: "   " }),
    ];
    expect(historyStats(list, "all", now).languages).toEqual([
      ["en", 2],
      ["unknown", 2],
      ["id", 1],
    ]);
  });

  it("counts outcomes", () => {
    const list = [
      entry(at(2026, 3, 30, 1), { cleanupStatus: "polished", pasteStatus: "pasted" }),
      entry(at(2026, 3, 30, 2), { cleanupStatus: "polish_failed", pasteStatus: "copied_only" }),
      entry(at(2026, 3, 30, 3), { cleanupStatus: "polished", pasteStatus: "disabled" }),
    ];
    const stats = historyStats(list, "all", now);
    expect([stats.polished, stats.fallback, stats.pasted]).toEqual([2, 1, 1]);
  });

  it("aggregates applications by id with the latest entry's name and category", () => {
    const list = [
      entry(at(2026, 3, 30, 8), { appId: "slack", appName: "Slack", appCategory: "work" }),
      entry(at(2026, 3, 30, 6), { appId: "slack", appName: "Slack (old)", appCategory: "personal" }),
      entry(at(2026, 3, 30, 7), { appId: "mail", appCategory: "email", cleanText: "a b c d e f" }),
      entry(at(2026, 3, 30, 5), { appId: "notes", appName: "Notes", appCategory: "notes", cleanText: "a b c d e f" }),
      entry(at(2026, 3, 30, 4), { appId: "code" }),
      entry(at(2026, 3, 30, 3), { appCategory: "code" }),
    ];
    const stats = historyStats(list, "all", now);
    expect(stats.apps.map((app) => [app.appId, app.appName, app.appCategory, app.count, app.words, app.lastUsed])).toEqual([
      ["slack", "Slack", "work", 2, 6, at(2026, 3, 30, 8)],
      ["mail", "mail", "email", 1, 6, at(2026, 3, 30, 7)],
      ["notes", "Notes", "notes", 1, 6, at(2026, 3, 30, 5)],
    ]);
    // Each entry counts under its own category, not the app's latest one.
    expect(stats.appCategories).toEqual([
      ["email", { count: 1, words: 6 }],
      ["notes", { count: 1, words: 6 }],
      ["work", { count: 1, words: 3 }],
      ["personal", { count: 1, words: 3 }],
    ]);
    expect([stats.trackedApps, stats.untrackedApps]).toEqual([4, 2]);
  });
});

describe("local dates", () => {
  it.each([
    [at(2026, 3, 7, 0, 0), "2026-03-07"],
    [at(2026, 12, 31, 23, 59), "2026-12-31"],
  ])("localDateKey(%s) is %s", (time, key) => expect(localDateKey(time)).toBe(key));

  it("numbers consecutive calendar days consecutively across clock changes", () => {
    expect(localDayNumber(at(2026, 3, 30, 0, 1)) - localDayNumber(at(2026, 3, 29, 23, 59))).toBe(1);
    expect(localDayNumber(at(2026, 10, 26, 0, 1)) - localDayNumber(at(2026, 10, 25, 0, 1))).toBe(1);
    expect(localDayNumber(new Date(1970, 0, 1, 0, 0))).toBe(0);
  });
});
