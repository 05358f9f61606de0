import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ShortcutEventPayload, Unsubscribe } from "../../../web/core/native-bridge";
import { RecordingStore, type RecordingAction } from "../../../web/core/recording-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import {
  StateBroadcaster,
  adoptSubscription,
  installEscapeCancel,
  mirroredRecordingState,
  shortcutAction,
  useRecordingRelay,
  type RecordingRelayInput,
  type RelayBridge,
} from "../../../web/dictation/recording-relay";

describe("shortcutAction", () => {
  const hotkey = "CommandOrControl+Shift+D";
  it.each([
    ["toggle", "Pressed", hotkey, "toggle"],
    ["toggle", "Released", hotkey, null],
    ["push_to_talk", "Pressed", hotkey, "start"],
    ["push_to_talk", "Released", hotkey, "stop"],
    ["", "Pressed", hotkey, "toggle"],
    ["toggle", "Pressed", "F9", null],
    ["push_to_talk", "Pressed", "commandorcontrol+shift+d", null],
  ])("mode %j, %s of %s gives %s", (mode, state, shortcut, action) => {
    expect(shortcutAction({ shortcut, state: state as ShortcutEventPayload["state"] }, { hotkey, dictationMode: mode as Settings["dictationMode"] })).toBe(action);
  });
});

describe("mirroredRecordingState", () => {
  it("ignores another user's state and any state while signed out", () => {
    expect(mirroredRecordingState("u1", { userId: "u2", status: "recording" })).toBeNull();
    expect(mirroredRecordingState(null, { userId: "u1", status: "recording" })).toBeNull();
  });

  it("copies every field with defaults for missing ones", () => {
    expect(mirroredRecordingState("u1", { userId: "u1", status: "recording", volume: 0.3, scratchpadTarget: 1, scratchpadDictation: { id: "h", text: "t" } })).toEqual({
      status: "recording",
      volume: 0.3,
      durationSec: 0,
      lastCleanText: "",
      errorMessage: "",
      cancelUndoUntil: 0,
      retryUntil: 0,
      retryAt: 0,
      scratchpadTarget: false,
      scratchpadDictation: { id: "h", text: "t" },
    });
    expect(mirroredRecordingState("u1", { userId: "u1", status: "dancing" })?.status).toBe("idle");
  });
});

