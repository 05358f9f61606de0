import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { audioCache } from "../../../web/core/audio-storage";
import type { HistoryItem } from "../../../web/core/history";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { PillWindow, type PillWindowProps } from "../../../web/dictation/pill-window";
import { installFakeShell, placeBox, type FakeShell } from "./fake-shell";

function entry(index: number, extra: Partial<HistoryItem> = {}): HistoryItem {
  return {
    id: `h${index}`,
    timestamp: new Date(2026, 0, 5, 9, index % 60).getTime(),
    rawText: `raw ${index}`,
    cleanText: `Entry number ${index}`,
    durationMs: 1000,
    wordCount: 3,
    hasAudio: false,
    ...extra,
  };
}

function baseProps(overrides: Partial<PillWindowProps> = {}): PillWindowProps {
  return {
    status: "idle",
    volume: 0,
    errorMessage: "",
    retryUntil: 0,
    retryAt: 0,
    cancelUndoUntil: 0,
    settings: { ...defaultSettings, appLanguage: "en", dictationLanguages: ["id", "en"], dictationAutoDetect: true, dictationLanguage: "id" } as Settings,
    history: [],
    onToggleRecord: vi.fn(),
    onFinishRecord: vi.fn(),
    onCancelRecord: vi.fn(),
    onRetry: vi.fn(),
    onDiscard: vi.fn(),
    onUndoCancel: vi.fn(),
    onSaveSettings: vi.fn(async () => {}),
    onClearHistory: vi.fn(async () => {}),
    onDeleteHistoryItem: vi.fn(async () => true),
    onOpenDashboard: vi.fn(),
    onOpenScratchpad: vi.fn(),
    onOpenLanguages: vi.fn(),
    ...overrides,
  };
}

let shell: FakeShell;

/** Advances fake time a second at a time, letting each tick's render schedule the next. */
async function seconds(count: number) {
  for (let i = 0; i < count; i += 1) await act(async () => vi.advanceTimersByTime(1000));
}

async function mount(overrides: Partial<PillWindowProps> = {}) {
  const props = baseProps(overrides);
  const view = render(<PillWindow {...props} />);
  await act(async () => {});
  const rerender = async (next: Partial<PillWindowProps>) => {
    Object.assign(props, next);
    view.rerender(<PillWindow {...props} />);
    await act(async () => {});
  };
  return { props, view, rerender };
}

const capsule = () => document.querySelector<HTMLElement>(".skiv-pill")!;
const panel = (name: string) => document.querySelector<HTMLElement>(`[data-pill-panel="${name}"]`);
const openPanel = (name: string) => document.querySelector<HTMLElement>(`[data-pill-panel="${name}"][data-state="open"]`);

async function hoverCapsule() {
  await act(async () => {
    fireEvent.pointerEnter(capsule(), { clientX: 240, clientY: 480 });
  });
}

beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("start-up", () => {
  it("docks at the stored preset, reports its regions, then turns click-through on", async () => {
    localStorage.setItem("skiv_dock_preset", "right-center");
    await mount();
    const order = shell.calls.map((call) => call.name).filter((name) => ["dock_pill_position", "set_pill_interaction_regions", "set_cursor_passthrough"].includes(name));
    expect(order.slice(0, 3)).toEqual(["dock_pill_position", "set_pill_interaction_regions", "set_cursor_passthrough"]);
    expect(shell.named("dock_pill_position")[0].args).toEqual({ preset: "right-center" });
    expect(shell.named("set_cursor_passthrough")[0].args).toEqual({ ignore: true });
    expect(capsule().dataset.vertical).toBe("true");
    expect(capsule().dataset.dockPreset).toBe("right-center");
    // Collapsed and vertical: the capsule's box is upright.
    const box = capsule().parentElement!.style;
    expect([box.width, box.height, box.right]).toEqual(["22px", "48px", "6px"]);
    expect(shell.last("set_pill_expanded")!.args).toEqual({ expanded: false });
  });

  it("takes the bottom dock when nothing is stored", async () => {
    await mount();
    expect(shell.named("dock_pill_position")[0].args).toEqual({ preset: "bottom-center" });
    expect(capsule().dataset.vertical).toBe("false");
  });
});

