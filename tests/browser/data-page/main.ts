// A page made of the real data modules and a root reduced to their wiring, so that browser
// tests can drive three pages of one context through sign-in, settings and collection sync.
import { CollectionStore, vocabularyAdapter } from "../../../web/core/collections";
import { openDesktopStateChannel } from "../../../web/core/desktop-state";
import { hostedBackend, sessionEndedNotice, type VocabularyItem } from "../../../web/core/hosted-backend";
import { SettingsStore, defaultSettings, type Settings } from "../../../web/core/settings";
import { createSettingsApply } from "../../../web/core/settings-apply";
import { userStorageKey } from "../../../web/core/storage-keys";
import { withWebLock } from "../../../web/core/web-locks";

const state = { userId: null as string | null, settings: defaultSettings as Settings, settingsWrites: 0, syncs: [] as Array<[number, number]> };

// Counts this page's own writes of the settings key.
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key: string, value: string) {
  if (state.userId && key === userStorageKey(state.userId, "settings")) state.settingsWrites += 1;
  return setItem.call(this, key, value);
};

hostedBackend.onAuthChange((user) => {
  const id = user?.id ?? null;
  if (id === state.userId) return;
  state.userId = id;
  state.settings = id ? SettingsStore.load(id, defaultSettings) : defaultSettings;
});

const channel = openDesktopStateChannel({
  currentUserId: () => state.userId,
  onSettings: (value) => {
    state.settings = value;
  },
  onHistory: () => {},
});

const applySettings = createSettingsApply(
  {
    userId: () => state.userId,
    settings: () => state.settings,
    history: () => [],
    status: () => "idle",
    setSettings: (next) => {
      state.settings = next;
    },
    postDesktopState: (message) => channel.post(message),
    scheduleHistorySync: () => {},
  },
  { applyShortcut: async () => {}, setAutostart: async () => {}, syncHistory: async () => [], markReturning: () => {} },
);

function vocabulary() {
  if (!state.userId) throw new Error("signed out");
  return new CollectionStore<VocabularyItem>(state.userId, "vocabulary");
}

const api = {
  ready: () => hostedBackend.waitForInitialSession().then(() => true),
  userId: () => state.userId,
  settings: () => state.settings,
  settingsWrites: () => state.settingsWrites,
  signIn: (email: string, password: string) => hostedBackend.signIn(email, password).then(() => state.userId),
  signOut: () => hostedBackend.signOut(),
  apply: (change: Partial<Settings>) => applySettings({ ...state.settings, ...change }).then(() => "ok", (e: Error) => e.message),
  setResetMarker: (time: number) => localStorage.setItem(`zelvon:v2:resetting:${state.userId}`, String(time)),
  clearResetMarker: () => SettingsStore.setResetting(state.userId as string, false),
  addWord: (word: string) => {
    vocabulary().put({ id: crypto.randomUUID(), word, category: "General", createdAt: Date.now() });
  },
  words: () => vocabulary().list().map((v) => v.word).sort(),
  pending: () => vocabulary().pending(),
  /** One collection synchronisation as the screens' hook runs it: under the collection's lock. */
  sync: async () => {
    const store = vocabulary();
    const userId = state.userId;
    const mayContinue = () => hostedBackend.getCurrentUser()?.id === userId && !SettingsStore.isResetting(store.userId);
    await withWebLock(store.prefix, async () => {
      const started = Date.now();
      await store.sync(vocabularyAdapter, mayContinue);
      state.syncs.push([started, Date.now()]);
    });
    return state.syncs.at(-1);
  },
  syncs: () => state.syncs,
  /** The access token as the dictation takes it (the library refreshes it when due). */
  token: () => hostedBackend.getValidAccessToken().then((t) => (t ? "token" : null), (e: Error) => `failed: ${e.message}`),
  readWords: () => hostedBackend.fetchVocabularyItems(state.userId as string).then(() => "ok", (e: Error) => e.message),
  sessionEnded: () => sessionEndedNotice(),
};

declare global {
  interface Window {
    __data: typeof api;
  }
}
window.__data = api;
