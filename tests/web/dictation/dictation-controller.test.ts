import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { userStorageKey } from "../../../web/core/storage-keys";
import {
  CancelUndoBuffer,
  buildHistoryItem,
  detectTargetApp,
  dictationErrorMessage,
  nextPaint,
  settingsSnapshot,
  vocabularySnapshot,
} from "../../../web/dictation/dictation-controller";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { dictationFixture, reply, serviceError } from "./dictation-fixture";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("one dictation", () => {
  it("records, sends, commits the entry, pastes into the captured window and returns to idle", async () => {
    const f = dictationFixture();
    const seen: string[] = [];
    f.store.subscribe(() => {
      const s = f.store.get().status;
      if (seen[seen.length - 1] !== s) seen.push(s);
    });
    await f.record();
    expect(f.status()).toBe("recording");
    f.recorder().onLevel?.(0.6);
    expect(f.store.get().volume).toBe(0.6);
    f.recorder().elapsed = 1.5;
    await vi.advanceTimersByTimeAsync(200);
    expect(f.store.get().durationSec).toBe(1.5);

    f.controller.dispatchRecordingAction("toggle");
    await f.settle();

    expect(seen).toEqual(["requesting_permission", "recording", "processing", "idle"]);
    expect(f.log).toEqual(["start", "stop", "success"]);
    expect(f.requests).toHaveLength(1);
    expect(f.requests[0].audio).toBe(f.recorders[0].wav);
    expect(f.requests[0].settings.vocabulary).toEqual(["Zelvon"]);
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(f.bridge.muteMediaPlayback).toHaveBeenCalledWith(false);
    // The entry is committed before the paste and again with its paste status.
    expect(f.commits).toHaveLength(2);
    expect(f.commits[0][0].pasteStatus).toBeUndefined();
    expect(f.state.history).toEqual([
      {
        id: "req-1",
        detectedLanguage: "id",
        timestamp: Date.now(),
        rawText: "halo dunia",
        cleanText: "Halo dunia.",
        durationMs: 1235,
        wordCount: 2,
        hasAudio: false,
        cleanupStatus: "cleaned",
        pasteStatus: "pasted",
        appId: "slack",
        appName: "Slack",
        appCategory: "work",
      },
    ]);
    expect(f.store.get()).toMatchObject({ lastCleanText: "Halo dunia.", durationSec: 1.5, volume: 0, errorMessage: "" });
  });

  it("puts processing on screen before the stop sound and the encoding begin", async () => {
    const f = dictationFixture();
    let painted: () => void = () => {};
    f.deps.waitForPaint = () => new Promise((resolve) => (painted = resolve));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    expect(f.status()).toBe("processing");
    await f.settle();
    expect(f.log).toEqual(["start"]);
    expect(f.recorder().stopped).toBe(false);
    painted();
    await f.settle();
    expect(f.log).toEqual(["start", "stop", "success"]);
  });

  it("replaces an older entry of the same id and keeps the rest", async () => {
    const f = dictationFixture();
    f.state.history = [{ id: "req-1", timestamp: 1 } as never, { id: "old", timestamp: 0 } as never];
    await f.record();
    f.controller.dispatchRecordingAction("stop");
    await f.settle();
    expect(f.state.history.map((item) => [item.id, item.rawText])).toEqual([
      ["req-1", "halo dunia"],
      ["old", undefined],
    ]);
  });

  it("expands a snippet said as the whole transcript", async () => {
    const f = dictationFixture({
      snippets: [{ id: "s1", trigger: "alamat saya", content: "Jalan Merdeka nomor satu", category: "personal", createdAt: 0 }],
    });
    f.respond.mockImplementation(async (_a, _s, o) => reply(o.requestId, { rawText: "Alamat saya.", cleanText: "Alamat saya.", wordCount: 2 }));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.requests[0].options.snippetTriggers).toEqual(["alamat saya"]);
    expect(f.state.history[0]).toMatchObject({ cleanText: "Jalan Merdeka nomor satu", cleanupStatus: "raw", wordCount: 4 });
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Jalan Merdeka nomor satu", 77);
  });

  it("a reply's lone surrogates and control characters never reach the history, the snippets or the paste", async () => {
    const f = dictationFixture({ snippets: [{ id: "s1", trigger: "brb", content: "be right back", category: "personal", createdAt: 0 }] });
    const raw = "ok\u0007 brb\u001b[31m \u202Ereversed\u200B \uD800 end\u0000tail\r\nline\tcell";
    f.respond.mockImplementation(async (_a, _s, o) => reply(o.requestId, { rawText: raw, cleanText: raw }));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    const clean = "ok be right back[31m reversed \uFFFD endtail\nline\tcell";
    expect(f.state.history[0]).toMatchObject({ rawText: "ok brb[31m reversed \uFFFD endtail\nline\tcell", cleanText: clean, cleanupStatus: "raw" });
    expect(f.bridge.autoPaste).toHaveBeenCalledWith(clean, 77);
    expect(f.store.get().lastCleanText).toBe(clean);
  });

  it.each([
    ["auto-paste off", { autoPaste: false }],
    ["onboarding not completed (practice)", { onboardingCompleted: false, onboardingStep: "practice" as const }],
  ])("with %s nothing is pasted and the entry records disabled", async (_name, settings) => {
    const f = dictationFixture({ settings });
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.bridge.autoPaste).not.toHaveBeenCalled();
    expect(f.bridge.copyText).not.toHaveBeenCalled();
    expect(f.state.history[0].pasteStatus).toBe("disabled");
    expect(f.status()).toBe("idle");
    expect(f.log).toEqual(["start", "stop", "success"]);
  });

  it("a refused paste leaves the text copied; a failed copy too shows the history notice", async () => {
    const f = dictationFixture();
    f.bridge.autoPaste.mockRejectedValue(new Error("Tombol modifier masih ditahan"));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.state.history[0].pasteStatus).toBe("copied_only");
    expect(f.store.get()).toMatchObject({ status: "idle", errorMessage: "" });
    expect(f.log.at(-1)).toBe("success");

    f.bridge.copyText.mockRejectedValue(new Error("clipboard"));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.state.history[0]).toMatchObject({ id: "req-2", pasteStatus: "disabled" });
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Dikte tersimpan di riwayat, tetapi gagal disalin. Salin kembali dari riwayat." });
    expect(f.log.at(-1)).toBe("error");
  });

  it("marks a dictation into the focused scratchpad with the catalogue's own identity", async () => {
    const f = dictationFixture();
    f.bridge.isScratchpadDictationTarget.mockResolvedValue(true);
    await f.record();
    expect(f.store.get().scratchpadTarget).toBe(true);
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.bridge.describeForegroundApp).not.toHaveBeenCalled();
    expect(f.state.history[0]).toMatchObject({ appId: "zelvon", appCategory: "notes" });
    expect(f.store.get().scratchpadDictation).toEqual({ id: "req-1", text: "Halo dunia." });
    // The next start clears both at once.
    f.bridge.isScratchpadDictationTarget.mockResolvedValue(false);
    f.controller.dispatchRecordingAction("toggle");
    expect(f.store.get()).toMatchObject({ scratchpadTarget: false, scratchpadDictation: null });
  });

  it.each([
    [true, { id: "req-1", text: "Halo dunia." }],
    [false, null],
  ])("asks the window and the scratchpad's focus in the press's own task, and records only once both answered (focused %s)", async (focused, scratchpadDictation) => {
    const f = dictationFixture();
    let answer!: (value: boolean) => void;
    f.bridge.isScratchpadDictationTarget.mockReturnValue(new Promise<boolean>((resolve) => (answer = resolve)));
    f.controller.dispatchRecordingAction("toggle");
    // Both leave before anything the start sets off, the state broadcast among it.
    expect(f.bridge.captureForegroundTarget).toHaveBeenCalledTimes(1);
    expect(f.bridge.isScratchpadDictationTarget).toHaveBeenCalledTimes(1);
    await f.settle();
    expect(f.status()).toBe("requesting_permission");
    expect(f.recorder().started).toBe(false);
    answer(focused);
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "recording", scratchpadTarget: focused });
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "idle", scratchpadTarget: focused, scratchpadDictation });
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
  });

  it("finishes once by itself at 300 s and never shows more than 300 s", async () => {
    const f = dictationFixture();
    await f.record();
    f.recorder().elapsed = 301;
    await vi.advanceTimersByTimeAsync(100);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(f.requests).toHaveLength(1);
    expect(f.store.get().durationSec).toBe(300);
  });

  it("finishes a recording past 300 s when the window regains focus", async () => {
    const f = dictationFixture();
    const uninstall = f.controller.install();
    await f.record();
    f.recorder().elapsed = 300;
    window.dispatchEvent(new Event("focus"));
    await f.settle();
    expect(f.requests).toHaveLength(1);
    uninstall();
  });
});