describe("controls by state", () => {
  const names = () =>
    [...capsule().querySelectorAll("button, [role=img]")].map((element) => element.getAttribute("aria-label") ?? element.textContent);

  it.each([
    ["idle", ["History", "Open Voice Scratchpad", "Start dictation", "Open Main Dashboard", "Switch dictation language: Auto", "Dictation languages"]],
    ["error", ["History", "Open Voice Scratchpad", "Start dictation", "Open Main Dashboard", "Switch dictation language: Auto", "Dictation languages"]],
    ["recording", ["Cancel dictation", "Recording", "Finish dictation"]],
    ["requesting_permission", ["Cancel dictation", "Preparing microphone", "Finish dictation"]],
    ["processing", ["Processing dictation"]],
  ] as const)("%s", async (status, expected) => {
    await mount({ status });
    expect(names()).toEqual(expected);
  });

  it("announces every change of the status in one live region that stays in place, collapsed or not", async () => {
    const { rerender } = await mount({ status: "idle" });
    const region = screen.getByRole("status");
    expect(region.textContent).toBe("");
    for (const [status, text] of [
      ["requesting_permission", "Preparing microphone"],
      ["recording", "Recording"],
      ["processing", "Processing"],
      ["idle", ""],
    ] as const) {
      await rerender({ status });
      expect(screen.getByRole("status")).toBe(region);
      expect(region.textContent).toBe(text);
      expect(region.closest("[inert]")).toBeNull();
    }
  });

  it("enables the finish button only while recording, and calls the actions", async () => {
    const { props, rerender } = await mount({ status: "requesting_permission" });
    expect((screen.getByRole("button", { name: "Finish dictation" }) as HTMLButtonElement).disabled).toBe(true);
    await rerender({ status: "recording" });
    fireEvent.click(screen.getByRole("button", { name: "Finish dictation" }));
    fireEvent.click(screen.getByRole("button", { name: "Cancel dictation" }));
    expect(props.onFinishRecord).toHaveBeenCalledTimes(1);
    expect(props.onCancelRecord).toHaveBeenCalledTimes(1);
    expect(capsule().dataset.surface).toBe("filled");
    expect(shell.last("set_pill_expanded")!.args).toEqual({ expanded: true });
  });

  it("shows eleven waveform bars while recording and a disabled spinner while processing", async () => {
    const { rerender } = await mount({ status: "recording", volume: 0.5 });
    expect(capsule().querySelectorAll("[data-bar]")).toHaveLength(11);
    await rerender({ status: "processing" });
    expect((document.getElementById("skiv-mic-button") as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    [false, false],
    [true, true],
    [undefined, true],
  ])("scratchpad button with skivBarScratchpadEnabled %s: %s", async (enabled, shown) => {
    const settings = { ...baseProps().settings, skivBarScratchpadEnabled: enabled };
    await mount({ settings });
    expect(screen.queryByRole("button", { name: "Open Voice Scratchpad", hidden: true }) !== null).toBe(shown);
  });

  it("marks the error state: red bar, alert icon, no flyout without a message", async () => {
    await mount({ status: "error", errorMessage: "" });
    expect(document.querySelector("[data-pill-bar]")!.className).toContain("bg-red-500");
    expect(document.getElementById("skiv-mic-button")!.dataset.icon).toBe("alert");
    expect(panel("error")).toBeNull();
  });
});

describe("tooltip", () => {
  it("names the hovered button, the microphone with its shortcut, and hides while a flyout is open", async () => {
    const settings = { ...baseProps().settings, hotkey: "F9" };
    await mount({ settings });
    await hoverCapsule();
    const tip = () => document.getElementById("skiv-pill-tooltip");
    fireEvent.pointerEnter(document.getElementById("skiv-mic-button")!);
    await act(async () => {});
    expect(tip()!.textContent).toBe("Start dictationF9");
    expect(tip()!.dataset.pillVisual).toBe("true");
    fireEvent.pointerEnter(screen.getByRole("button", { name: "Open Main Dashboard" }));
    await act(async () => {});
    expect(tip()!.textContent).toBe("Dashboard");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "History" })));
    expect(tip()?.dataset.pillVisual).toBeUndefined();
  });
});

