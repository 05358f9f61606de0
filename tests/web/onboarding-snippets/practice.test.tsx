import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeBridge, resetBrowserShortcutState } from "../../../web/core/native-bridge";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { practiceTextMatches, transcribePractice, usePracticeRecorder } from "../../../web/dashboard/practice-recorder";
import { ShortcutPractice } from "../../../web/dashboard/shortcut-practice";
import { FakeRecorder, lastRecorder, recorders, resetRecorders } from "./fake-recorder";

vi.mock("../../../web/dictation/audio-recorder", async () => ({ AudioRecorder: (await import("./fake-recorder")).FakeRecorder }));

const english = "I will be there in ten minutes. See you soon!";

describe("practiceTextMatches", () => {
  it.each([
    ["contraction, digits, other punctuation and capitals", "i'll be there in 10 minutes, see you soon", english, true],
    ["curly apostrophe", "I\u2019ll be there in 10 minutes. See you soon!", english, true],
    ["compatibility forms", "\uFF29 will be there in ten minutes. See you soon!", english, true],
    ["Indonesian with digits", "Aku sampai 10 menit lagi. Sampai ketemu!", "Aku sampai sepuluh menit lagi. Sampai ketemu!", true],
    ["last sentence missing", "I will be there in ten minutes.", english, false],
    ["ten inside a word stays", "I will be there in tenminutes. See you soon!", english, false],
    ["empty against empty", "", "", false],
    ["only punctuation against empty", " ?! ", "", false],
  ])("%s", (_name, transcript, example, expected) => {
    expect(practiceTextMatches(transcript, example)).toBe(expected);
  });
});

function reply(status: number, body: unknown) {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

describe("transcribePractice", () => {
  const wav = new Blob([new Uint8Array(44)], { type: "audio/wav" });

  it("posts the WAV alone to the onboarding endpoint and answers the trimmed text", async () => {
    const fetchMock = vi.fn(async (..._args: unknown[]) => reply(200, { text: "  hello there \n" }));
    vi.stubGlobal("fetch", fetchMock);
    await expect(transcribePractice(wav, "http://svc.test//", true)).resolves.toBe("hello there");
    const [address, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(address).toBe("http://svc.test/api/onboarding/transcribe");
    expect(init.method).toBe("POST");
    expect(init.body).toBe(wav);
    expect(init.headers).toEqual({ "Content-Type": "audio/wav" });
    expect(init.credentials).toBe("omit");
  });

  it.each([
    [429, { error: "slow down" }, "Wait a minute, then try again."],
    [422, { error: "unclear" }, "Speech was unclear. Please record again."],
    [500, { error: "boom" }, "Transcription failed. Please try again."],
    [200, { text: "   " }, "No speech found. Try again."],
    [200, { words: "hi" }, "No speech found. Try again."],
    [200, "not json", "No speech found. Try again."],
  ])("status %i with %j fails with its message", async (status, body, message) => {
    vi.stubGlobal("fetch", vi.fn(async () => reply(status, body)));
    await expect(transcribePractice(wav, "http://svc.test", true)).rejects.toThrow(message);
  });

  it("is abandoned when the caller aborts", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn((_address: string, init: RequestInit) => new Promise((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(init.signal?.reason)))),
    );
    const controller = new AbortController();
    const pending = transcribePractice(wav, "http://svc.test", false, controller.signal);
    controller.abort(new DOMException("stopped", "AbortError"));
    await expect(pending).rejects.toThrow("stopped");
  });
});

describe("usePracticeRecorder", () => {
  beforeEach(() => resetRecorders());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const mount = () => renderHook(() => usePracticeRecorder("mic-2", true, "http://svc.test"));

  it("records, transcribes and ends idle with the transcript", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => reply(200, { text: "hello" })));
    const { result } = mount();
    act(() => void result.current.start());
    expect(result.current.status).toBe("requesting_permission");
    expect(lastRecorder().started).toMatchObject({ deviceId: "mic-2", strict: true });
    await act(async () => lastRecorder().started!.open());
    expect(result.current.status).toBe("recording");
    await act(async () => result.current.finish());
    expect(result.current).toMatchObject({ status: "idle", transcript: "hello", complete: true, error: "" });
  });

  it("a finish while the microphone is still opening cancels quietly, and the late microphone is closed", async () => {
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => result.current.finish());
    expect(result.current).toMatchObject({ status: "idle", error: "", complete: false });
    const recorder = lastRecorder();
    const cancelledBefore = recorder.cancelled;
    await act(async () => recorder.started!.open());
    expect(result.current.status).toBe("idle");
    expect(recorder.cancelled).toBeGreaterThan(cancelledBefore);
  });

  it("finishes by itself 19 s after the microphone opened", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", vi.fn(async () => reply(200, { text: "auto" })));
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => lastRecorder().started!.open());
    await act(async () => vi.advanceTimersByTime(18_999));
    expect(result.current.status).toBe("recording");
    await act(async () => vi.advanceTimersByTime(1));
    await act(async () => vi.runAllTimersAsync());
    expect(result.current).toMatchObject({ status: "idle", transcript: "auto", complete: true });
  });

  it.each([
    ["NotAllowedError", "Allow microphone access, then try again."],
    ["NotReadableError", "Could not open the microphone. Check your input and try again."],
  ])("a microphone refusal named %s shows its text", async (name, message) => {
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => lastRecorder().started!.fail(new DOMException("no", name)));
    expect(result.current).toMatchObject({ status: "idle", error: message });
  });

  it("a disconnected microphone cancels the recording with its text", async () => {
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => lastRecorder().started!.open());
    act(() => lastRecorder().started!.onTrackEnded!());
    expect(result.current).toMatchObject({ status: "idle", error: "Microphone disconnected. Reconnect and try again." });
    expect(lastRecorder().cancelled).toBeGreaterThan(0);
  });

  it("Escape abandons a transcription in flight: its late reply changes nothing", async () => {
    let answer: (response: Response) => void = () => {};
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn((_address: string, init: RequestInit) => {
        signal = init.signal ?? undefined;
        return new Promise<Response>((resolve) => (answer = resolve));
      }),
    );
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => lastRecorder().started!.open());
    act(() => void result.current.finish());
    await act(async () => {});
    expect(result.current.status).toBe("processing");
    act(() => void fireEvent.keyDown(window, { key: "Escape" }));
    expect(result.current.status).toBe("idle");
    expect(signal?.aborted).toBe(true);
    await act(async () => answer(reply(200, { text: "too late" })));
    expect(result.current).toMatchObject({ status: "idle", transcript: "", complete: false, error: "" });
  });

  it("a failed transcription leaves it incomplete with the failure's message", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => reply(429, {})));
    const { result } = mount();
    act(() => void result.current.start());
    await act(async () => lastRecorder().started!.open());
    await act(async () => result.current.finish());
    expect(result.current).toMatchObject({ status: "idle", complete: false, error: "Wait a minute, then try again." });
  });
});