describe("the action table", () => {
  it.each([
    ["toggle", "processing"],
    ["start", "processing"],
    ["stop", "processing"],
    ["retry", "recording"],
    ["discard", "recording"],
    ["undo", "recording"],
    ["start", "recording"],
  ] as const)("%s does nothing while %s", async (action, status) => {
    const f = dictationFixture();
    if (status === "processing") f.respond.mockImplementation(() => new Promise(() => {}));
    await f.record();
    if (status === "processing") {
      f.controller.dispatchRecordingAction("stop");
      await f.settle();
    }
    const before = { ...f.store.get() };
    const requests = f.requests.length;
    f.controller.dispatchRecordingAction(action);
    await f.settle();
    expect(f.store.get()).toEqual(before);
    expect(f.requests).toHaveLength(requests);
    expect(f.recorders).toHaveLength(1);
  });

  it.each(["toggle", "stop", "cancel"] as const)("%s while the microphone opens returns to idle and releases it once open", async (action) => {
    const f = dictationFixture({ gatedMicrophone: true });
    f.controller.dispatchRecordingAction("start");
    await f.settle();
    expect(f.status()).toBe("requesting_permission");
    f.controller.dispatchRecordingAction(action);
    expect(f.status()).toBe("idle");
    expect(f.log).toEqual(["stop"]);
    f.recorder().cancelled = false;
    f.recorder().open();
    await f.settle();
    expect(f.recorder().cancelled).toBe(true);
    expect(f.status()).toBe("idle");
    expect(f.requests).toHaveLength(0);
    // No undo is offered for a recording that never began.
    expect(f.store.get().cancelUndoUntil).toBe(0);
  });

  it("outside the recording window forwards every action and dismisses an error only locally", async () => {
    const f = dictationFixture({ role: "dashboard" });
    const actions = f.controller.actions();
    actions.onToggleRecord();
    actions.onUndoCancel();
    actions.onCancelRecord();
    expect(f.bridge.requestRecordingAction.mock.calls.map((call) => call[0])).toEqual(["toggle", "undo", "cancel"]);
    f.store.set({ status: "error", errorMessage: "x" });
    actions.onCancelRecord();
    expect(f.bridge.requestRecordingAction).toHaveBeenCalledTimes(3);
    expect(f.store.get()).toMatchObject({ status: "idle", errorMessage: "" });
    expect(f.log).toEqual(["stop"]);
  });

  it("ignores a failure of the forwarding", async () => {
    const f = dictationFixture({ role: "scratchpad" });
    f.bridge.requestRecordingAction.mockRejectedValue(new Error("no pill"));
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.status()).toBe("idle");
  });
});