describe("language switch", () => {
  it("cycles auto, then each chosen language in order, then auto", async () => {
    const saved: Settings[] = [];
    const onSaveSettings = vi.fn(async (next: Settings) => {
      saved.push(next);
      await rerender({ settings: next });
    });
    const { rerender } = await mount({ onSaveSettings });
    await hoverCapsule();
    for (let i = 0; i < 3; i += 1) {
      await act(async () => fireEvent.click(document.getElementById("skiv-language-toggle")!));
    }
    expect(saved.map((s) => s.selectedLanguage)).toEqual(["id", "en", "auto"]);
    expect(saved.map((s) => [s.dictationAutoDetect, s.dictationLanguage])).toEqual([
      [false, "id"],
      [false, "en"],
      [true, "en"],
    ]);
    expect(document.getElementById("skiv-language-toggle")!.getAttribute("aria-label")).toBe("Switch dictation language: Auto");
  });

  it("opens the languages flyout with the failure's message when a save fails", async () => {
    await mount({ onSaveSettings: vi.fn(async () => Promise.reject(new Error("No user is signed in"))) });
    await hoverCapsule();
    await act(async () => fireEvent.click(document.getElementById("skiv-language-toggle")!));
    expect(openPanel("languages")).not.toBeNull();
    expect(within(panel("languages")!).getByRole("alert").textContent).toBe("No user is signed in");
    expect((document.getElementById("skiv-language-toggle") as HTMLButtonElement).disabled).toBe(false);
  });

  it("ignores a second choice while one is being saved", async () => {
    let finish!: () => void;
    const onSaveSettings = vi.fn(() => new Promise<void>((done) => (finish = done)));
    await mount({ onSaveSettings });
    await hoverCapsule();
    await act(async () => fireEvent.click(document.getElementById("skiv-language-button")!));
    const rows = within(panel("languages")!).getAllByRole("button");
    await act(async () => fireEvent.click(rows[1]));
    await act(async () => fireEvent.click(rows[2]));
    expect(onSaveSettings).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(openPanel("languages")).not.toBeNull();
  });

  it("hands over to the dashboard from add-more, showing a failure in the flyout", async () => {
    const onOpenLanguages = vi.fn(() => {
      throw new Error("");
    });
    await mount({ onOpenLanguages });
    await hoverCapsule();
    await act(async () => fireEvent.click(document.getElementById("skiv-language-button")!));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add more" })));
    expect(within(panel("languages")!).getByRole("alert").textContent).toBe("Could not open settings.");
  });

  it("closes only itself on Escape and gives the focus back to the chevron", async () => {
    await mount();
    await hoverCapsule();
    await act(async () => fireEvent.click(document.getElementById("skiv-language-button")!));
    const first = within(panel("languages")!).getAllByRole("button")[0];
    expect(document.activeElement).toBe(first);
    await act(async () => fireEvent.keyDown(first, { key: "Escape" }));
    expect(openPanel("languages")).toBeNull();
    expect(document.activeElement).toBe(document.getElementById("skiv-language-button"));
  });
});

