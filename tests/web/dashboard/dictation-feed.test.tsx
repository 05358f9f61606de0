import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioCache } from "../../../web/core/audio-storage";
import type { HistoryItem } from "../../../web/core/history";
import { NativeBridge } from "../../../web/core/native-bridge";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { DictationFeed, compactCount, greetsNewAccount, timeOfDay } from "../../../web/dashboard/dictation-feed";
import { historyStats } from "../../../web/dashboard/history-stats";
import { ApiError } from "../../../web/dictation/dictation-service-client";

const cloud = vi.hoisted(() => ({ fetch: vi.fn() }));
vi.mock("../../../web/dictation/dictation-service-client", async (original) => ({
  ...(await original<typeof import("../../../web/dictation/dictation-service-client")>()),
  fetchCloudAudio: cloud.fetch,
}));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: toasts }));

class FakeAudio {
  static played: string[] = [];
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(public src: string) {}
  async play() {
    FakeAudio.played.push(this.src);
  }
  pause() {}
}

function installSpeech() {
  const spoken: { text: string; lang: string }[] = [];
  class Utterance {
    lang = "";
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(public text: string) {}
  }
  vi.stubGlobal("SpeechSynthesisUtterance", Utterance);
  vi.stubGlobal("speechSynthesis", { speak: (u: Utterance) => spoken.push({ text: u.text, lang: u.lang }), cancel: vi.fn() });
  return spoken;
}

const item = (id: string, extra: Partial<HistoryItem> = {}): HistoryItem => ({
  id,
  timestamp: new Date(2026, 2, 7, 9, 5).getTime(),
  rawText: "",
  cleanText: `clean ${id}`,
  durationMs: 1000,
  wordCount: 2,
  hasAudio: false,
  ...extra,
});

function renderFeed(history: HistoryItem[], settings: Partial<Settings> = {}, onDelete = vi.fn(async () => true), errorMessage = "") {
  const all = { ...defaultSettings, appLanguage: "en", ...settings } as Settings;
  const view = render(
    <TooltipProvider>
      <DictationFeed history={history} stats={historyStats(history, "all")} settings={all} errorMessage={errorMessage} onDeleteHistoryItem={onDelete} />
    </TooltipProvider>,
  );
  return { ...view, onDelete };
}

const entryOf = (id: string) => within(document.querySelector(`[data-history-id="${id}"]`) as HTMLElement);

beforeEach(() => {
  cloud.fetch.mockReset();
  toasts.success.mockReset();
  toasts.error.mockReset();
});
afterEach(() => {
  audioCache.stopCurrentAudio();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  FakeAudio.played = [];
});

describe("feed header", () => {
  it.each([
    [{ firstName: "Ana", userName: "Ana Lee", email: "a@x.io" }, "Welcome back, Ana"],
    [{ firstName: "", userName: "Budi", email: "b@x.io" }, "Welcome back, Budi"],
    [{ firstName: "", userName: "", email: "citra@x.io" }, "Welcome back, citra"],
    [{ firstName: "", userName: "", email: "" }, "Welcome back, User"],
  ])("greets %o as %s", (names, heading) => {
    renderFeed([item("a", { timestamp: Date.now() - 1000 })], names);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
  });

  it.each([
    ["en", "Welcome, Ana"],
    ["id", "Selamat datang, Ana"],
  ] as const)("greets a new account that has dictated nothing without a welcome back (%s)", (appLanguage, heading) => {
    renderFeed([], { firstName: "Ana", appLanguage });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(heading);
  });

  it.each([
    ["made while the page is open, with the onboarding's practice dictation", 1, 2000, 1000, true],
    ["made before the page opened, with dictations", 1, 500, 1000, false],
    ["made before the page opened, without dictations", 0, 500, 1000, true],
    ["of unknown age, with dictations", 1, Number.NaN, 1000, false],
  ] as const)("an account %s is new: %s", (_name, entries, createdAt, openedAt, expected) => {
    expect(greetsNewAccount(Array.from({ length: entries }), createdAt, openedAt)).toBe(expected);
  });

  it("shows the recording error only when there is one", () => {
    renderFeed([], {}, undefined, "Microphone unavailable");
    expect(screen.getByRole("alert").textContent).toBe("Microphone unavailable");
  });

  it("shows the all-time figures in compact form", () => {
    const words = Array.from({ length: 1000 }, () => "w").join(" ");
    renderFeed([item("a", { timestamp: Date.now() - 1000, cleanText: words, rawText: "one two", durationMs: 60_000 })]);
    const card = within(screen.getByTestId("all-time-figures"));
    expect(card.getByText("1.0k")).toBeTruthy();
    expect(card.getByText("2")).toBeTruthy();
    expect(card.getByText("1 days")).toBeTruthy();
  });

  it.each([
    [999, "999"],
    [1000, "1.0k"],
    [1500, "1.5k"],
    [12_345, "12.3k"],
  ])("compactCount(%i) is %s", (value, text) => expect(compactCount(value)).toBe(text));

  it.each([
    [9, 5, "9:05"],
    [14, 30, "14:30"],
    [0, 7, "0:07"],
  ])("time of day %i:%i reads %s", (h, m, text) => expect(timeOfDay(new Date(2026, 0, 1, h, m).getTime())).toBe(text));
});

