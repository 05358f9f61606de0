import { describe, expect, it, vi } from "vitest";
import type { DesktopStateMessage } from "../../web/core/desktop-state";
import { AudioStorage } from "../../web/core/audio-storage";
import { historyCollection, type HistoryItem } from "../../web/core/history";
import { SettingsStore, defaultSettings, type Settings } from "../../web/core/settings";
import { messagesForLanguage } from "../../web/core/messages";
import { createSettingsApply, type SettingsApplyDeps } from "../../web/core/settings-apply";

const applyTexts = { id: messagesForLanguage("id"), en: messagesForLanguage("en") };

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

  it("switches to session_only although the recordings cache cannot open", async () => {
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const cache = new AudioStorage();
    const { state, apply } = setup({ localDataStorage: "store_locally" }, { deleteAudio: (id) => cache.deleteAudio(id) });
    state.history = [item(1), item(2)];
    SettingsStore.saveHistory(userId, state.history);
    await apply({ ...state.settings, localDataStorage: "session_only" });
    expect(state.settings.localDataStorage).toBe("session_only");
    expect(stored().localDataStorage).toBe("session_only");
    expect(SettingsStore.loadHistory(userId)).toEqual([]);
    expect(errors).toHaveBeenCalledWith("[History] Could not clear cached audio:", state.history[0].id, expect.anything());
    open.mockRestore();
    errors.mockRestore();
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

  describe("across a change of user", () => {
    const otherUser = "apply-other";
    /** A wait the test ends: the user changes to another one while the apply waits there. */
    function gate() {
      let open: () => void = () => {};
      const opened = new Promise<void>((resolve) => (open = resolve));
      let reached: () => void = () => {};
      const waiting = new Promise<void>((resolve) => (reached = resolve));
      return { wait: async () => (reached(), opened), open, waiting };
    }
    const other = { ...defaultSettings, email: "b@example.com", soundEffects: true, hotkey: "F10" } as Settings;
    const otherHistory = [item(9)];

    it.each([
      ["the new shortcut", "applyShortcut", { hotkey: "F9" }, {}],
      ["the autostart switch", "setAutostart", { startOnBoot: true }, {}],
      ["the history synchronisation", "syncHistory", { localDataStorage: "session_only" }, {}],
      ["the deletion of the recordings", "deleteAudio", { localDataStorage: "session_only" }, { localDataStorage: "store_locally" }],
    ] as const)("a change of user while waiting for %s stops the apply with Session changed", async (_what, wait, change, initial) => {
      const g = gate();
      const { state, apply, deps, calls } = setup(initial as Partial<Settings>, { [wait]: vi.fn(async () => g.wait()) });
      state.history = [item(1), item(2)];
      SettingsStore.save(userId, state.settings);
      SettingsStore.saveHistory(userId, state.history);
      SettingsStore.save(otherUser, other);
      const storedBefore = stored();
      const running = apply({ ...state.settings, ...change, soundEffects: false }).then(() => null, (e: Error) => e.message);
      await g.waiting;
      calls.length = 0;
      state.userId = otherUser;
      state.settings = other;
      state.history = otherHistory;
      g.open();

      expect(await running).toBe("Session changed");
      // The other user's page and records are untouched, and nothing is written under the
      // first user from the other's page.
      expect(state.settings).toBe(other);
      expect(state.posted).toEqual([]);
      expect(SettingsStore.load(otherUser, defaultSettings)).toMatchObject({ hotkey: "F10", email: "b@example.com" });
      expect(SettingsStore.loadHistory(otherUser)).toEqual([]);
      expect(stored()).toEqual(storedBefore);
      expect((SettingsStore.loadHistory(userId) as HistoryItem[]).map((h) => h.id)).not.toContain(otherHistory[0].id);
      if (wait !== "deleteAudio") expect(SettingsStore.loadHistory(userId)).toHaveLength(2);
      expect(deps.deleteAudio).not.toHaveBeenCalledWith(otherHistory[0].id);
      // The shell's shortcut now belongs to the other user; the autostart entry is put back.
      expect(calls.filter((c) => c.startsWith("shortcut"))).toEqual([]);
      if (wait === "setAutostart") expect(state.shell.autostart).toBe(false);
    });

    it("a change of user while the rollback puts the shortcut back writes nothing of the next user's under the first", async () => {
      const g = gate();
      const applyShortcut = vi.fn().mockResolvedValueOnce(undefined).mockImplementationOnce(async () => g.wait());
      const { state, apply } = setup({}, { applyShortcut });
      state.history = [item(1)];
      const mine = state.history[0].id;
      SettingsStore.saveHistory(userId, state.history);
      SettingsStore.setResetting(userId, true);
      const running = apply({ ...state.settings, hotkey: "F9" }).then(() => null, (e: Error) => e.message);
      await g.waiting;
      SettingsStore.setResetting(userId, false);
      state.userId = otherUser;
      state.history = otherHistory;
      g.open();
      expect(await running).toBe("Data reset in progress");
      expect((SettingsStore.loadHistory(userId) as HistoryItem[]).map((h) => h.id)).toEqual([mine]);
    });

    it("a queued apply of one user is never laid over the next user's settings", async () => {
      let release: () => void = () => {};
      const slowShell = vi.fn().mockImplementationOnce(() => new Promise<void>((r) => (release = r))).mockResolvedValue(undefined);
      const { state, apply } = setup({}, { setAutostart: slowShell });
      SettingsStore.save(otherUser, other);
      const first = apply({ ...state.settings, startOnBoot: true }).then(() => null, (e: Error) => e.message);
      const queued = apply({ ...state.settings, vocabulary: ["only for A"] }).then(() => null, (e: Error) => e.message);
      await vi.waitFor(() => expect(slowShell).toHaveBeenCalled());
      state.userId = otherUser;
      state.settings = other;
      release();
      expect(await first).toBe("Session changed");
      expect(await queued).toBe("Session changed");
      expect(state.settings).toBe(other);
      expect(SettingsStore.load(otherUser, defaultSettings).vocabulary).toEqual([]);
      expect(state.posted).toEqual([]);
    });

    it("an apply asked for while nobody is signed in fails with the session text, even once someone is", async () => {
      const { state, apply } = setup({ appLanguage: "en" });
      state.userId = null;
      const asked = apply({ ...state.settings, soundEffects: false });
      state.userId = userId;
      await expect(asked).rejects.toThrow(applyTexts.en.ui_app_user_session_not_available);
      expect(state.settings.soundEffects).toBe(true);
    });
  });
});