describe("history flyout", () => {
  async function openHistory(history: HistoryItem[], overrides: Partial<PillWindowProps> = {}) {
    const mounted = await mount({ history, ...overrides });
    await hoverCapsule();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "History" })));
    return mounted;
  }

  it("shows an empty history with a count of 0 and no clear-all", async () => {
    await openHistory([]);
    const flyout = panel("history")!;
    expect(flyout.textContent).toContain("History (0)");
    expect(flyout.textContent).toContain("No dictations yet");
    expect(within(flyout).queryByRole("button", { name: "Clear all history" })).toBeNull();
    expect(shell.named("open_pill_flyout")).toHaveLength(1);
  });

  it("lists the first 15 of 40 entries and counts all of them", async () => {
    await openHistory(Array.from({ length: 40 }, (_, i) => entry(i)));
    const flyout = panel("history")!;
    expect(flyout.textContent).toContain("History (40)");
    expect(flyout.querySelectorAll("[data-history-id]")).toHaveLength(15);
    expect(flyout.querySelector('[data-history-id="h0"]')!.textContent).toContain("09:00 · 3 words");
  });

  it("clears all after confirmation, worded for one entry", async () => {
    const { props } = await openHistory([entry(1)]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clear all history" })));
    const confirm = screen.getByRole("alertdialog", { name: "Clear history?" });
    expect(confirm.textContent).toContain("This permanently removes 1 dictation and saved audio");
    await act(async () => fireEvent.click(within(confirm).getByRole("button", { name: "Clear history" })));
    expect(props.onClearHistory).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog", { name: "Clear history?" })).toBeNull();
  });

  it("copies an entry, ticks for 1.5 s, and reports a failed copy", async () => {
    await openHistory([entry(1), entry(2)]);
    vi.useFakeTimers();
    const copyButton = () => within(panel("history")!.querySelector('[data-history-id="h1"]') as HTMLElement).getByRole("button", { name: "Copy text" });
    await act(async () => fireEvent.click(copyButton()));
    expect(shell.last("clipboard|write_text")!.args).toEqual({ text: "Entry number 1" });
    expect(copyButton().querySelector("[data-copied]")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1500));
    expect(copyButton().querySelector("[data-copied]")).toBeNull();

    shell.answer("clipboard|write_text", () => Promise.reject(new Error("denied")));
    await act(async () => fireEvent.click(copyButton()));
    expect(within(panel("history")!).getByRole("alert").textContent).toBe("Could not copy. Please try again.");
    expect(copyButton().querySelector("[data-copied]")).toBeNull();
  });

  it("plays through the single-slot player with the entry's language, and shows a playback failure", async () => {
    const toggle = vi.spyOn(audioCache, "togglePlayAudio").mockResolvedValue({ isPlaying: true, playingId: "h1" });
    await openHistory([entry(1, { detectedLanguage: "jw" }), entry(2, { hasAudio: true })]);
    const row = (id: string) => panel("history")!.querySelector(`[data-history-id="${id}"]`) as HTMLElement;
    await act(async () => fireEvent.click(within(row("h1")).getByRole("button", { name: "Read text aloud" })));
    expect(toggle).toHaveBeenCalledWith("h1", "Entry number 1", expect.any(Function), "jv", null);
    expect(within(row("h1")).getByRole("button", { name: "Stop playback" })).toBeTruthy();

    vi.spyOn(console, "warn").mockImplementation(() => {});
    toggle.mockRejectedValueOnce(new Error("Audio is unavailable"));
    await act(async () => fireEvent.click(within(row("h2")).getByRole("button", { name: "Play recording" })));
    expect(toggle).toHaveBeenLastCalledWith("h2", null, expect.any(Function), "en-US", null);
    expect(within(panel("history")!).getByRole("alert").textContent).toBe("Could not play audio.");
    expect(within(row("h1")).getByRole("button", { name: "Read text aloud" })).toBeTruthy();
  });

  it("deletes one entry", async () => {
    const { props } = await openHistory([entry(1), entry(2)]);
    await act(async () => fireEvent.click(within(panel("history")!.querySelector('[data-history-id="h2"]') as HTMLElement).getByRole("button", { name: "Delete item" })));
    expect(props.onDeleteHistoryItem).toHaveBeenCalledWith("h2");
  });

  it("closes when a recording starts", async () => {
    const { rerender } = await openHistory([entry(1)]);
    await rerender({ status: "recording" });
    expect(openPanel("history")).toBeNull();
    expect(shell.named("close_pill_flyout").length).toBeGreaterThan(0);
  });

  it("docks at a button's preset and stores it", async () => {
    await openHistory([]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Dock left" })));
    expect(shell.last("dock_pill_position")!.args).toEqual({ preset: "left-center" });
    expect(localStorage.getItem("skiv_dock_preset")).toBe("left-center");
    expect(capsule().dataset.vertical).toBe("true");
    expect(openPanel("history")).toBeNull();
  });
});

