// The page root's data duties in one hook: the desktop-state channel, the history operations
// with their synchronisation triggers, and the settings apply. The root gives it its state and
// setters; the hook keeps live copies so that asynchronous steps always see the latest values.
import { startTransition, useEffect, useMemo, useRef } from "react";
import { openDesktopStateChannel, type DesktopStateMessage } from "../core/desktop-state";
import { HistoryController, queueHistoryForSync, readableHistory, type HistoryItem } from "../core/history";
import { messagesForLanguage } from "../core/messages";
import type { Settings } from "../core/settings";
import { createSettingsApply } from "../core/settings-apply";

export interface RootDataInput {
  role: string | null;
  userId: string | null;
  /** The signed-in user's settings are loaded into the root. */
  settingsLoaded: boolean;
  settings: Settings;
  history: readonly HistoryItem[];
  status: string;
  /** The recording status as the controller holds it now, newer than the last render's. */
  currentStatus?(): string;
  setSettings(next: Settings): void;
  setHistory(next: HistoryItem[]): void;
  setErrorMessage(update: (current: string) => string): void;
  setStatusError?(): void;
  /** Deletes the cloud copy of an entry's recording (the dictation-service client). */
  deleteCloudAudio?(settings: Settings, id: string): Promise<unknown>;
  dictationErrorMessage?(error: unknown, settings: Settings): string;
}

export function useRootData(input: RootDataInput) {
  const props = useRef(input);
  props.current = input;
  const live = useRef({ userId: input.userId, settings: input.settings, history: input.history as HistoryItem[] });
  // A render carries the root's state; a newer value set by the hook itself is not undone by it.
  const rendered = useRef({ settings: input.settings, history: input.history });
  if (rendered.current.settings !== input.settings) live.current.settings = input.settings;
  if (rendered.current.history !== input.history) live.current.history = input.history as HistoryItem[];
  rendered.current = { settings: input.settings, history: input.history };
  live.current.userId = input.userId;

  const channel = useRef<ReturnType<typeof openDesktopStateChannel<HistoryItem>> | null>(null);
  const post = (message: DesktopStateMessage<HistoryItem>) => channel.current?.post(message);

  const setSettings = (next: Settings) => {
    live.current.settings = next;
    props.current.setSettings(next);
  };
  const setHistory = (next: HistoryItem[]) => {
    live.current.history = next;
    props.current.setHistory(next);
  };

  const history = useMemo(
    () =>
      new HistoryController({
        userId: () => live.current.userId,
        settingsLoaded: () => props.current.settingsLoaded,
        settings: () => live.current.settings,
        history: () => live.current.history,
        setHistory,
        status: () => props.current.currentStatus?.() ?? props.current.status,
        role: () => props.current.role,
        setErrorMessage: (update) => props.current.setErrorMessage(update),
        setStatus: () => props.current.setStatusError?.(),
        postDesktopState: post,
        deleteCloudAudio: async (settings, id) => {
          const remove = props.current.deleteCloudAudio;
          if (!remove) throw new Error("Cloud recordings are unavailable");
          return remove(settings, id);
        },
        dictationErrorMessage: (error, settings) =>
          props.current.dictationErrorMessage?.(error, settings) ?? (error instanceof Error ? error.message : String(error)),
      }),
    // The host reads everything through refs: one controller for the root's life.
    [],
  );

  const applySettings = useMemo(
    () =>
      createSettingsApply({
        userId: () => live.current.userId,
        settings: () => live.current.settings,
        history: () => live.current.history,
        status: () => props.current.currentStatus?.() ?? props.current.status,
        setSettings,
        postDesktopState: post,
        scheduleHistorySync: () => history.scheduleHistorySync(),
      }),
    [history],
  );

  useEffect(() => {
    channel.current = openDesktopStateChannel<HistoryItem>({
      currentUserId: () => live.current.userId,
      // Adopted as they come: the sender has saved them and run their side effects.
      onSettings: (value) => setSettings(value),
      onHistory: (received) => {
        const value = Array.isArray(received) ? readableHistory(received) : [];
        if (JSON.stringify(value) === JSON.stringify(live.current.history)) return;
        history.bumpGeneration();
        live.current.history = value;
        // Rendered at low priority and in slices: another window's list (100 entries in the
        // feed) must not hold the thread that the recording window's page shares.
        startTransition(() => props.current.setHistory(value));
      },
    });
    const uninstall = history.install();
    return () => {
      uninstall();
      channel.current?.close();
      channel.current = null;
    };
  }, [history]);

  // The screens take these as properties: the same functions for the root's life, so that a
  // screen kept from re-rendering (the feed) stays so.
  return useMemo(() => ({
    applySettings,
    commitHistory: (list: readonly HistoryItem[]) => history.commitHistory(list),
    /** The visible history and settings as the root's operations last set them. */
    currentHistory: (): readonly HistoryItem[] => live.current.history,
    currentSettings: (): Settings => live.current.settings,
    deleteHistoryEntry: (id: string) => history.deleteHistoryEntry(id),
    clearAllHistory: () => history.clearAllHistory(),
    scheduleHistorySync: () => history.scheduleHistorySync(),
    syncHistoryNow: () => history.syncHistoryNow(),
    postDesktopState: post,
    /**
     * The account switch has loaded a user's settings and visible history: a local change of
     * the history for any running synchronisation, then, in cloud mode, the visible history is
     * queued once and synchronised at once.
     */
    accountLoaded(userId: string | null, settings: Settings, visible: readonly HistoryItem[]) {
      history.bumpGeneration();
      live.current = { userId, settings, history: visible as HistoryItem[] };
      if (!userId || settings.localDataStorage !== "cloud_sync") return;
      try {
        queueHistoryForSync(userId, visible);
      } catch (error) {
        console.error("[History] Could not queue local history:", error);
        const text = String(messagesForLanguage(settings.appLanguage).ui_app_history_cloud_sync_pending);
        props.current.setErrorMessage(() => text);
      }
      void history.syncHistoryNow();
    },
  }), [applySettings, history]);
}