describe("adoptSubscription", () => {
  it("ends a subscription confirmed after it was torn down", async () => {
    let confirm: (unsubscribe: Unsubscribe) => void = () => {};
    const unsubscribe = vi.fn();
    const end = adoptSubscription(new Promise((resolve) => (confirm = resolve)));
    end();
    confirm(unsubscribe);
    await Promise.resolve();
    await Promise.resolve();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("ends a confirmed subscription when torn down", async () => {
    const unsubscribe = vi.fn();
    const end = adoptSubscription(Promise.resolve(unsubscribe));
    await Promise.resolve();
    expect(unsubscribe).not.toHaveBeenCalled();
    end();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });
});

describe("installEscapeCancel", () => {
  it.each([
    ["recording", false, true],
    ["requesting_permission", false, true],
    ["processing", false, true],
    ["idle", false, false],
    ["recording", true, false],
  ])("while %s (repeat %s) cancels: %s", (status, repeat, cancels) => {
    const dispatch = vi.fn();
    const later = vi.fn();
    const remove = installEscapeCancel(() => status, dispatch);
    document.body.addEventListener("keydown", later);
    const event = new KeyboardEvent("keydown", { key: "Escape", repeat, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(dispatch.mock.calls).toEqual(cancels ? [["cancel"]] : []);
    expect(event.defaultPrevented).toBe(cancels);
    expect(later).toHaveBeenCalledTimes(cancels ? 0 : 1);
    document.body.removeEventListener("keydown", later);
    remove();
  });
});

describe("StateBroadcaster", () => {
  it("sends at once, then once per step of changes, with the user's id", async () => {
    const store = new RecordingStore();
    const sent: unknown[] = [];
    const stop = new StateBroadcaster({ broadcastRecordingState: async (state) => void sent.push(state) }, store, "u1").start();
    store.set({ status: "recording" });
    store.set({ volume: 0.5 });
    await Promise.resolve();
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual({
      userId: "u1",
      status: "recording",
      volume: 0.5,
      durationSec: 0,
      lastCleanText: "",
      scratchpadTarget: false,
      scratchpadDictation: null,
      errorMessage: "",
      cancelUndoUntil: 0,
      retryUntil: 0,
      retryAt: 0,
    });
    stop();
    store.set({ volume: 0.1 });
    await Promise.resolve();
    expect(sent).toHaveLength(2);
  });

  it("swallows a failed broadcast", async () => {
    const store = new RecordingStore();
    const stop = new StateBroadcaster({ broadcastRecordingState: () => Promise.reject(new Error("no shell")) }, store, "u1").start();
    store.set({ status: "error" });
    await Promise.resolve();
    stop();
  });
});

function fakeBridge() {
  const listeners = {
    shortcut: new Set<(payload: ShortcutEventPayload) => void>(),
    command: new Set<(action: RecordingAction) => void>(),
    state: new Set<(state: unknown) => void>(),
  };
  const subscribe =
    <T,>(set: Set<T>) =>
    async (listener: T): Promise<Unsubscribe> => {
      set.add(listener);
      return () => set.delete(listener);
    };
  const bridge = {
    applyShortcut: vi.fn(async (shortcut: string) => shortcut),
    onShortcutEvent: subscribe(listeners.shortcut),
    onRecordingCommand: subscribe(listeners.command),
    onRecordingState: subscribe(listeners.state) as RelayBridge["onRecordingState"],
    broadcastRecordingState: vi.fn(async (_state: unknown) => {}),
  };
  return { bridge, listeners };
}

function renderRelay(overrides: Partial<RecordingRelayInput>) {
  const { bridge, listeners } = fakeBridge();
  const store = new RecordingStore();
  const dispatch = vi.fn();
  // The signed-in recording window with loaded settings; `overrides` change the first render only.
  const initial: RecordingRelayInput = {
    role: overrides.role ?? "main",
    user: { id: "u1" },
    settings: { ...defaultSettings, onboardingCompleted: true } as Settings,
    settingsLoaded: true,
    store,
    dispatch,
    bridge,
  };
  const view = renderHook((props: RecordingRelayInput) => useRecordingRelay(props), { initialProps: { ...initial, ...overrides } });
  const flush = () => act(async () => {});
  return { ...view, bridge, listeners, store, dispatch, initial, flush };
}

describe("useRecordingRelay", () => {
  it("the recording window dispatches shortcut events and commands, and re-registers on a hotkey change", async () => {
    const r = renderRelay({});
    await r.flush();
    expect(r.bridge.applyShortcut).toHaveBeenCalledWith("CommandOrControl+Shift+D");
    for (const listener of r.listeners.shortcut) listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" });
    for (const listener of r.listeners.command) listener("undo");
    for (const listener of r.listeners.command) listener("explode" as RecordingAction);
    expect(r.dispatch.mock.calls).toEqual([["toggle"], ["undo"]]);
    expect(r.listeners.state.size).toBe(0);

    r.rerender({ ...r.initial, settings: { ...r.initial.settings, hotkey: "F9", dictationMode: "push_to_talk" } });
    await r.flush();
    expect(r.bridge.applyShortcut).toHaveBeenLastCalledWith("F9");
    for (const listener of r.listeners.shortcut) listener({ shortcut: "F9", state: "Released" });
    expect(r.dispatch).toHaveBeenLastCalledWith("stop");
  });

  it("listens for the shortcut only while signed in with the onboarding completed, commands always", async () => {
    const r = renderRelay({ user: null, settingsLoaded: false });
    await r.flush();
    expect(r.listeners.shortcut.size).toBe(0);
    expect(r.listeners.command.size).toBe(1);
    expect(r.bridge.applyShortcut).not.toHaveBeenCalled();
    r.rerender({ ...r.initial, settings: { ...r.initial.settings, onboardingCompleted: false } });
    await r.flush();
    expect(r.listeners.shortcut.size).toBe(0);
    r.rerender({ ...r.initial, user: null, settingsLoaded: false });
    await r.flush();
    expect(r.listeners.shortcut.size).toBe(0);
    r.rerender(r.initial);
    await r.flush();
    expect(r.listeners.shortcut.size).toBe(1);
    r.unmount();
    expect(r.listeners.shortcut.size + r.listeners.command.size).toBe(0);
  });

  it("a refused shortcut puts the recording window in the error state", async () => {
    const r = renderRelay({ settingsLoaded: false });
    r.bridge.applyShortcut.mockRejectedValueOnce("Pintasan F9 sedang dipakai aplikasi lain");
    r.rerender({ ...r.initial, settings: { ...r.initial.settings, hotkey: "F9", appLanguage: "en" } });
    await r.flush();
    expect(r.store.get()).toMatchObject({ status: "error", errorMessage: "Could not register shortcut F9: Pintasan F9 sedang dipakai aplikasi lain" });
  });

  it("broadcasts from the recording window once the user's settings are loaded", async () => {
    const r = renderRelay({ settingsLoaded: false });
    await r.flush();
    expect(r.bridge.broadcastRecordingState).not.toHaveBeenCalled();
    r.rerender(r.initial);
    await r.flush();
    expect(r.bridge.broadcastRecordingState).toHaveBeenCalledWith(expect.objectContaining({ userId: "u1", status: "idle" }));
    act(() => r.store.set({ status: "recording" }));
    await r.flush();
    expect(r.bridge.broadcastRecordingState).toHaveBeenLastCalledWith(expect.objectContaining({ status: "recording" }));
  });

  it("another window mirrors its user's state and registers nothing", async () => {
    const r = renderRelay({ role: "dashboard" });
    await r.flush();
    expect(r.bridge.applyShortcut).not.toHaveBeenCalled();
    expect(r.listeners.command.size + r.listeners.shortcut.size).toBe(0);
    for (const listener of r.listeners.state) listener({ userId: "u2", status: "recording" });
    expect(r.store.get().status).toBe("idle");
    for (const listener of r.listeners.state) listener({ userId: "u1", status: "recording", durationSec: 3 });
    expect(r.store.get()).toMatchObject({ status: "recording", durationSec: 3 });
    // Escape in this window asks the recording window to cancel.
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(r.dispatch).toHaveBeenCalledWith("cancel");
  });
});