describe("error flyout", () => {
  it("opens on an error with a message and dismisses itself after 5 s, returning to idle", async () => {
    vi.useFakeTimers();
    const { props } = await mount({ status: "error", errorMessage: "Network disconnected." });
    const flyout = openPanel("error")!;
    expect(flyout.textContent).toContain("Network disconnected.");
    expect(screen.getByRole("alertdialog", { name: "Network disconnected." })).toBe(flyout);
    expect(within(flyout).getByRole("button", { name: "Dismiss (5s)" })).toBeTruthy();
    await seconds(4);
    expect(within(flyout).getByRole("button", { name: "Dismiss (1s)" })).toBeTruthy();
    expect(props.onCancelRecord).not.toHaveBeenCalled();
    await seconds(1);
    expect(props.onCancelRecord).toHaveBeenCalledTimes(1);
    expect(openPanel("error")).toBeNull();
  });

  it("pauses the count while hovered and resumes where it stood", async () => {
    vi.useFakeTimers();
    const { props } = await mount({ status: "error", errorMessage: "Boom" });
    await seconds(3);
    const flyout = openPanel("error")!;
    await act(async () => fireEvent.pointerEnter(flyout));
    await seconds(10);
    expect(within(flyout).getByRole("button", { name: "Dismiss (2s)" })).toBeTruthy();
    // Back onto the capsule, so the leave handling keeps it open.
    placeBox(capsule(), 200, 460, 48, 22);
    await act(async () => fireEvent.pointerLeave(flyout, { clientX: 210, clientY: 470 }));
    await seconds(1);
    expect(props.onCancelRecord).not.toHaveBeenCalled();
    await seconds(1);
    expect(props.onCancelRecord).toHaveBeenCalledTimes(1);
  });

  it("with a recovery pending neither counts down nor offers a new recording", async () => {
    vi.useFakeTimers();
    const now = Date.now();
    await mount({ status: "error", errorMessage: "Server busy", retryUntil: now + 600_000, retryAt: now });
    await seconds(20);
    const flyout = openPanel("error")!;
    expect(within(flyout).getByRole("button", { name: "Dismiss" })).toBeTruthy();
    expect(within(flyout).queryByRole("button", { name: "Retry" })).toBeNull();
    expect(within(flyout).getByRole("region", { name: "Recording recovery" })).toBeTruthy();
  });

  it("retry closes the flyout and starts a new recording; the status leaving error closes it", async () => {
    const { props, rerender } = await mount({ status: "error", errorMessage: "Boom" });
    fireEvent.click(within(openPanel("error")!).getByRole("button", { name: "Retry" }));
    expect(props.onToggleRecord).toHaveBeenCalledTimes(1);
    await rerender({ errorMessage: "Again" });
    expect(openPanel("error")).not.toBeNull();
    await rerender({ status: "idle", errorMessage: "" });
    expect(openPanel("error")).toBeNull();
  });
});