describe("feed entries and search", () => {
  const history = [
    item("a", { cleanText: "Meeting notes for Monday", rawText: "meeting notes for monday um" }),
    item("b", { cleanText: "Short reply", rawText: "short reply" }),
    item("c", { cleanText: "Call the bank", rawText: "Call the bank", detectedLanguage: "id" }),
  ];

  it("shows the raw line only when it differs, and the language chip by English name", () => {
    renderFeed(history);
    expect(entryOf("a").getByText("Raw: meeting notes for monday um")).toBeTruthy();
    expect(entryOf("c").queryByText(/^Raw:/)).toBeNull();
    expect(entryOf("c").getByText("Indonesian")).toBeTruthy();
    expect(entryOf("a").getByText("9:05")).toBeTruthy();
  });

  const open = () => {
    fireEvent.click(screen.getByRole("button", { name: "Search history..." }));
    return screen.getByRole("searchbox") as HTMLInputElement;
  };

  it.each([
    ["UM", ["a"]],
    ["reply", ["b"]],
    ["   ", ["a", "b", "c"]],
    ["the ", ["c"]],
  ])("search %j lists %j", (query, ids) => {
    renderFeed(history);
    fireEvent.change(open(), { target: { value: query } });
    expect([...document.querySelectorAll("[data-history-id]")].map((el) => el.getAttribute("data-history-id"))).toEqual(ids);
  });

  it("focuses the field, reports a miss, and closing empties the search", () => {
    renderFeed(history);
    const field = open();
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "zebra" } });
    expect(screen.getByText("No dictations matching “zebra”")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close search" }));
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(document.querySelectorAll("[data-history-id]")).toHaveLength(3);
  });

  it("says there is no history yet", () => {
    renderFeed([], { appLanguage: "id" });
    expect(screen.getByText("Belum ada riwayat diktasi.")).toBeTruthy();
  });
});

describe("feed actions", () => {
  it("copies the clean text, marks it for 1.8 s and toasts", async () => {
    vi.useFakeTimers();
    const copy = vi.spyOn(NativeBridge, "copyText").mockResolvedValue();
    renderFeed([item("a")]);
    await act(async () => fireEvent.click(entryOf("a").getByRole("button", { name: "Copy Text" })));
    expect(copy).toHaveBeenCalledWith("clean a");
    expect(toasts.success).toHaveBeenCalledWith("Text copied");
    expect(document.querySelector("[data-copied]")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1_799));
    expect(document.querySelector("[data-copied]")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(document.querySelector("[data-copied]")).toBeNull();
  });

  it("reports a failed copy and marks nothing", async () => {
    vi.spyOn(NativeBridge, "copyText").mockRejectedValue(new Error("denied"));
    renderFeed([item("a")]);
    await act(async () => fireEvent.click(entryOf("a").getByRole("button", { name: "Copy Text" })));
    expect(toasts.error).toHaveBeenCalledWith("Could not copy text.");
    expect(toasts.success).not.toHaveBeenCalled();
    expect(document.querySelector("[data-copied]")).toBeNull();
  });

  const deletions: [string, () => Promise<boolean>, "success" | "error", string][] = [
    ["deleted", async () => true, "success", "Dictation deleted"],
    ["refused", async () => false, "error", "Could not delete dictation"],
    ["failed", () => Promise.reject(new Error("Stop dictation first")), "error", "Could not delete dictation"],
  ];
  it.each(deletions)("delete %s", async (_name, outcome, kind, text) => {
    const onDelete = vi.fn(outcome);
    renderFeed([item("a"), item("b")], {}, onDelete);
    await act(async () => fireEvent.click(entryOf("b").getByRole("button", { name: "Delete" })));
    expect(onDelete).toHaveBeenCalledWith("b");
    expect(toasts[kind]).toHaveBeenCalledWith(text);
    // The entry leaves only when the root's list changes.
    expect(document.querySelectorAll("[data-history-id]")).toHaveLength(2);
  });
});

