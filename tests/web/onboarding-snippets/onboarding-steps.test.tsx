import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeBridge, resetBrowserShortcutState } from "../../../web/core/native-bridge";
import { OnboardingStore } from "../../../web/core/onboarding-store";
import { defaultSettings, type OnboardingStep, type Settings } from "../../../web/core/settings";
import { onboardingKey } from "../../../web/core/storage-keys";
import { VoiceActivityMeter, microphoneErrorText } from "../../../web/dashboard/microphone-check";
import { OnboardingSteps, type OnboardingStepsProps } from "../../../web/dashboard/onboarding-steps";
import { SignedOutRoot } from "../../../web/dashboard/signed-out-root";
import { devices, lastRecorder, recorders, resetRecorders } from "./fake-recorder";

vi.mock("../../../web/dictation/audio-recorder", async () => ({ AudioRecorder: (await import("./fake-recorder")).FakeRecorder }));

function reducedMotion(on: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: on && query.includes("reduce"), media: query, addEventListener() {}, removeEventListener() {} }));
}

const english: Settings = { ...defaultSettings, appLanguage: "en" };

type Extra = Partial<Omit<OnboardingStepsProps, "settings" | "onSaveSettings">>;

/** The onboarding with a root that keeps the settings it saves. */
function mountSteps(initial: Partial<Settings>, extra: Extra = {}, save?: (next: Settings) => Promise<void>) {
  const saved: Settings[] = [];
  let setExtra: (next: Extra) => void = () => {};
  function Root() {
    const [settings, setSettings] = useState<Settings>({ ...english, ...initial });
    const [props, setProps] = useState<Extra>(extra);
    setExtra = (next) => setProps((current) => ({ ...current, ...next }));
    return (
      <OnboardingSteps
        status="idle"
        errorMessage=""
        lastCleanText=""
        retryUntil={0}
        retryAt={0}
        {...props}
        settings={settings}
        onSaveSettings={async (next) => {
          saved.push(next);
          if (save) await save(next);
          setSettings(next);
        }}
      />
    );
  }
  const view = render(<Root />);
  return { ...view, saved, update: (next: Extra) => act(() => setExtra(next)) };
}

const step = () => document.querySelector("[data-screen='OnboardingSteps']")?.getAttribute("data-step");
const activePage = () => document.querySelector("[data-onboarding-page][data-active='true']")?.getAttribute("data-onboarding-page");
const button = (name: string) => screen.getByRole("button", { name });