describe("start guards and failures", () => {
  it("signed out: the sign-in message with the error sound, and the dashboard opens", async () => {
    const f = dictationFixture({ userId: null });
    f.controller.dispatchRecordingAction("toggle");
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Masuk ke akun Zelvon sebelum mulai mendikte." });
    expect(f.bridge.openDashboard).toHaveBeenCalled();
    expect(f.log).toEqual(["error"]);
  });

  it.each([
    ["onboarding on another step", (f: ReturnType<typeof dictationFixture>) => Object.assign(f.state.settings, { onboardingCompleted: false, onboardingStep: "welcome" })],
    ["an account reset in progress", (f: ReturnType<typeof dictationFixture>) => (f.state.resetting = true)],
  ])("does nothing with %s", async (_name, arrange) => {
    const f = dictationFixture();
    arrange(f);
    await f.record();
    expect(f.status()).toBe("idle");
    expect(f.recorders).toHaveLength(0);
  });

  it("unreadable vocabulary or snippets fail the start", async () => {
    const f = dictationFixture({ settings: { appLanguage: "en" } });
    f.state.vocabularyFailure = new Error("Invalid local data");
    await f.record();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Could not read vocabulary or snippets from this device." });
    expect(f.recorders).toHaveLength(0);
  });

  it.each([
    [Object.assign(new Error("denied"), { name: "NotAllowedError" }), "Izin mikrofon ditolak. Izinkan mikrofon untuk Zelvon di Windows Settings."],
    [Object.assign(new Error("none"), { name: "NotFoundError" }), "Mikrofon tidak ditemukan. Sambungkan perangkat lalu coba lagi."],
    // What one web engine raises when there is no microphone at all.
    [Object.assign(new Error("Invalid constraint"), { name: "OverconstrainedError" }), "Mikrofon tidak ditemukan. Sambungkan perangkat lalu coba lagi."],
    [new Error("Mikrofon tidak menyediakan jalur audio."), "Mikrofon tidak menyediakan jalur audio."],
  ])("a microphone failure shows its message (%s)", async (failure, message) => {
    const f = dictationFixture({ microphoneFailure: failure });
    await f.record();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: message, volume: 0, durationSec: 0 });
    expect(f.log).toEqual(["error"]);
  });

  it("a lost microphone keeps what was recorded for a retry, and the fault clears once a microphone is back", async () => {
    const f = dictationFixture({ settings: { appLanguage: "en" } });
    await f.record();
    f.recorder().elapsed = 4.5;
    f.recorder().onTrackEnded?.();
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Microphone disconnected while recording.", durationSec: 0 });
    expect(f.recorder().stopped).toBe(true);
    expect(f.store.get().retryUntil).toBe(Date.now() + 600_000);
    expect(f.log).toEqual(["start", "error"]);
    // The device list shrinking further changes nothing; a microphone appearing clears the fault.
    await f.devicesChanged([]);
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Microphone disconnected while recording." });
    await f.devicesChanged(["mic-2"]);
    expect(f.store.get()).toMatchObject({ status: "idle", errorMessage: "" });
    expect(f.store.get().retryUntil).toBeGreaterThan(0);
    expect(f.deviceListeners.size).toBe(0);
    expect(f.log).toEqual(["start", "error"]);
    // The retry sends the recording as far as it went and delivers it as a first attempt would.
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests).toHaveLength(1);
    expect(f.requests[0].audio).toBe(f.recorder().wav);
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(f.state.history[0]).toMatchObject({ pasteStatus: "pasted" });
  });

  it("no microphone: the fault clears when one is plugged in, not when the list changes otherwise", async () => {
    const f = dictationFixture({ microphoneFailure: Object.assign(new Error("Invalid constraint"), { name: "OverconstrainedError" }) });
    f.state.microphones = [];
    await f.record();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Mikrofon tidak ditemukan. Sambungkan perangkat lalu coba lagi." });
    await f.devicesChanged([]);
    expect(f.status()).toBe("error");
    await f.devicesChanged(["usb-mic"]);
    expect(f.store.get()).toMatchObject({ status: "idle", errorMessage: "" });
  });

  it("a fault that is not the microphone's is not cleared by a device change", async () => {
    const f = dictationFixture({ microphoneFailure: Object.assign(new Error("denied"), { name: "NotAllowedError" }) });
    await f.record();
    await f.devicesChanged(["mic-1", "mic-2"]);
    expect(f.status()).toBe("error");
    expect(f.deviceListeners.size).toBe(0);
  });
});

