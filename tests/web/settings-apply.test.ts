import { describe, expect, it, vi } from "vitest";
import type { DesktopStateMessage } from "../../web/core/desktop-state";
import { historyCollection, type HistoryItem } from "../../web/core/history";
import { SettingsStore, defaultSettings, type Settings } from "../../web/core/settings";
import { applyTexts, createSettingsApply, type SettingsApplyDeps } from "../../web/core/settings-apply";

const userId = "apply-user";

function setup(initial: Partial<Settings> = {}, deps: Partial<SettingsApplyDeps> = {}) {
  const state = {
    userId: userId as string | null,
    settings: { ...defaultSettings, email: "me@example.com", ...initial } as Settings,
    history: [] as HistoryItem[],
    status: "idle",
    posted: [] as DesktopStateMessage<HistoryItem>[],
    scheduled: 0,
    shell: { shortcut: (initial.hotkey as string) ?? defaultSettings.hotkey, autostart: initial.startOnBoot === true },
  };
  const calls: string[] = [];
  const full: SettingsApplyDeps = {
    applyShortcut: vi.fn(async (text: string) => {
      calls.push(`shortcut ${text}`);
      state.shell.shortcut = text;
    }),
    setAutostart: vi.fn(async (on: boolean) => {
      calls.push(`autostart ${on}`);
      state.shell.autostart = on;
    }),
    deleteAudio: vi.fn(async () => {}),
    syncHistory: vi.fn(async () => []),
    markReturning: vi.fn(),
    ...deps,
  };
  const apply = createSettingsApply(
    {
      userId: () => state.userId,
      settings: () => state.settings,
      history: () => state.history,
      status: () => state.status,
      setSettings: (next) => {
        state.settings = next;
      },
      postDesktopState: (m) => state.posted.push(m),
      scheduleHistorySync: () => {
        state.scheduled += 1;
      },
    },
    full,
  );
  return { state, apply, deps: full, calls };
}

const stored = () => SettingsStore.load(userId, defaultSettings);
const item = (n: number): HistoryItem => ({ id: crypto.randomUUID(), timestamp: n, rawText: "r", cleanText: "c", durationMs: 1, wordCount: 1, hasAudio: false });