beforeEach(() => {
  resetRecorders();
  resetBrowserShortcutState();
  reducedMotion(true);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("VoiceActivityMeter", () => {
  const feed = (meter: VoiceActivityMeter, frames: [number, number][]) => frames.map(([level, ms]) => meter.add(level, ms));
  const quiet400: [number, number][] = [[0.001, 100], [0.001, 100], [0.001, 100], [0.001, 100]];

  it("hears voice only after 1,000 ms of it once the first 400 ms have calibrated", () => {
    const meter = new VoiceActivityMeter();
    expect(feed(meter, quiet400)).toEqual([false, false, false, false]);
    expect(meter.calibrating).toBe(false);
    const answers = feed(meter, Array.from({ length: 10 }, () => [0.2, 100] as [number, number]));
    expect(answers.indexOf(true)).toBe(9);
  });

  it.each([
    ["silences of 350 ms keep the run", 350, true],
    ["a silence over 350 ms starts again", 400, false],
  ])("%s", (_name, silence, heard) => {
    const meter = new VoiceActivityMeter();
    feed(meter, quiet400);
    feed(meter, Array.from({ length: 6 }, () => [0.2, 100] as [number, number]));
    feed(meter, Array.from({ length: silence / 50 }, () => [0, 50] as [number, number]));
    expect(feed(meter, Array.from({ length: 4 }, () => [0.2, 100] as [number, number])).pop()).toBe(heard);
  });

  it("never counts a level at the floor, and refuses broken frames", () => {
    const meter = new VoiceActivityMeter();
    feed(meter, quiet400.map(([, ms]) => [0, ms]));
    expect(feed(meter, Array.from({ length: 30 }, () => [0.012, 100] as [number, number])).some(Boolean)).toBe(false);
    const fresh = new VoiceActivityMeter();
    expect(feed(fresh, [[Number.NaN, 100], [0.5, 0], [0.5, Number.POSITIVE_INFINITY]])).toEqual([false, false, false]);
    expect(fresh.elapsed).toBe(0);
    fresh.add(0, 1_000);
    expect(fresh.elapsed).toBe(150);
  });

  it("sets the threshold from the room's noise", () => {
    const meter = new VoiceActivityMeter();
    feed(meter, quiet400.map(([, ms]) => [0.04, ms]));
    // 2.5 x 0.04 = 0.1: a level of 0.09 is still the room.
    expect(feed(meter, Array.from({ length: 12 }, () => [0.09, 100] as [number, number])).some(Boolean)).toBe(false);
  });
});

describe("microphoneErrorText", () => {
  it.each([
    [new DOMException("x", "NotAllowedError"), "Allow microphone access for Zelvon"],
    [new DOMException("x", "SecurityError"), "Allow microphone access for Zelvon"],
    [new DOMException("x", "OverconstrainedError"), "No usable microphone was found"],
    [new DOMException("x", "NotReadableError"), "The microphone is busy"],
    [new Error("Device exploded"), "Device exploded"],
    ["weird", "Microphone test failed. Try again."],
  ])("%s", (failure, text) => {
    expect(microphoneErrorText(failure, "en")).toContain(text);
  });
});

describe("step flow", () => {
  it.each<[string, Partial<Settings>, boolean, OnboardingStep, boolean]>([
    ["fresh signed-out start", {}, true, "welcome", false],
    ["stored practice, signed out", { onboardingStep: "practice" }, true, "ready", true],
    ["stored practice, signed in", { onboardingStep: "practice" }, false, "practice", true],
    ["stored shortcut", { onboardingStep: "shortcut" }, false, "shortcut", true],
  ])("%s", (_name, initial, localPractice, expected, progress) => {
    mountSteps(initial, { localPractice });
    expect(step()).toBe(expected);
    expect(activePage()).toBe(expected);
    expect(screen.queryByRole("list", { name: "Onboarding progress" }) !== null).toBe(progress);
  });

  // Each mode in the order it walks its steps: the current entry never moves back.
  it.each<[string, boolean, string[], Array<[OnboardingStep, string]>]>([
    [
      "signed out",
      true,
      ["1. Microphone", "2. Shortcut", "3. Practice", "4. Account"],
      [
        ["microphone", "1. Microphone"],
        ["ready", "2. Shortcut"],
        ["shortcut", "3. Practice"],
        ["account", "4. Account"],
      ],
    ],
    [
      "signed in",
      false,
      ["1. Microphone", "2. Practice", "3. Shortcut", "4. Account"],
      [
        ["microphone", "1. Microphone"],
        ["practice", "2. Practice"],
        ["ready", "3. Shortcut"],
        ["shortcut", "3. Shortcut"],
      ],
    ],
  ])("the progress list follows the steps %s", (_name, localPractice, listed, walk) => {
    let last = -1;
    for (const [at, entry] of walk) {
      const view = mountSteps({ onboardingStep: at }, { localPractice });
      const entries = screen.getAllByRole("listitem");
      expect(entries.map((e) => e.textContent)).toEqual(listed);
      const index = entries.findIndex((e) => e.getAttribute("aria-current") === "step");
      expect(entries[index]?.textContent, at).toBe(entry);
      expect(index, at).toBeGreaterThanOrEqual(last);
      last = index;
      view.unmount();
    }
  });

  it("signed in, the welcome link goes to the microphone; signed out, it asks for sign-in", () => {
    const onChooseAuth = vi.fn();
    const first = mountSteps({});
    fireEvent.click(button("Already have an account? Sign in"));
    expect(step()).toBe("microphone");
    first.unmount();
    mountSteps({}, { localPractice: true, onChooseAuth });
    fireEvent.click(button("Already have an account? Sign in"));
    expect(onChooseAuth).toHaveBeenCalledWith("signin");
    expect(step()).toBe("welcome");
  });

  it("a failed save shows its message and leaves the step as it was", async () => {
    mountSteps({}, {}, async () => {
      throw new Error("Disk full");
    });
    fireEvent.click(button("Try Zelvon"));
    expect(await screen.findByText("Disk full")).toBeTruthy();
    expect(step()).toBe("welcome");
  });

  it.each([
    ["without a finished dictation", true, ""],
    ["with a finished dictation", false, "Hello, this is my first dictation."],
  ])("leaving the practice %s stores skipped = %s", async (_name, skipped, text) => {
    const onToggleRecord = vi.fn();
    const { saved, update } = mountSteps({ onboardingStep: "practice" }, { onToggleRecord });
    if (text !== "") {
      fireEvent.click(button("Start recording"));
      expect(onToggleRecord).toHaveBeenCalledTimes(1);
      update({ status: "recording" });
      update({ status: "processing" });
      update({ status: "idle", lastCleanText: text });
      expect(screen.getByText(text)).toBeTruthy();
      fireEvent.click(button("Continue"));
    } else {
      fireEvent.click(button("Skip practice"));
    }
    await waitFor(() => expect(step()).toBe("ready"));
    expect(saved.at(-1)).toMatchObject({ onboardingStep: "ready", onboardingPracticeSkipped: skipped });
  });

  it.each<[string, Extra, boolean]>([
    ["nothing pending", {}, false],
    ["a recovery pending", { status: "error", errorMessage: "Server busy", retryUntil: Date.now() + 60_000 }, true],
    ["a dictation opening", { status: "requesting_permission" }, true],
  ])("the practice's start button with %s: disabled = %s", (_name, extra, disabled) => {
    mountSteps({ onboardingStep: "practice" }, extra);
    const start = screen.getByRole("button", { name: /^(Start recording|Preparing…)$/ });
    expect(start).toHaveProperty("disabled", disabled);
  });

  it("the practice may start again once the held recording has expired", async () => {
    vi.useFakeTimers();
    mountSteps({ onboardingStep: "practice" }, { status: "error", errorMessage: "Server busy", retryUntil: Date.now() + 5_000 });
    expect(button("Start recording")).toHaveProperty("disabled", true);
    await act(async () => vi.advanceTimersByTime(5_001));
    expect(button("Start recording")).toHaveProperty("disabled", false);
  });

  it("leaving the onboarding ends a running shortcut capture", async () => {
    const capture = vi.spyOn(NativeBridge, "setShortcutCapture");
    const { unmount } = mountSteps({ onboardingStep: "ready" });
    fireEvent.click(button("Use a custom shortcut"));
    await waitFor(() => expect(screen.getByText("Waiting for keys…")).toBeTruthy());
    unmount();
    expect(capture).toHaveBeenLastCalledWith(false);
  });

  it("a second navigation during the page transition does nothing", async () => {
    reducedMotion(false);
    const { saved } = mountSteps({});
    fireEvent.click(button("Try Zelvon"));
    await waitFor(() => expect(step()).toBe("microphone"));
    // The welcome page is still on its way out: its controls are inert and navigation refused.
    const back = screen.getByRole("button", { name: "Back", hidden: true });
    fireEvent.click(back);
    expect(saved.map((s) => s.onboardingStep)).toEqual(["microphone"]);
    await waitFor(() => expect(document.querySelectorAll("[data-onboarding-page]").length).toBe(1), { timeout: 2_000 });
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    await waitFor(() => expect(saved.map((s) => s.onboardingStep)).toEqual(["microphone", "welcome"]));
  });
});

describe("microphone step", () => {
  it("a microphone that opens but hears nothing for 7 s offers to continue without signal", async () => {
    vi.useFakeTimers();
    mountSteps({ onboardingStep: "microphone" });
    fireEvent.click(button("Test microphone"));
    expect(lastRecorder().started).toMatchObject({ strict: true });
    expect(button("Listening…")).toHaveProperty("disabled", true);
    await act(async () => lastRecorder().started!.open());
    await act(async () => vi.advanceTimersByTime(7_000));
    expect(screen.getByText("No sound yet. Check your microphone or continue.")).toBeTruthy();
    expect(lastRecorder().cancelled).toBeGreaterThan(0);
    vi.useRealTimers();
    fireEvent.click(button("Continue without signal"));
    await waitFor(() => expect(step()).toBe("practice"));
  });

  it("a microphone that never opened reads Try again and tests again", async () => {
    mountSteps({ onboardingStep: "microphone" });
    fireEvent.click(button("Test microphone"));
    await act(async () => lastRecorder().started!.fail(new DOMException("denied", "NotAllowedError")));
    expect(screen.getByText(/Allow microphone access for Zelvon/)).toBeTruthy();
    fireEvent.click(button("Try again"));
    expect(recorders.length).toBe(2);
  });

  it("voice after calibration is detected and the step goes on (signed out: to the shortcut)", async () => {
    mountSteps({ onboardingStep: "microphone" }, { localPractice: true });
    fireEvent.click(button("Test microphone"));
    await act(async () => lastRecorder().started!.open());
    const frame = lastRecorder().started!.onBlock!;
    act(() => {
      for (let i = 0; i < 4; i += 1) frame(0.001, 100);
    });
    expect(screen.getByText("Say hello for a second…")).toBeTruthy();
    act(() => {
      for (let i = 0; i < 10; i += 1) frame(0.3, 100);
    });
    expect(screen.getByText("Sound detected")).toBeTruthy();
    fireEvent.click(button("Continue"));
    await waitFor(() => expect(step()).toBe("ready"));
  });

  it("choosing another microphone stops the running test, clears its result and saves the choice", async () => {
    devices.list = [
      { deviceId: "default", label: "" },
      { deviceId: "usb-1", label: "USB Mic" },
      { deviceId: "", label: "hidden" },
    ];
    const { saved } = mountSteps({ onboardingStep: "microphone" });
    fireEvent.click(button("Test microphone"));
    await act(async () => lastRecorder().started!.open());
    const running = lastRecorder();
    fireEvent.click(screen.getByLabelText("Microphone"));
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["System default", "Microphone 1", "USB Mic"]);
    fireEvent.click(screen.getByRole("option", { name: "USB Mic" }));
    expect(running.cancelled).toBeGreaterThan(0);
    await waitFor(() => expect(saved.at(-1)).toMatchObject({ selectedAudioDeviceId: "usb-1" }));
    // The closing list hides the rest of the page from assistive technology for a moment.
    await waitFor(() => expect(button("Test microphone")).toHaveProperty("disabled", false));
  });
});

describe("shortcut step", () => {
  it("captures a key chord and saves it; Escape ends capture without saving", async () => {
    const capture = vi.spyOn(NativeBridge, "setShortcutCapture");
    const { saved } = mountSteps({ onboardingStep: "ready" });
    fireEvent.click(button("Use a custom shortcut"));
    await waitFor(() => expect(screen.getByText("Waiting for keys…")).toBeTruthy());
    expect(capture).toHaveBeenLastCalledWith(true);
    expect(button("Try shortcut")).toHaveProperty("disabled", true);

    fireEvent.keyDown(window, { key: "F9", code: "F9" });
    expect(screen.getByTestId("captured-shortcut").textContent).toBe("F9");
    fireEvent.keyDown(window, { key: "Escape", code: "Escape" });
    await waitFor(() => expect(screen.queryByText("Waiting for keys…")).toBeNull());
    expect(capture).toHaveBeenLastCalledWith(false);
    expect(saved).toEqual([]);

    fireEvent.click(button("Use a custom shortcut"));
    await waitFor(() => expect(screen.getByText("Waiting for keys…")).toBeTruthy());
    fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true, altKey: true });
    fireEvent.click(button("Save shortcut"));
    await waitFor(() => expect(saved.at(-1)?.hotkey).toBe("CommandOrControl+Alt+K"));
    await waitFor(() => expect(capture).toHaveBeenLastCalledWith(false));
  });

  it("takes the focus into the capture panel and keeps Tab there, and lets Enter press its buttons", async () => {
    const { saved } = mountSteps({ onboardingStep: "ready" });
    const start = button("Use a custom shortcut");
    start.focus();
    fireEvent.click(start);
    const panel = await screen.findByRole("group", { name: "Capture shortcut" });
    expect(panel.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(window, { key: "F9", code: "F9" });
    const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? window, { key: "Tab", code: "Tab", shiftKey });
    tab();
    expect(document.activeElement).toBe(button("Save shortcut"));
    tab();
    expect(document.activeElement).toBe(button("Cancel"));
    tab();
    expect(document.activeElement).toBe(button("Save shortcut"));
    tab(true);
    expect(document.activeElement).toBe(button("Cancel"));
    // Enter on a panel button is left to the button; it is no shortcut key.
    expect(fireEvent.keyDown(button("Save shortcut"), { key: "Enter", code: "Enter" })).toBe(true);
    expect(screen.getByTestId("captured-shortcut").textContent).toBe("F9");
    fireEvent.click(button("Save shortcut"));
    await waitFor(() => expect(saved.at(-1)?.hotkey).toBe("F9"));
    await waitFor(() => expect(document.activeElement).toBe(button("Use a custom shortcut")));
  });

  it("inside the shell a held modifier-only chord shows while capturing", async () => {
    const calls: string[] = [];
    window.__ZELVON_IPC__ = {
      label: "dashboard",
      invoke: async (name: string) => {
        calls.push(name);
        return name === "get_pressed_modifier_shortcut" ? "CommandOrControl+Super" : null;
      },
    };
    mountSteps({ onboardingStep: "ready" });
    fireEvent.click(button("Use a custom shortcut"));
    await waitFor(() => expect(screen.getByTestId("captured-shortcut").textContent).toBe("Ctrl + Win"), { timeout: 500 });
    expect(calls).toContain("set_shortcut_capture");
  });

  it("a refused capture shows the shell's message", async () => {
    vi.spyOn(NativeBridge, "setShortcutCapture").mockRejectedValue(new Error("Hentikan dikte sebelum memilih pintasan"));
    mountSteps({ onboardingStep: "ready" });
    fireEvent.click(button("Use a custom shortcut"));
    expect(await screen.findByText("Hentikan dikte sebelum memilih pintasan")).toBeTruthy();
    expect(screen.queryByText("Waiting for keys…")).toBeNull();
  });

  it("suggested shortcuts and the recording mode are saved", async () => {
    const { saved } = mountSteps({ onboardingStep: "ready" });
    expect(button("Ctrl + Shift + D").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("F10"));
    await waitFor(() => expect(button("F10").getAttribute("aria-pressed")).toBe("true"));
    // The mode buttons are disabled until the shortcut's save has finished.
    await waitFor(() => expect(button("Hold to talk")).toHaveProperty("disabled", false));
    fireEvent.click(button("Hold to talk"));
    await waitFor(() => expect(saved.at(-1)).toMatchObject({ hotkey: "F10", dictationMode: "push_to_talk" }));
    expect(screen.getByText("Hold to speak, release to finish.")).toBeTruthy();
  });
});