describe("dismiss", () => {
  it.each([
    ["the shell's dismiss event", () => shell.emit("zelvon://pill-dismiss")],
    ["Escape in the page", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s closes the flyout and collapses; in error it returns to idle", async (_name, trigger) => {
    const { props } = await mount({ status: "error", errorMessage: "Boom" });
    await act(async () => trigger());
    expect(openPanel("error")).toBeNull();
    expect(props.onCancelRecord).toHaveBeenCalledTimes(1);
    expect(capsule().classList.contains("skiv-pill--expanded")).toBe(false);
  });

  it("ignores a repeated Escape", async () => {
    const { props } = await mount({ status: "error", errorMessage: "Boom" });
    fireEvent.keyDown(window, { key: "Escape", repeat: true });
    expect(props.onCancelRecord).not.toHaveBeenCalled();
  });
});

describe("undo popover", () => {
  it("shows while a cancelled recording can be restored, closing any flyout", async () => {
    const { props, rerender } = await mount({ history: [] });
    await hoverCapsule();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "History" })));
    await rerender({ cancelUndoUntil: Date.now() + 5000 });
    expect(openPanel("history")).toBeNull();
    const strip = openPanel("undo")!;
    expect(strip.getAttribute("aria-live")).toBe("polite");
    expect(strip.dataset.pillInteractive).toBe("true");
    fireEvent.click(within(strip).getByRole("button", { name: "Undo" }));
    expect(props.onUndoCancel).toHaveBeenCalledTimes(1);
    await rerender({ status: "recording" });
    expect(openPanel("undo")).toBeNull();
  });
});

describe("hover, leave and click-through", () => {
  async function historyOpenWithBoxes() {
    const mounted = await mount({ history: [entry(1)] });
    await hoverCapsule();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "History" })));
    placeBox(capsule(), 216, 472, 48, 22);
    placeBox(panel("history")!, 70, 108, 340, 350);
    return mounted;
  }

  it("keeps the flyout open across the gap within 320 ms", async () => {
    await historyOpenWithBoxes();
    vi.useFakeTimers();
    await act(async () => fireEvent.pointerLeave(capsule(), { clientX: 240, clientY: 465 }));
    await act(async () => vi.advanceTimersByTime(200));
    await act(async () => fireEvent.pointerEnter(panel("history")!, { clientX: 240, clientY: 450 }));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(openPanel("history")).not.toBeNull();
  });

  it("closes after 320 ms in the gap and turns click-through on", async () => {
    await historyOpenWithBoxes();
    vi.useFakeTimers();
    await act(async () => fireEvent.pointerMove(window, { clientX: 240, clientY: 465 }));
    expect(shell.last("set_cursor_passthrough")!.args).toEqual({ ignore: true });
    await act(async () => vi.advanceTimersByTime(319));
    expect(openPanel("history")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(openPanel("history")).toBeNull();
    expect(capsule().classList.contains("skiv-pill--expanded")).toBe(false);
  });

  it("takes the cursor while the pointer is over the capsule", async () => {
    await historyOpenWithBoxes();
    await act(async () => fireEvent.pointerMove(window, { clientX: 230, clientY: 480 }));
    expect(shell.last("set_cursor_passthrough")!.args).toEqual({ ignore: false });
  });

  it("stays open while a control inside the flyout has keyboard focus", async () => {
    await historyOpenWithBoxes();
    vi.useFakeTimers();
    // Tabbed there: the key press comes before the focus it moves.
    fireEvent.keyDown(window, { key: "Tab", code: "Tab" });
    within(panel("history")!).getByRole("button", { name: "Close history" }).focus();
    await act(async () => fireEvent.pointerMove(window, { clientX: 5, clientY: 5 }));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(openPanel("history")).not.toBeNull();
  });

  it("does not start the leave handling while the clear confirmation is open", async () => {
    await historyOpenWithBoxes();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Clear all history" })));
    vi.useFakeTimers();
    await act(async () => fireEvent.pointerLeave(panel("history")!, { clientX: 5, clientY: 5 }));
    await act(async () => fireEvent.pointerMove(window, { clientX: 4, clientY: 5 }));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(openPanel("history")).not.toBeNull();
    expect(screen.getByRole("alertdialog", { name: "Clear history?" })).toBeTruthy();
  });
});