describe("a failure while the finish takes the recording over", () => {
  it.each([
    ["the request id cannot be made", (f: ReturnType<typeof dictationFixture>) => (f.deps.newRequestId = () => { throw new TypeError("crypto.randomUUID is not a function"); }), "crypto.randomUUID is not a function"],
    ["the recorder cannot tell its length", (f: ReturnType<typeof dictationFixture>) => (f.recorder().getElapsedSeconds = () => { throw new Error("recorder gone"); }), "recorder gone"],
  ])("when %s: the error shows, the microphone is released, and the next dictation runs", async (_name, arrange, message) => {
    const f = dictationFixture();
    await f.record();
    const first = f.recorder();
    arrange(f);
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: message, volume: 0, durationSec: 0 });
    expect(first.cancelled).toBe(true);
    expect(f.log).toEqual(["start", "error"]);
    // No recording timer is left to finish it later, and nothing was sent.
    await vi.advanceTimersByTimeAsync(400_000);
    expect(f.requests).toHaveLength(0);

    f.deps.newRequestId = () => "req-next";
    await f.record();
    expect(f.status()).toBe("recording");
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "idle", lastCleanText: "Halo dunia." });
    expect(f.requests).toHaveLength(1);
  });
});

describe("cancel and undo", () => {
  it("undo within 5 s sends the same audio under a new id and pastes into the original window", async () => {
    const f = dictationFixture();
    await f.record();
    f.recorder().elapsed = 2;
    f.controller.dispatchRecordingAction("cancel");
    expect(f.store.get()).toMatchObject({ status: "idle", cancelUndoUntil: Date.now() + 5000 });
    expect(f.log).toEqual(["start", "stop"]);
    await vi.advanceTimersByTimeAsync(4000);
    f.bridge.captureForegroundTarget.mockResolvedValue(99);
    const processing: number[] = [];
    const unsubscribe = f.store.subscribe(() => {
      if (f.store.get().status === "processing") processing.push(f.store.get().durationSec);
    });
    f.controller.dispatchRecordingAction("undo");
    await f.settle();
    unsubscribe();
    // The restored recording keeps its length.
    expect(processing.length).toBeGreaterThan(0);
    expect(new Set(processing)).toEqual(new Set([2]));
    expect(f.requests).toHaveLength(1);
    expect(f.requests[0].audio).toBe(f.recorders[0].wav);
    expect(f.requests[0].options.requestId).toBe("req-1");
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(f.state.history[0]).toMatchObject({ appId: "slack", pasteStatus: "pasted" });
    expect(f.store.get()).toMatchObject({ status: "idle", cancelUndoUntil: 0 });
  });

  it("undo after 5 s does nothing, and a new start drops the undo slot", async () => {
    const f = dictationFixture();
    await f.record();
    f.controller.dispatchRecordingAction("cancel");
    await vi.advanceTimersByTimeAsync(5000);
    expect(f.store.get().cancelUndoUntil).toBe(0);
    f.controller.dispatchRecordingAction("undo");
    await f.settle();
    expect(f.requests).toHaveLength(0);

    await f.record();
    f.controller.dispatchRecordingAction("cancel");
    await f.record();
    expect(f.store.get().cancelUndoUntil).toBe(0);
    f.controller.dispatchRecordingAction("cancel");
    f.controller.dispatchRecordingAction("undo");
    await f.settle();
    // Only the last cancelled recording could come back.
    expect(f.requests.map((request) => request.audio)).toEqual([f.recorders[2].wav]);
  });

  it("CancelUndoBuffer hands an entry out once and only before it expires", () => {
    const buffer = new CancelUndoBuffer();
    const entry = { kind: "cancelled" } as never;
    expect(buffer.save(entry, 1000)).toBe(6000);
    expect(buffer.take(5999)).toMatchObject({ expires: 6000 });
    expect(buffer.take(5999)).toBeNull();
    buffer.save(entry, 1000);
    expect(buffer.take(6000)).toBeNull();
  });
});

