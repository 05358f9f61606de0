import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HistoryItem } from "../../../web/core/history";
import { messagesForLanguage } from "../../../web/core/messages";
import { NativeBridge } from "../../../web/core/native-bridge";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { historyStats } from "../../../web/dashboard/history-stats";
import { InsightsView, insightFormats, insightsSummary, type InsightsViewProps } from "../../../web/dashboard/insights-view";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: toasts }));

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");
let serial = 0;
const entry = (timestamp: number, extra: Partial<HistoryItem> = {}): HistoryItem => {
  serial += 1;
  return { id: `i${serial}`, timestamp, rawText: "", cleanText: "two words", durationMs: 0, wordCount: 2, hasAudio: false, ...extra };
};

function account(id: string | null) {
  const listeners = new Set<(user: { id: string } | null) => void>();
  let user = id === null ? null : { id };
  return {
    getCurrentUser: () => user,
    onAuthChange(listener: (user: { id: string } | null) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    switchTo(next: string | null) {
      user = next === null ? null : { id: next };
      for (const listener of listeners) listener(user);
    },
  };
}

function renderInsights(history: HistoryItem[], settings: Partial<Settings> = {}, who = account("u1")) {
  const props: InsightsViewProps = { settings: { ...defaultSettings, appLanguage: "en", ...settings } as Settings, history, account: who };
  return { ...render(<TooltipProvider><InsightsView {...props} /></TooltipProvider>), who };
}

const calendar = () => [...document.querySelectorAll<HTMLElement>("[data-calendar-day]")];
const trend = () => [...document.querySelectorAll<HTMLElement>("[data-trend-day]")];
const choosePeriod = (label: string) => {
  fireEvent.click(screen.getByRole("combobox", { name: "Insights period" }));
  fireEvent.click(screen.getByRole("option", { name: label }));
};

beforeEach(() => {
  toasts.success.mockReset();
  toasts.error.mockReset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("periods and charts", () => {
  it("history older than 30 days gives the empty box, zero figures and 30 empty cells by default", () => {
    vi.useFakeTimers({ now: at(2026, 5, 20, 10), toFake: ["Date"] });
    renderInsights([entry(at(2026, 4, 1)), entry(at(2026, 3, 2))]);
    expect(screen.getByRole("status").textContent).toContain("No dictations in this period");
    const cards = within(screen.getByRole("group", { name: "Activity metrics" })).getAllByTestId("figure-value").map((el) => el.textContent);
    expect(cards).toEqual(["0", "0", "—", "0 days"]);
    expect(calendar()).toHaveLength(30);
    expect(calendar().every((cell) => cell.dataset.level === "0")).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "Dictation details" }));
    const voice = screen.getAllByTestId("figure-value").map((el) => el.textContent);
    expect(voice).toEqual(["0.0 min", "—", "0 words"]);
  });

  it("the year on 3 January has 112 cells of which only the last three can be shaded", () => {
    vi.useFakeTimers({ now: at(2026, 1, 3, 18), toFake: ["Date"] });
    renderInsights([entry(at(2026, 1, 1, 0, 5)), entry(at(2026, 1, 2)), entry(at(2026, 1, 3)), entry(at(2025, 12, 31, 23, 59)), entry(at(2025, 12, 20))]);
    choosePeriod("This year");
    const cells = calendar();
    expect(cells).toHaveLength(112);
    expect(cells.map((cell) => cell.dataset.level !== "0").lastIndexOf(false)).toBe(108);
    expect(cells.slice(-3).map((cell) => cell.dataset.calendarDay)).toEqual(["2026-01-01", "2026-01-02", "2026-01-03"]);
  });

  it.each([
    ["Last 7 days", 7, 7],
    ["Last 30 days", 30, 14],
    ["This year", 112, 14],
    ["All retained history", 112, 14],
  ])("%s shows %i cells and %i trend bars", (label, cells, bars) => {
    renderInsights([entry(Date.now() - 60_000)]);
    choosePeriod(label);
    expect(calendar()).toHaveLength(cells);
    expect(trend()).toHaveLength(bars);
    expect(screen.getByText(`Words per day · last ${bars} days`)).toBeTruthy();
  });

  it("shades and sizes days by their words", () => {
    vi.useFakeTimers({ now: at(2026, 6, 10, 20), toFake: ["Date"] });
    renderInsights([
      entry(at(2026, 6, 10), { cleanText: "" }),
      entry(at(2026, 6, 9), { cleanText: words(10) }),
      entry(at(2026, 6, 8), { cleanText: words(400) }),
      entry(at(2026, 6, 7), { cleanText: words(150) }),
    ]);
    const level = (key: string) => document.querySelector<HTMLElement>(`[data-calendar-day="${key}"]`)?.dataset.level;
    expect([level("2026-06-10"), level("2026-06-09"), level("2026-06-08"), level("2026-06-07"), level("2026-06-06")]).toEqual(["1", "2", "3", "2", "0"]);
    const height = (key: string) => document.querySelector<HTMLElement>(`[data-trend-day="${key}"]`)?.style.height;
    expect([height("2026-06-10"), height("2026-06-09"), height("2026-06-08"), height("2026-06-07")]).toEqual(["3%", "8%", "100%", "37.5%"]);
    expect(screen.getByTestId("trend-peak").textContent).toBe("Peak 400 words");
    const cell = document.querySelector<HTMLElement>('[data-calendar-day="2026-06-10"]') as HTMLElement;
    expect(cell.getAttribute("aria-label")).toMatch(/^Jun 10: 1 dictation, 0 words$/);
  });

  it("opens a cell's explanation at once on focus and closes it on blur", async () => {
    renderInsights([entry(Date.now() - 60_000)]);
    const cell = calendar()[calendar().length - 1];
    act(() => cell.focus());
    expect((await screen.findByRole("tooltip")).textContent).toContain("1 dictation, 2 words");
    act(() => cell.blur());
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("moves the calendar to the new day within a minute after midnight", () => {
    vi.useFakeTimers({ now: at(2026, 6, 10, 23, 59), toFake: ["Date", "setInterval", "clearInterval"] });
    renderInsights([entry(at(2026, 6, 10, 23, 0))]);
    expect(calendar().at(-1)?.dataset.calendarDay).toBe("2026-06-10");
    act(() => vi.advanceTimersByTime(60_000));
    expect(calendar().at(-1)?.dataset.calendarDay).toBe("2026-06-11");
    expect(calendar().at(-2)?.dataset.level).toBe("2");
  });

  it("hour bars and labels every third hour", () => {
    renderInsights([entry(Date.now() - 60_000)]);
    fireEvent.click(screen.getByRole("tab", { name: "Dictation details" }));
    const chart = screen.getByRole("group", { name: "Bar chart of dictations by hour" });
    expect(within(chart).getAllByRole("img")).toHaveLength(24);
    expect(within(chart).getByText("00")).toBeTruthy();
    expect(within(chart).getByText("21")).toBeTruthy();
    expect(within(chart).queryByText("01")).toBeNull();
  });
});

describe("number texts", () => {
  it.each([
    ["id", 1, "1 kata", "1 dikte"],
    ["id", 2, "2 kata", "2 dikte"],
    ["en", 1, "1 word", "1 dictation"],
    ["en", 2, "2 words", "2 dictations"],
    ["en", 12_345, "12,345 words", "12,345 dictations"],
    ["id", 12_345, "12.345 kata", "12.345 dikte"],
  ] as const)("%s %i reads %s and %s", (language, value, wordText, dictationText) => {
    const format = insightFormats(messagesForLanguage(language));
    expect(format.words(value)).toBe(wordText);
    expect(format.dictations(value)).toBe(dictationText);
  });
});

describe("details and applications", () => {
  it("lists languages by share with unrecorded ones named", () => {
    renderInsights([entry(Date.now() - 1000, { detectedLanguage: "en" }), entry(Date.now() - 2000, { detectedLanguage: "EN " }), entry(Date.now() - 3000)]);
    fireEvent.click(screen.getByRole("tab", { name: "Dictation details" }));
    const row = (code: string) => document.querySelector<HTMLElement>(`[data-language="${code}"]`)?.textContent;
    expect(row("en")).toBe("English2 · 67%");
    expect(row("unknown")).toBe("Not recorded1 · 33%");
  });

  it.each([
    [false, "App detection is off. Turn it on in Settings → Data and Privacy."],
    [true, "Your next dictations will record the target app. Older dictations do not have this data."],
  ])("without app data and context awareness %s says so", (contextAwareness, body) => {
    renderInsights([entry(Date.now() - 1000)], { contextAwareness });
    fireEvent.click(screen.getByRole("tab", { name: "Apps" }));
    expect(screen.getByText("No app data yet")).toBeTruthy();
    expect(screen.getByText(body)).toBeTruthy();
  });

  it("shows apps and categories with shares of the tracked dictations", () => {
    const now = Date.now();
    renderInsights([
      entry(now - 1000, { appId: "slack", appName: "Slack", appCategory: "work" }),
      entry(now - 2000, { appId: "slack", appName: "Slack", appCategory: "work" }),
      entry(now - 3000, { appId: "exe:notepad.exe", appName: "Notepad", appCategory: "notes" }),
      entry(now - 4000),
    ]);
    fireEvent.click(screen.getByRole("tab", { name: "Apps" }));
    const figures = screen.getAllByTestId("figure-value").map((el) => el.textContent);
    expect(figures).toEqual(["2", "Slack", "Work"]);
    expect(screen.getByText("67% of tracked dictations")).toBeTruthy();
    expect(screen.getByText("3 of 4 dictations have app data")).toBeTruthy();
    expect(document.querySelector('[data-app="slack"]')?.textContent).toContain("2 · 67%");
    expect(document.querySelector('[data-app="exe:notepad.exe"] [data-app-logo]')?.textContent).toBe("N");
    expect(document.querySelector('[data-category="notes"]')?.textContent).toContain("Notes & docs1 · 33%");
    expect(screen.getByText("1 dictations without app data (from before this feature or while detection was off).")).toBeTruthy();
  });
});

describe("summary and notice", () => {
  const now = at(2026, 6, 10, 12);
  it.each([
    ["without apps", [entry(now - 60_000, { rawText: words(30), durationMs: 60_000 })], 4],
    ["with apps", [entry(now - 60_000, { appId: "code", appName: "VS Code", appCategory: "code" })], 5],
  ])("a period %s gives %i lines", (_name, history, lines) => {
    const texts = messagesForLanguage("en");
    const summary = insightsSummary(historyStats(history, "7d", now), "7d", texts).split("\n");
    expect(summary).toHaveLength(lines);
    expect(summary[0]).toBe("Zelvon activity — Last 7 days");
    expect(summary[1]).toBe("1 dictations · 2 output words");
    if (lines === 5) expect(summary[3]).toBe("Top app: VS Code");
    expect(summary.at(-1)).toBe("Based on retained history on this device.");
  });

  it("copies the summary of the current period and reports the outcome", async () => {
    const copy = vi.spyOn(NativeBridge, "copyText").mockResolvedValueOnce().mockRejectedValueOnce(new Error("denied"));
    renderInsights([entry(Date.now() - 1000, { rawText: words(30), durationMs: 60_000 })]);
    choosePeriod("Last 7 days");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy summary" })));
    expect(copy.mock.calls[0][0]).toContain("Last 7 days\n1 dictations · 2 output words\n30 WPM · 1 day current streak");
    expect(toasts.success).toHaveBeenCalledWith("Summary copied.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy summary" })));
    expect(toasts.error).toHaveBeenCalledWith("Could not copy. Try again.");
  });

  it("remembers the dismissal per user, and for nobody under guest", () => {
    const { who, unmount } = renderInsights([]);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss notice" }));
    expect(screen.queryByTestId("insights-notice")).toBeNull();
    expect(window.localStorage.getItem("zelvon:v2:user:u1:insights:notice-dismissed")).toBe("true");
    act(() => who.switchTo("u2"));
    expect(screen.getByTestId("insights-notice")).toBeTruthy();
    act(() => who.switchTo(null));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss notice" }));
    expect(window.localStorage.getItem("zelvon:v2:user:guest:insights:notice-dismissed")).toBe("true");
    unmount();
    renderInsights([], {}, account("u1"));
    expect(screen.queryByTestId("insights-notice")).toBeNull();
  });
});