describe("painted shape", () => {
  function withPaintedShape() {
    const paintedShape = vi.fn(async (_rects: unknown) => null);
    window.__ZELVON_IPC__!.paintedShape = paintedShape;
    return paintedShape;
  }
  afterEach(() => {
    delete document.documentElement.dataset.composited;
  });
  const frame = () => act(async () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));

  it("is sent without a compositor, cleared when one starts, and sent again when it stops", async () => {
    const paintedShape = withPaintedShape();
    document.documentElement.dataset.composited = "false";
    const { view } = await mount();
    await frame();
    expect(Array.isArray(paintedShape.mock.calls.at(-1)?.[0])).toBe(true);
    await act(async () => {
      document.documentElement.dataset.composited = "true";
    });
    await frame();
    expect(paintedShape.mock.calls.at(-1)?.[0]).toBeNull();
    await act(async () => {
      document.documentElement.dataset.composited = "false";
    });
    await frame();
    expect(Array.isArray(paintedShape.mock.calls.at(-1)?.[0])).toBe(true);
    view.unmount();
    expect(paintedShape.mock.calls.at(-1)?.[0]).toBeNull();
  });

  it("is not sent with a compositor until a dock drag shows its overlay, whose parts it follows", async () => {
    const paintedShape = withPaintedShape();
    document.documentElement.dataset.composited = "true";
    await mount();
    await frame();
    expect(paintedShape).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.pointerDown(capsule(), { button: 0, screenX: 100, screenY: 100 });
      fireEvent.pointerMove(window, { screenX: 110, screenY: 100 });
    });
    expect(paintedShape.mock.calls.length).toBeGreaterThan(0);
    const unpaint = paintOverlayParts();
    // Each position of the preview gives a new shape, which holds the preview's box.
    for (const x of [300, 700]) {
      shell.emit("zelvon://dock-drag", { x, y: 384, preset: "bottom-center", finished: false, reveal: false });
      const rects = paintedShape.mock.calls.at(-1)?.[0] as { x: number; y: number; width: number; height: number }[];
      expect(rects.some((r) => r.x <= x - 27 + 1 && r.x + r.width >= x + 27 - 1 && r.y >= 369 && r.y + r.height <= 399)).toBe(true);
      expect(rects.some((r) => r.x < x - 100 && r.x + r.width > x - 100 && r.y < 384 && r.y + r.height > 384)).toBe(false);
    }
    unpaint();
    shell.emit("zelvon://dock-drag", { x: 700, y: 384, preset: "bottom-center", finished: true, reveal: false });
    await frame();
    expect(paintedShape.mock.calls.at(-1)?.[0]).toBeNull();
  });
});

// Styles are not loaded here: the overlay's parts get a background, and their boxes from their
// inline placement.
function paintOverlayParts() {
  const style = document.createElement("style");
  style.textContent = "[data-dock-preview], [data-dock-target] { background-color: black; }";
  document.head.append(style);
  const px = (value: string) => parseFloat(value) || 0;
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const [left, top, width, height] = [px(this.style.left), px(this.style.top), px(this.style.width), px(this.style.height)];
    return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) } as DOMRect;
  });
  return () => style.remove();
}