describe("finishing", () => {
  async function passPractice() {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    vi.stubGlobal("fetch", vi.fn(async () => new Response(JSON.stringify({ text: "I will be there in ten minutes. See you soon!" }), { status: 200 })));
    await screen.findByText("Use the shortcut to start.");
    const chord = { key: "D", code: "KeyD", ctrlKey: true, shiftKey: true };
    await act(async () => void fireEvent.keyDown(window, chord));
    await act(async () => lastRecorder().started!.open());
    await act(async () => void fireEvent.keyUp(window, chord));
    await act(async () => void fireEvent.keyDown(window, chord));
    await screen.findByText("Example passed");
  }

  it("signed in: a shortcut the system refuses keeps the onboarding open", async () => {
    const { saved } = mountSteps({ onboardingStep: "shortcut" });
    await passPractice();
    vi.spyOn(NativeBridge, "applyShortcut").mockRejectedValue(new Error(""));
    fireEvent.click(button("Finish setup"));
    expect(await screen.findByText("Could not activate this shortcut. Choose another one.")).toBeTruthy();
    expect(saved).toEqual([]);
  });

  it("signed in: finishing registers the shortcut and completes the onboarding", async () => {
    const { saved } = mountSteps({ onboardingStep: "shortcut" });
    await passPractice();
    const apply = vi.spyOn(NativeBridge, "applyShortcut");
    fireEvent.click(button("Finish setup"));
    await waitFor(() => expect(saved.at(-1)).toMatchObject({ onboardingStep: "ready", onboardingCompleted: true }));
    expect(apply).toHaveBeenCalledWith("CommandOrControl+Shift+D");
  });
});