describe("recovery of failed recordings", () => {
  it("keeps a retryable failure for 10 minutes; retry honours the wait, reuses the id and never pastes", async () => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(serviceError(503, true, 30, "Server mengembalikan HTTP 503."));
    await f.record();
    const finishBegan = Date.now();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.store.get()).toMatchObject({
      status: "error",
      errorMessage: "Server mengembalikan HTTP 503.",
      retryUntil: finishBegan + 600_000,
      retryAt: Date.now() + 30_000,
    });

    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(30_000);
    f.respond.mockRejectedValueOnce(serviceError(502, true));
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests.map((request) => request.options.requestId)).toEqual(["req-1", "req-1"]);
    expect(f.store.get().retryUntil).toBe(finishBegan + 600_000);

    // Delivered as a first attempt would be: into the window captured at the start.
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests).toHaveLength(3);
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(f.state.history[0]).toMatchObject({ id: "req-1", pasteStatus: "pasted" });
    expect(f.store.get()).toMatchObject({ status: "idle", retryUntil: 0, retryAt: 0 });
  });

  it.each([
    ["the paste is refused: copied only", [new Error("foreground changed")], "copied_only", "idle", ""],
    ["paste and copy fail: said so", [new Error("foreground changed"), new Error("clipboard busy")], "disabled", "error", "Dikte tersimpan di riwayat, tetapi gagal disalin. Salin kembali dari riwayat."],
  ] as const)("a retried dictation whose %s", async (_name, failures, pasteStatus, status, message) => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    f.bridge.autoPaste.mockRejectedValueOnce(failures[0]);
    if (failures[1]) f.bridge.copyText.mockRejectedValueOnce(failures[1]);
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.bridge.copyText).toHaveBeenCalledWith("Halo dunia.");
    expect(f.state.history[0]).toMatchObject({ pasteStatus });
    expect(f.store.get()).toMatchObject({ status, errorMessage: message });
  });

  it("with auto-paste off a retried dictation is neither pasted nor copied, like a first one", async () => {
    const f = dictationFixture({ settings: { autoPaste: false } });
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.bridge.autoPaste).not.toHaveBeenCalled();
    expect(f.bridge.copyText).not.toHaveBeenCalled();
    expect(f.state.history[0]).toMatchObject({ pasteStatus: "disabled" });
  });

  it("cancel while the service works ends the wait at once and keeps the recording for a retry", async () => {
    const f = dictationFixture({ settings: { appLanguage: "en" } });
    let signal: AbortSignal | null = null;
    f.respond.mockImplementationOnce((_audio, _settings, options) => {
      signal = options.signal;
      return new Promise(() => {});
    });
    await f.record();
    const finishBegan = Date.now();
    f.controller.dispatchRecordingAction("stop");
    await f.settle();
    expect(f.status()).toBe("processing");
    f.controller.dispatchRecordingAction("cancel");
    expect(signal!.aborted).toBe(true);
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Dictation cancelled", retryUntil: finishBegan + 600_000, retryAt: Date.now() });
    expect(f.log.at(-1)).toBe("stop");
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests.map((request) => request.options.requestId)).toEqual(["req-1", "req-1"]);
    expect(f.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(f.store.get()).toMatchObject({ status: "idle", retryUntil: 0 });
  });

  it("cancel once the text is in the history keeps nothing and changes nothing", async () => {
    const f = dictationFixture();
    f.bridge.autoPaste.mockImplementationOnce(() => new Promise(() => {}));
    await f.record();
    f.controller.dispatchRecordingAction("stop");
    await f.settle();
    expect(f.state.history).toHaveLength(1);
    const before = { ...f.store.get() };
    f.controller.dispatchRecordingAction("cancel");
    expect(f.store.get()).toEqual(before);
  });

  it("a start while a recovery is pending shows the pending message without a sound", async () => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    const tones = f.log.length;
    f.controller.dispatchRecordingAction("toggle");
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Coba ulang atau buang rekaman tertunda sebelum membuat rekaman baru." });
    expect(f.log).toHaveLength(tones);
    expect(f.store.get().retryUntil).toBeGreaterThan(0);
    f.controller.dispatchRecordingAction("discard");
    expect(f.store.get()).toMatchObject({ status: "idle", retryUntil: 0 });
  });

  it.each([
    ["400", serviceError(400, false), 0],
    ["a recorder failure", new Error("Rekaman terlalu singkat. Coba bicara sedikit lebih lama."), 0],
  ])("keeps nothing after %s", async (_name, failure) => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(failure);
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: (failure as Error).message, retryUntil: 0 });
    expect(f.deps.signOut).not.toHaveBeenCalled();
  });

  it("signs the user out on a 401 and keeps nothing", async () => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(serviceError(401, false, 0, "Sesi login sudah berakhir. Silakan masuk kembali."));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.deps.signOut).toHaveBeenCalledTimes(1);
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Sesi login sudah berakhir. Silakan masuk kembali.", retryUntil: 0 });
  });

  it("expires: the retry then clears the recovery, and a shown error says so", async () => {
    const f = dictationFixture();
    const uninstall = f.controller.install();
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Waktu pemulihan habis. Silakan rekam ulang.", retryUntil: 0 });
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests).toHaveLength(1);
    uninstall();
  });

  it("a retry by another user than the owner clears the recovery and sends nothing", async () => {
    const f = dictationFixture();
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    f.state.userId = "u2";
    f.controller.dispatchRecordingAction("retry");
    await f.settle();
    expect(f.requests).toHaveLength(1);
    expect(f.store.get().retryUntil).toBe(0);
  });
});