describe("settings apply", () => {
  it("normalises, saves, adopts and posts the record; the shell hears only real changes", async () => {
    const { state, apply, deps } = setup();
    await apply({ ...state.settings, hotkey: "Shift+CommandOrControl+D", vocabulary: Array.from({ length: 60 }, (_, i) => `t${i}`), email: "changed@example.com", formattingMode: "fancy" as "auto" });
    expect(deps.applyShortcut).not.toHaveBeenCalled();
    expect(state.settings.hotkey).toBe("CommandOrControl+Shift+D");
    expect(state.settings.vocabulary.length).toBe(50);
    expect(state.settings.email).toBe("me@example.com");
    expect(state.settings.formattingMode).toBe("auto");
    expect(stored().vocabulary.length).toBe(50);
    expect(state.posted).toEqual([{ type: "settings", userId, value: state.settings }]);
    expect(state.scheduled).toBe(1);
  });

  it("refuses what cannot be applied, changing nothing", async () => {
    const cases: Array<[string, Partial<Settings>, Partial<Settings>, string]> = [
      ["a lower-case key letter", {}, { hotkey: "CommandOrControl+Shift+d" }, "ui_shortcut"],
      ["another microphone while processing", { status: "processing" } as never, { selectedAudioDeviceId: "mic-2" }, applyTexts.id.ui_app_stop_dictation_before_changing_shortcut_mode_or],
      ["another mode while recording", { status: "recording" } as never, { dictationMode: "push_to_talk" }, applyTexts.id.ui_app_stop_dictation_before_changing_shortcut_mode_or],
    ];
    for (const [what, root, change, message] of cases) {
      const { state, apply, deps } = setup();
      state.status = (root as { status?: string }).status ?? "idle";
      const before = state.settings;
      const failure = await apply({ ...state.settings, ...change }).then(() => null, (e: Error) => e.message);
      expect(failure, what).not.toBeNull();
      if (message !== "ui_shortcut") expect(failure, what).toBe(message);
      expect(state.settings, what).toBe(before);
      expect(deps.applyShortcut, what).not.toHaveBeenCalled();
    }
    // The same shortcut while recording is allowed.
    const { state, apply } = setup();
    state.status = "recording";
    await apply({ ...state.settings, soundEffects: false });
    expect(state.settings.soundEffects).toBe(false);
    const signedOut = setup({ appLanguage: "en" });
    signedOut.state.userId = null;
    await expect(signedOut.apply(signedOut.state.settings)).rejects.toThrow(applyTexts.en.ui_app_user_session_not_available);
  });

  it("a failed storage write puts the shortcut and autostart back and keeps the stored record", async () => {
    const { state, apply, calls } = setup();
    SettingsStore.save(userId, state.settings);
    SettingsStore.setResetting(userId, true);
    await expect(apply({ ...state.settings, hotkey: "F9", startOnBoot: true })).rejects.toThrow("Data reset in progress");
    SettingsStore.setResetting(userId, false);
    expect(calls).toEqual(["shortcut F9", "autostart true", "shortcut CommandOrControl+Shift+D", "autostart false"]);
    expect(state.shell).toEqual({ shortcut: "CommandOrControl+Shift+D", autostart: false });
    expect(stored().hotkey).toBe("CommandOrControl+Shift+D");
    expect(state.settings.hotkey).toBe("CommandOrControl+Shift+D");
    expect(state.posted).toEqual([]);
  });

  it("a refused shortcut ends the apply before anything changes", async () => {
    const { state, apply, deps } = setup({}, { applyShortcut: vi.fn(async () => Promise.reject(new Error("Pintasan F9 sedang dipakai aplikasi lain"))) });
    await expect(apply({ ...state.settings, hotkey: "F9", startOnBoot: true })).rejects.toThrow("sedang dipakai");
    expect(deps.setAutostart).not.toHaveBeenCalled();
  });

  it("cloud_sync to session_only synchronises first and fails, changing nothing, when that fails", async () => {
    const failing = setup({}, { syncHistory: vi.fn(async () => Promise.reject(new Error("Failed to fetch"))) });
    failing.state.history = [item(1)];
    SettingsStore.saveHistory(userId, failing.state.history);
    await expect(failing.apply({ ...failing.state.settings, localDataStorage: "session_only", hotkey: "F8" })).rejects.toThrow("Failed to fetch");
    expect(failing.state.settings.localDataStorage).toBe("cloud_sync");
    expect(failing.state.shell.shortcut).toBe("CommandOrControl+Shift+D");
    expect(SettingsStore.loadHistory(userId).length).toBe(1);

    const working = setup();
    working.state.history = [item(2), item(1)];
    SettingsStore.saveHistory(userId, working.state.history);
    await working.apply({ ...working.state.settings, localDataStorage: "session_only" });
    expect(working.deps.syncHistory).toHaveBeenCalledTimes(1);
    expect(working.deps.deleteAudio).toHaveBeenCalledTimes(2);
    expect(SettingsStore.loadHistory(userId)).toEqual([]);
    expect(working.state.history.length).toBe(2);
  });

  it("store_locally to session_only does not synchronise; session_only to cloud_sync stores and queues", async () => {
    const { state, apply, deps } = setup({ localDataStorage: "store_locally" });
    state.history = [item(1)];
    await apply({ ...state.settings, localDataStorage: "session_only" });
    expect(deps.syncHistory).not.toHaveBeenCalled();
    expect(deps.deleteAudio).toHaveBeenCalledTimes(1);
    await apply({ ...state.settings, localDataStorage: "cloud_sync" });
    expect(SettingsStore.loadHistory(userId)).toEqual(state.history);
    expect(historyCollection(userId).list().map((r) => r.id)).toEqual([state.history[0].id]);
  });

  it("two applies started together run one after the other, neither change lost", async () => {
    let release: () => void = () => {};
    const slowShell = vi.fn(() => new Promise<void>((r) => (release = r)));
    const { state, apply, deps } = setup({}, { setAutostart: slowShell });
    const base = state.settings;
    const first = apply({ ...base, startOnBoot: true });
    const second = apply({ ...base, soundEffects: false });
    await new Promise((r) => setTimeout(r, 10));
    // The second waits for the first, which waits for the shell.
    expect(state.settings.soundEffects).toBe(true);
    release();
    await Promise.all([first, second]);
    expect(state.settings.startOnBoot).toBe(true);
    expect(state.settings.soundEffects).toBe(false);
    expect(stored()).toMatchObject({ startOnBoot: true, soundEffects: false });
    expect(deps.setAutostart).toHaveBeenCalledTimes(1);
    expect(state.posted.map((m) => (m.value as Settings).startOnBoot)).toEqual([true, true]);
  });
});