describe("dock drag", () => {
  async function armAndMove(target: Element, distance: number) {
    await act(async () => {
      fireEvent.pointerDown(target, { button: 0, screenX: 100, screenY: 100 });
      fireEvent.pointerMove(window, { screenX: 100 + distance, screenY: 100 });
    });
  }

  it("starts from the bare surface after 5 px, but never from a button", async () => {
    await mount();
    await hoverCapsule();
    await armAndMove(document.getElementById("skiv-mic-button")!, 50);
    expect(shell.named("start_dock_drag")).toHaveLength(0);
    fireEvent.pointerUp(window);
    await armAndMove(capsule(), 4);
    expect(shell.named("start_dock_drag")).toHaveLength(0);
    await act(async () => fireEvent.pointerMove(window, { screenX: 105, screenY: 100 }));
    expect(shell.named("start_dock_drag")).toHaveLength(1);
    expect(document.querySelector("[data-dock-overlay]")).not.toBeNull();
    expect(capsule()).toBeNull();
  });

  it("follows the drag events and ends at the dropped zone", async () => {
    await mount();
    await armAndMove(capsule(), 10);
    const reportsBefore = shell.named("set_pill_interaction_regions").length;
    shell.emit("zelvon://dock-drag", { x: 40, y: 384, preset: "left-center", finished: false, reveal: true });
    expect(document.querySelector('[data-dock-target="left-center"]')!.getAttribute("data-active")).toBe("true");
    expect((document.querySelector("[data-dock-preview]") as HTMLElement).style.opacity).toBe("0");
    shell.emit("zelvon://dock-drag", { x: 40, y: 384, preset: "left-center", finished: true, reveal: false });
    await act(async () => {});
    expect(localStorage.getItem("skiv_dock_preset")).toBe("left-center");
    expect(capsule().dataset.dockPreset).toBe("left-center");
    expect(shell.named("set_pill_interaction_regions").length).toBe(reportsBefore);
  });

  it("ends by the poll when the final event is lost", async () => {
    localStorage.setItem("skiv_dock_preset", "right-center");
    await mount();
    vi.useFakeTimers();
    shell.answer("get_pill_dock_state", () => [false, "right-center"]);
    await armAndMove(capsule(), 10);
    await act(async () => vi.advanceTimersByTime(500));
    expect(shell.named("get_pill_dock_state")).toHaveLength(1);
    expect(capsule()).not.toBeNull();
    expect(capsule().dataset.dockPreset).toBe("right-center");
    await act(async () => vi.advanceTimersByTime(2000));
    expect(shell.named("get_pill_dock_state")).toHaveLength(1);
  });

  it("shows the failure in the error flyout when the drag cannot start", async () => {
    shell.answer("start_dock_drag", () => Promise.reject(new Error("Pill window unavailable")));
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await mount();
    await armAndMove(capsule(), 10);
    await act(async () => {});
    expect(document.querySelector("[data-dock-overlay]")).toBeNull();
    expect(openPanel("error")!.textContent).toContain("Drag failed. Please try again.");
  });
});

describe("region reports", () => {
  it("sends the marked elements' rectangles after a layout change", async () => {
    await mount();
    placeBox(capsule(), 216, 472, 48, 22);
    await hoverCapsule();
    await act(async () => new Promise<void>((done) => requestAnimationFrame(() => done())));
    const report = shell.last("set_pill_interaction_regions")!.args as { regions: unknown[]; visualRegions: unknown[]; viewportWidth: number };
    expect(report.regions[0]).toEqual({ x: 216, y: 472, width: 48, height: 22 });
    expect(report.visualRegions[0]).toEqual({ x: 208, y: 464, width: 64, height: 38 });
    expect(report.viewportWidth).toBe(window.innerWidth);
  });

  it("reports again after the pill is shown", async () => {
    await mount();
    const before = shell.named("set_pill_interaction_regions").length;
    shell.emit("zelvon://pill-shown");
    await act(async () => new Promise<void>((done) => setTimeout(done, 300)));
    expect(shell.named("set_pill_interaction_regions").length).toBeGreaterThan(before);
  });

  it("closes the flyout and collapses after a monitor change", async () => {
    await mount();
    await hoverCapsule();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "History" })));
    shell.emit("zelvon://pill-monitor-changed");
    expect(openPanel("history")).toBeNull();
    expect(capsule().classList.contains("skiv-pill--expanded")).toBe(false);
  });
});