describe("ShortcutPractice", () => {
  const settings: Settings = { ...defaultSettings, appLanguage: "en", hotkey: "F8", dictationMode: "toggle", apiUrl: "http://svc.test" };
  let hasFocus: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    resetRecorders();
    resetBrowserShortcutState();
    hasFocus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
  });
  afterEach(() => {
    hasFocus.mockRestore();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const press = () => fireEvent.keyDown(window, { key: "F8", code: "F8" });
  const release = () => fireEvent.keyUp(window, { key: "F8", code: "F8" });

  async function speak(text: string) {
    vi.stubGlobal("fetch", vi.fn(async () => reply(200, { text })));
    await act(async () => void press());
    await act(async () => void release());
    await act(async () => lastRecorder().started!.open());
    await act(async () => void press());
    await act(async () => {});
  }

  async function mountPractice(extra: Partial<Parameters<typeof ShortcutPractice>[0]> = {}) {
    const onDone = vi.fn();
    const view = render(<ShortcutPractice settings={settings} onDone={onDone} onBack={() => {}} {...extra} />);
    await screen.findByText("Use the shortcut to start.");
    return { ...view, onDone };
  }

  it("passes with the shortcut; moving on to another example keeps finishing possible", async () => {
    const { onDone } = await mountPractice();
    const finish = screen.getByRole("button", { name: "Finish setup" });
    expect(finish).toHaveProperty("disabled", true);
    await speak("I'll be there in 10 minutes. See you soon!");
    expect(screen.getByText("Example passed")).toBeTruthy();
    expect(finish).toHaveProperty("disabled", false);

    fireEvent.click(screen.getByRole("button", { name: "Try another example" }));
    expect(screen.getByTestId("practice-example").textContent).toContain("Hi team, please send me the updated proposal");
    expect(finish).toHaveProperty("disabled", false);
    fireEvent.click(finish);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("a mismatch asks to read the whole example again and offers to record again", async () => {
    await mountPractice();
    await speak("I will be there in ten minutes.");
    expect(screen.getByText("Not quite. Read the full example again.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Finish setup" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Record again" }));
    expect(recorders.length).toBe(2);
  });

  it("ignores the shortcut while another window has the focus, and once the example matched", async () => {
    await mountPractice();
    hasFocus.mockReturnValue(false);
    await act(async () => void press());
    expect(recorders.length).toBe(0);

    hasFocus.mockReturnValue(true);
    await speak("I will be there in ten minutes. See you soon!");
    expect(screen.getByText("Example passed")).toBeTruthy();
    await act(async () => void press());
    expect(recorders.length).toBe(1);
  });

  it("push-to-talk: a release while the microphone opens cancels without a message", async () => {
    await mountPractice({ settings: { ...settings, dictationMode: "push_to_talk" } });
    await act(async () => void press());
    expect(screen.getByText("Opening microphone…")).toBeTruthy();
    await act(async () => void release());
    expect(screen.getByText("Use the shortcut to start.")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a shortcut that cannot be registered shows that it is unavailable", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(NativeBridge, "applyShortcut").mockRejectedValue(new Error("taken"));
    render(<ShortcutPractice settings={settings} onDone={() => {}} onBack={() => {}} />);
    expect(await screen.findByText("This shortcut is unavailable. Go back and choose another.")).toBeTruthy();
    expect(screen.getByText("Preparing shortcut…")).toBeTruthy();
  });

  it("an inactive page neither listens nor records", async () => {
    const apply = vi.spyOn(NativeBridge, "applyShortcut");
    render(<ShortcutPractice settings={settings} active={false} onDone={() => {}} onBack={() => {}} />);
    await act(async () => void press());
    expect(apply).not.toHaveBeenCalled();
    expect(recorders.length).toBe(0);
    expect(FakeRecorder.getAudioDevices).not.toHaveBeenCalled();
  });
});