describe("SignedOutRoot", () => {
  const store = () => JSON.parse(window.localStorage.getItem(onboardingKey) ?? "{}");

  it("keeps the local choices, and the account step hands over to sign-up", async () => {
    const first = render(<SignedOutRoot defaults={english} />);
    fireEvent.click(button("Try Zelvon"));
    await waitFor(() => expect(step()).toBe("microphone"));
    expect(store().onboardingStep).toBe("microphone");
    first.unmount();

    window.localStorage.setItem(onboardingKey, JSON.stringify({ ...store(), onboardingStep: "account" }));
    render(<SignedOutRoot defaults={english} />);
    expect(step()).toBe("account");
    fireEvent.click(button("Create an account"));
    expect(document.querySelector("[data-screen='AuthScreen']")).not.toBeNull();
    expect(store()).toMatchObject({ onboardingStep: "account", authMode: "signup" });
  });

  it("a returning user goes straight to sign-in", () => {
    OnboardingStore.markReturning();
    render(<SignedOutRoot defaults={english} />);
    expect(document.querySelector("[data-screen='AuthScreen']")).not.toBeNull();
    expect(document.querySelector("[data-screen='OnboardingSteps']")).toBeNull();
  });

  it("registers a changed shortcut before storing it, and a refusal keeps the old one", async () => {
    const apply = vi.spyOn(NativeBridge, "applyShortcut").mockRejectedValueOnce(new Error("Pintasan F9 sedang dipakai aplikasi lain"));
    window.localStorage.setItem(onboardingKey, JSON.stringify({ onboardingStep: "ready" }));
    render(<SignedOutRoot defaults={english} />);
    fireEvent.click(button("F9"));
    expect(await screen.findByText("Pintasan F9 sedang dipakai aplikasi lain")).toBeTruthy();
    expect(store().hotkey).toBeUndefined();
    fireEvent.click(button("F9"));
    await waitFor(() => expect(store().hotkey).toBe("F9"));
    expect(apply).toHaveBeenLastCalledWith("F9");
  });
});
