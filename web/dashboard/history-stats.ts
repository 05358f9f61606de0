// Statistics of a dictation history for one period: counts, words, speaking speed, streaks and
// the per-day, per-hour, per-language and per-application aggregates. Every boundary is a local
// midnight, so days follow the user's calendar across daylight-saving changes.
import type { HistoryItem } from "../core/history";
import { countWords } from "../core/shortcut";

export type StatsRange = "7d" | "30d" | "year" | "all";
export const statsRanges: readonly StatsRange[] = ["7d", "30d", "year", "all"];

export interface DayBucket {
  words: number;
  count: number;
}

export interface AppUsage {
  appId: string;
  appName: string;
  appCategory: string;
  count: number;
  words: number;
  lastUsed: number;
}

export interface HistoryStats {
  totalWords: number;
  totalDictations: number;
  wpm: number;
  dayStreak: number;
  items: HistoryItem[];
  durationMs: number;
  timedCount: number;
  longestStreak: number;
  activeDays: number;
  days: Record<string, DayBucket>;
  hours: number[];
  languages: [string, number][];
  polished: number;
  fallback: number;
  pasted: number;
  apps: AppUsage[];
  appCategories: [string, DayBucket][];
  trackedApps: number;
  untrackedApps: number;
  averageWords: number;
  averageDurationSec: number;
}

const dayMs = 86_400_000;

const pad2 = (value: number) => String(value).padStart(2, "0");

/** The local calendar date of a timestamp as "YYYY-MM-DD". */
export function localDateKey(timestamp: number | Date): string {
  const date = timestamp instanceof Date ? timestamp : new Date(timestamp);
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** Whole days since 1970-01-01 of the local calendar date, unaffected by daylight saving. */
export function localDayNumber(timestamp: number | Date): number {
  const date = timestamp instanceof Date ? timestamp : new Date(timestamp);
  return Math.round(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / dayMs);
}

/** The local midnight of the day of `now`, moved back by `daysBack` calendar days. */
export function localMidnight(now: number, daysBack = 0): Date {
  const date = new Date(now);
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() - daysBack);
}

/** The first moment a period counts, or null for no lower bound. */
export function rangeStart(range: StatsRange, now: number): number | null {
  switch (range) {
    case "7d":
      return localMidnight(now, 6).getTime();
    case "30d":
      return localMidnight(now, 29).getTime();
    case "year":
      return new Date(new Date(now).getFullYear(), 0, 1).getTime();
    default:
      return null;
  }
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const present = (value: unknown): value is string => typeof value === "string" && value !== "";

/** Words of the saved result: the clean text, or the raw text when the clean one is empty. */
export function outputWords(item: Pick<HistoryItem, "cleanText" | "rawText">): number {
  const clean = text(item.cleanText);
  return countWords(clean !== "" ? clean : text(item.rawText));
}

export function historyStats(list: readonly HistoryItem[], range: StatsRange = "all", now: number = Date.now()): HistoryStats {
  const start = rangeStart(range, now);
  const seen = new Set<string>();
  const items: HistoryItem[] = [];
  for (const item of list) {
    if (!item || !present(item.id) || seen.has(item.id)) continue;
    const time = item.timestamp;
    if (typeof time !== "number" || !Number.isFinite(time) || time > now) continue;
    // Taken even when the period drops it, so a later duplicate never stands in for it.
    seen.add(item.id);
    if (start === null || time >= start) items.push(item);
  }

  let totalWords = 0;
  let durationMs = 0;
  let rawWords = 0;
  let timedCount = 0;
  let polished = 0;
  let fallback = 0;
  let pasted = 0;
  let untrackedApps = 0;
  const days: Record<string, DayBucket> = {};
  const hours = new Array<number>(24).fill(0);
  const languages = new Map<string, number>();
  const apps = new Map<string, AppUsage>();
  const categories = new Map<string, DayBucket>();
  const dayNumbers = new Set<number>();

  for (const item of items) {
    const words = outputWords(item);
    totalWords += words;
    const duration = item.durationMs;
    if (typeof duration === "number" && Number.isFinite(duration) && duration > 0) {
      durationMs += duration;
      rawWords += countWords(text(item.rawText));
      timedCount += 1;
    }
    const key = localDateKey(item.timestamp);
    const day = (days[key] ??= { words: 0, count: 0 });
    day.words += words;
    day.count += 1;
    hours[new Date(item.timestamp).getHours()] += 1;
    dayNumbers.add(localDayNumber(item.timestamp));

    const language = text(item.detectedLanguage).trim().toLowerCase() || "unknown";
    languages.set(language, (languages.get(language) ?? 0) + 1);

    if (item.cleanupStatus === "polished") polished += 1;
    else if (item.cleanupStatus === "polish_failed") fallback += 1;
    if (item.pasteStatus === "pasted") pasted += 1;

    if (present(item.appId) && present(item.appCategory)) {
      let usage = apps.get(item.appId);
      if (!usage) {
        usage = { appId: item.appId, appName: present(item.appName) ? item.appName : item.appId, appCategory: item.appCategory, count: 0, words: 0, lastUsed: 0 };
        apps.set(item.appId, usage);
      }
      usage.count += 1;
      usage.words += words;
      if (item.timestamp > usage.lastUsed) {
        usage.lastUsed = item.timestamp;
        if (present(item.appName)) usage.appName = item.appName;
        usage.appCategory = item.appCategory;
      }
      const category = categories.get(item.appCategory) ?? { count: 0, words: 0 };
      category.count += 1;
      category.words += words;
      categories.set(item.appCategory, category);
    } else {
      untrackedApps += 1;
    }
  }

  const sortedDays = [...dayNumbers].sort((a, b) => a - b);
  let longestStreak = 0;
  let run = 0;
  for (let i = 0; i < sortedDays.length; i += 1) {
    run = i > 0 && sortedDays[i] - sortedDays[i - 1] === 1 ? run + 1 : 1;
    if (run > longestStreak) longestStreak = run;
  }
  let dayStreak = 0;
  let day = localDayNumber(now);
  if (!dayNumbers.has(day)) day -= 1;
  while (dayNumbers.has(day)) {
    dayStreak += 1;
    day -= 1;
  }

  const totalDictations = items.length;
  // Sorts are stable, so equal counts keep their order of first appearance.
  const languageList = [...languages.entries()].sort((a, b) => b[1] - a[1]);
  const appList = [...apps.values()].sort((a, b) => b.count - a.count || b.words - a.words || a.appName.localeCompare(b.appName));
  const categoryList = [...categories.entries()].sort((a, b) => b[1].count - a[1].count || b[1].words - a[1].words);

  return {
    totalWords,
    totalDictations,
    wpm: durationMs > 0 ? Math.round(rawWords / (durationMs / 60_000)) : 0,
    dayStreak,
    items,
    durationMs,
    timedCount,
    longestStreak,
    activeDays: Object.keys(days).length,
    days,
    hours,
    languages: languageList,
    polished,
    fallback,
    pasted,
    apps: appList,
    appCategories: categoryList,
    trackedApps: totalDictations - untrackedApps,
    untrackedApps,
    averageWords: totalDictations > 0 ? Math.round(totalWords / totalDictations) : 0,
    averageDurationSec: timedCount > 0 ? durationMs / timedCount / 1000 : 0,
  };
}