describe("resets and concurrency", () => {
  it("the account-reset marker of another window stops the recording and drops the recovery", async () => {
    const f = dictationFixture();
    const uninstall = f.controller.install();
    f.respond.mockRejectedValueOnce(serviceError(503, true));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    f.controller.dispatchRecordingAction("discard");
    f.respond.mockImplementationOnce(() => new Promise(() => {}));
    await f.record();
    expect(f.status()).toBe("recording");
    window.dispatchEvent(new StorageEvent("storage", { key: "zelvon:v2:resetting:someone-else", newValue: "1" }));
    expect(f.status()).toBe("recording");
    window.dispatchEvent(new StorageEvent("storage", { key: "zelvon:v2:resetting:u1", newValue: String(Date.now()) }));
    expect(f.store.get()).toMatchObject({ status: "idle", retryUntil: 0 });
    expect(f.recorder().cancelled).toBe(true);
    uninstall();
  });

  it("a reset during the request aborts it and drops its late answer", async () => {
    const f = dictationFixture();
    let answer: (value: ReturnType<typeof reply>) => void = () => {};
    f.respond.mockImplementationOnce((_a, _s, o) => new Promise((resolve) => (answer = () => resolve(reply(o.requestId)))));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    expect(f.status()).toBe("processing");
    f.controller.resetDictation();
    expect(f.requests[0].options.signal.aborted).toBe(true);
    answer(reply("req-1"));
    await f.settle();
    expect(f.state.history).toEqual([]);
    expect(f.status()).toBe("idle");
    expect(f.bridge.autoPaste).not.toHaveBeenCalled();
  });

  it("a change of user during the request drops the result silently", async () => {
    const f = dictationFixture();
    let answer: () => void = () => {};
    f.respond.mockImplementationOnce((_a, _s, o) => new Promise((resolve) => (answer = () => resolve(reply(o.requestId)))));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    f.state.userId = "u2";
    answer();
    await f.settle();
    expect(f.state.history).toEqual([]);
    expect(f.log).toEqual(["start", "stop"]);
  });

  it("an error shown over a running recording ends it without a sound, so a new start opens one microphone", async () => {
    const f = dictationFixture();
    await f.record();
    f.controller.showError("Shortcut F9 tidak dapat didaftarkan: dipakai");
    expect(f.store.get()).toMatchObject({ status: "error", errorMessage: "Shortcut F9 tidak dapat didaftarkan: dipakai", durationSec: 0 });
    expect(f.recorders[0].cancelled).toBe(true);
    expect(f.log).toEqual(["start"]);
    await vi.advanceTimersByTimeAsync(400_000);
    expect(f.requests).toHaveLength(0);
    await f.record();
    expect(f.status()).toBe("recording");
    expect(f.recorders.filter((recorder) => !recorder.cancelled)).toHaveLength(1);
  });

  it("a second finish while one runs is refused", async () => {
    const f = dictationFixture();
    f.respond.mockImplementation(() => new Promise(() => {}));
    await f.record();
    void f.controller.finishDictation();
    void f.controller.finishDictation();
    await f.settle();
    expect(f.requests).toHaveLength(1);
  });

  it("leaving the page aborts the request and forgets the recovery", async () => {
    const f = dictationFixture();
    const uninstall = f.controller.install();
    f.respond.mockImplementation(() => new Promise(() => {}));
    await f.record();
    f.controller.dispatchRecordingAction("toggle");
    await f.settle();
    window.dispatchEvent(new Event("pagehide"));
    expect(f.requests[0].options.signal.aborted).toBe(true);
    expect(f.controller.pendingRecovery).toBeNull();
    uninstall();
  });
});