describe("feed playback", () => {
  it("reads an entry without a recording aloud in its language, and a second press stops it", async () => {
    const spoken = installSpeech();
    renderFeed([item("a", { detectedLanguage: "jw" }), item("b")]);
    fireEvent.click(entryOf("a").getByRole("button", { name: "Read text aloud" }));
    const stop = await entryOf("a").findByRole("button", { name: "Stop playback" });
    expect(spoken).toEqual([{ text: "clean a", lang: "jv" }]);
    await act(async () => fireEvent.click(stop));
    expect(entryOf("a").getByRole("button", { name: "Read text aloud" })).toBeTruthy();
    expect(spoken).toHaveLength(1);
  });

  it("starting another entry stops the first; the interface locale is the fallback language", async () => {
    const spoken = installSpeech();
    renderFeed([item("a"), item("b")]);
    fireEvent.click(entryOf("a").getByRole("button", { name: "Read text aloud" }));
    await entryOf("a").findByRole("button", { name: "Stop playback" });
    fireEvent.click(entryOf("b").getByRole("button", { name: "Read text aloud" }));
    await entryOf("b").findByRole("button", { name: "Stop playback" });
    expect(spoken.map((s) => s.lang)).toEqual(["en-US", "en-US"]);
    expect(entryOf("a").getByRole("button", { name: "Read text aloud" })).toBeTruthy();
  });

  it("plays the cached recording of an entry with audio", async () => {
    installSpeech();
    vi.stubGlobal("Audio", FakeAudio);
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:rec", revokeObjectURL: () => {} }));
    await audioCache.saveAudio("rec", new Blob(["wav"]));
    renderFeed([item("rec", { hasAudio: true })]);
    fireEvent.click(entryOf("rec").getByRole("button", { name: "Play Original Audio" }));
    await entryOf("rec").findByRole("button", { name: "Stop playback" });
    expect(FakeAudio.played).toEqual(["blob:rec"]);
    await audioCache.deleteAudio("rec");
  });

  it("an entry with audio but no cached recording fails with the playback text", async () => {
    const spoken = installSpeech();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    renderFeed([item("gone", { hasAudio: true })]);
    fireEvent.click(entryOf("gone").getByRole("button", { name: "Play Original Audio" }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith("Could not play audio."));
    expect(spoken).toEqual([]);
    expect(logged).toHaveBeenCalledWith("[Playback] Could not play audio:", expect.any(Error));
    expect(entryOf("gone").getByRole("button", { name: "Play Original Audio" })).toBeTruthy();
  });
});

describe("feed playback of cloud copies", () => {
  const stubMedia = () => {
    vi.stubGlobal("Audio", FakeAudio);
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:cloud", revokeObjectURL: () => {} }));
  };

  it("fetches the cloud copy with the current settings instead of the cache", async () => {
    stubMedia();
    cloud.fetch.mockResolvedValue(new Blob(["wav"]));
    renderFeed([item("r", { hasAudio: true, audioStorage: "r2" })], { apiUrl: "https://svc.example" });
    fireEvent.click(entryOf("r").getByRole("button", { name: "Play Original Audio" }));
    await entryOf("r").findByRole("button", { name: "Stop playback" });
    expect(cloud.fetch).toHaveBeenCalledWith(expect.objectContaining({ apiUrl: "https://svc.example" }), "r");
    expect(FakeAudio.played).toEqual(["blob:cloud"]);
  });

  it.each([
    ["a service answer shows its own text", new ApiError("Sesi login berakhir", "INVALID_SESSION", 401), "Sesi login berakhir"],
    ["a timed-out fetch shows the playback text", new ApiError("Processing timed out. Please try again.", "TIMEOUT", 0, true), "Could not play audio."],
    ["an unreachable service shows the playback text", new TypeError("Failed to fetch"), "Could not play audio."],
  ])("%s", async (_name, failure, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    cloud.fetch.mockRejectedValue(failure);
    renderFeed([item("r", { hasAudio: true, audioStorage: "r2" })]);
    fireEvent.click(entryOf("r").getByRole("button", { name: "Play Original Audio" }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith(shown));
  });

  it("a second press while the copy is being fetched cancels it", async () => {
    stubMedia();
    let deliver!: (blob: Blob) => void;
    cloud.fetch.mockReturnValue(new Promise<Blob>((resolve) => (deliver = resolve)));
    renderFeed([item("r", { hasAudio: true, audioStorage: "r2" })]);
    const button = entryOf("r").getByRole("button", { name: "Play Original Audio" });
    fireEvent.click(button);
    // Still offered as play while the copy is on its way.
    expect(entryOf("r").getByRole("button", { name: "Play Original Audio" })).toBe(button);
    await act(async () => fireEvent.click(button));
    await act(async () => deliver(new Blob(["late"])));
    expect(FakeAudio.played).toEqual([]);
    expect(entryOf("r").getByRole("button", { name: "Play Original Audio" })).toBeTruthy();
  });
});