describe("helpers", () => {
  it.each([
    [Object.assign(new Error("x"), { name: "NotAllowedError" }), "en", "Microphone permission denied. Allow microphone access for Zelvon in Windows Settings."],
    [{ name: "NotFoundError", message: "" }, "en", "Microphone not found. Connect an audio input device and try again."],
    [new Error("Server returned HTTP 500."), "en", "Server returned HTTP 500."],
    ["plain text", "id", "plain text"],
    [new Error(""), "id", "Dikte gagal diproses. Silakan coba lagi."],
    [null, undefined, "Dikte gagal diproses. Silakan coba lagi."],
    [42, "en", "Dictation processing failed. Please try again."],
  ])("dictationErrorMessage(%j, %s)", (error, language, text) => {
    expect(dictationErrorMessage(error, language)).toBe(text);
  });

  it("nextPaint resolves after the next frame, or after 80 ms without one", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    let done = false;
    void nextPaint().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(79);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);

    done = false;
    void nextPaint().then(() => (done = true));
    frames.at(-1)!(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(true);
    vi.unstubAllGlobals();
  });

  it("detectTargetApp respects context awareness and never fails", async () => {
    const settings = { ...defaultSettings } as Settings;
    const describe = vi.fn(async () => ({ exeName: "chrome.exe", title: "Inbox - Gmail - Google Chrome" }));
    expect(await detectTargetApp({ ...settings, contextAwareness: false }, 1, true, describe)).toBeNull();
    expect(await detectTargetApp(settings, 1, true, describe)).toMatchObject({ appId: "zelvon" });
    expect(describe).not.toHaveBeenCalled();
    expect(await detectTargetApp(settings, 5, false, describe)).toMatchObject({ appId: "gmail" });
    expect(describe).toHaveBeenCalledWith(5);
    expect(await detectTargetApp(settings, 5, false, async () => null)).toBeNull();
    expect(await detectTargetApp(settings, 5, false, async () => Promise.reject(new Error("gone")))).toBeNull();
  });

  it("buildHistoryItem keeps the stored key order and rounds the duration half up", () => {
    const item = buildHistoryItem(reply("r", { audioDurationSec: 2.0005, audioStorage: "r2" }), { ...defaultSettings, autoPaste: false } as Settings, null, 5);
    expect(Object.keys(item)).toEqual(["id", "detectedLanguage", "timestamp", "rawText", "cleanText", "durationMs", "wordCount", "hasAudio", "audioStorage", "cleanupStatus", "pasteStatus"]);
    expect(item).toMatchObject({ durationMs: 2001, hasAudio: true, audioStorage: "r2", pasteStatus: "disabled" });
  });

  it("settingsSnapshot copies the vocabulary and makes the language fields consistent", () => {
    const live = { ...defaultSettings, vocabulary: ["a"], selectedLanguage: "xx-invalid" } as Settings;
    const snapshot = settingsSnapshot(live);
    snapshot.vocabulary.push("b");
    expect(live.vocabulary).toEqual(["a"]);
    expect(snapshot.selectedLanguage).not.toBe("xx-invalid");
  });

  describe("vocabularySnapshot", () => {
    const entry = (item: object) => JSON.stringify({ item, version: "v", pending: false, deleted: false });
    it("reads the collection once migrated, oldest first, and the legacy list before", () => {
      localStorage.setItem(userStorageKey("u1", "vocabulary:item:b"), entry({ id: "b", word: "Beta", createdAt: 2 }));
      localStorage.setItem(userStorageKey("u1", "vocabulary:item:a"), entry({ id: "a", word: "Alpha", createdAt: 1 }));
      localStorage.setItem(userStorageKey("u1", "snippets:item:s"), entry({ id: "s", trigger: "brb", content: "be right back" }));
      expect(vocabularySnapshot("u1", ["Legacy", "legacy"])).toMatchObject({ vocabulary: ["Legacy"], snippets: [{ id: "s" }] });
      localStorage.setItem(userStorageKey("u1", "vocabulary:migrated"), "true");
      expect(vocabularySnapshot("u1", ["Legacy"]).vocabulary).toEqual(["Alpha", "Beta"]);
    });

    it("throws on a malformed stored entry", () => {
      localStorage.setItem(userStorageKey("u1", "snippets:item:x"), "{not json");
      expect(() => vocabularySnapshot("u1", [])).toThrow("Invalid local data");
    });
  });
});
