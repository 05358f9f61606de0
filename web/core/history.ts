// The dictation history: the history collection (the outbox towards the backend's history
// table), and the root's history operations: commit, synchronisation with its triggers,
// delete one, clear all, and the reactions to cloud data cleared in this page.
import { audioCache, type AudioStorage } from "./audio-storage";
import { CollectionStore, fullReadIntervalMs, markSynced, noteQuietTurn, syncedAtKey, syncedLately, type RemoteAdapter } from "./collections";
import { cloudAudioClearedEvent, cloudHistoryClearedEvent, type DesktopStateMessage } from "./desktop-state";
import { hostedBackend, sessionChanged, type HistoryItem, type HostedBackend } from "./hosted-backend";
import { messagesForLanguage } from "./messages";
import { SettingsStore, type Settings } from "./settings";
import { userStorageKey } from "./storage-keys";
import { withWebLock } from "./web-locks";
import { isBusyStatus } from "./recording-state";
import { cleanReplyText } from "./clean-text";

export type { HistoryItem };

export interface HistoryRecord {
  id: string;
  createdAt: number;
  value: HistoryItem;
}

export const visibleHistoryLimit = 100;
export const historySyncDebounceMs = 350;
export const historySyncIntervalMs = 30_000;
export const stopDictationFirst = "Hentikan dikte dahulu. / Stop dictation first.";
export const localPersistenceFailed = "Hasil tetap tersedia untuk sesi ini, tetapi riwayat lokal gagal disimpan ke perangkat.";

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The range of times a date can hold; a timestamp beyond it cannot be shown or counted.
const latestDateMs = 8.64e15;

/**
 * Whether a stored value can be read as a history entry: an id, a time a date can hold, and
 * both texts. Every screen and statistic relies on these four.
 */
export function isReadableHistoryItem(value: unknown): value is HistoryItem {
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const item = value as Partial<Record<keyof HistoryItem, unknown>>;
  return (
    typeof item.id === "string" &&
    item.id !== "" &&
    typeof item.timestamp === "number" &&
    Number.isFinite(item.timestamp) &&
    Math.abs(item.timestamp) <= latestDateMs &&
    typeof item.rawText === "string" &&
    typeof item.cleanText === "string"
  );
}

/**
 * The entries of a stored list that can be read, their texts clean as a new dictation's are
 * (entries stored before replies were cleaned may hold lone surrogates and control characters);
 * the others are left out. The stored rows stay as they are.
 */
export function readableHistory(list: readonly unknown[]): HistoryItem[] {
  const readable = list.filter(isReadableHistoryItem);
  if (readable.length < list.length) console.warn(`[History] Left out ${list.length - readable.length} stored entries that cannot be read`);
  return readable.map((item) => {
    const rawText = cleanReplyText(item.rawText);
    const cleanText = cleanReplyText(item.cleanText);
    return rawText === item.rawText && cleanText === item.cleanText ? item : { ...item, rawText, cleanText };
  });
}

export function toHistoryRecord(item: HistoryItem): HistoryRecord {
  return { id: item.id, createdAt: item.timestamp, value: item };
}

export function makeHistoryAdapter(
  backend: Pick<HostedBackend, "fetchDictationHistory" | "syncHistoryItem" | "deleteHistoryItem"> & Partial<Pick<HostedBackend, "tableMark">>,
): RemoteAdapter<HistoryRecord> {
  const adapter: RemoteAdapter<HistoryRecord> = {
    fetch: async (userId) => (await backend.fetchDictationHistory(userId)).map(toHistoryRecord),
    put: (userId, record) => backend.syncHistoryItem(userId, record.value),
    remove: (userId, id) => backend.deleteHistoryItem(userId, id),
  };
  if (backend.tableMark) {
    adapter.mark = (userId) => (backend.tableMark as HostedBackend["tableMark"]).call(backend, userId, "dictation_history", "created_at");
    // A row changed after its creation (its flag) moves no mark.
    adapter.fullReadEveryMs = fullReadIntervalMs;
  }
  return adapter;
}

export const historyAdapter = makeHistoryAdapter(hostedBackend);

export function historyCollection(userId: string): CollectionStore<HistoryRecord> {
  return new CollectionStore<HistoryRecord>(userId, "history");
}

const migratedKey = (userId: string) => userStorageKey(userId, "history:migrated");
const legacyIdKey = (userId: string, legacy: string) => userStorageKey(userId, `history:legacy-id:${encodeURIComponent(legacy)}`);

/** Copies the visible history into the collection once per user (again when forced). */
export function queueHistoryForSync(userId: string, list: readonly HistoryItem[], force = false): void {
  const storage = window.localStorage;
  const marked = storage.getItem(migratedKey(userId)) !== null;
  if (marked && !force) return;
  const store = historyCollection(userId);
  const known = new Set(store.entries().map((e) => e.item.id));
  for (const item of list) {
    if (!item || typeof item.id !== "string" || item.id === "" || typeof item.rawText !== "string" || typeof item.cleanText !== "string") continue;
    const legacy = !uuidPattern.test(item.id);
    const id = legacy ? (storage.getItem(legacyIdKey(userId, item.id)) ?? crypto.randomUUID()) : item.id;
    if (known.has(id)) continue;
    known.add(id);
    if (legacy) {
      storage.setItem(legacyIdKey(userId, item.id), id);
      const copy: HistoryItem = { ...item, id, hasAudio: false };
      delete copy.audioStorage;
      putHistoryItem(userId, copy);
    } else {
      putHistoryItem(userId, item);
    }
  }
  if (!marked) storage.setItem(migratedKey(userId), "true");
}

export function putHistoryItem(userId: string, item: HistoryItem): void {
  historyCollection(userId).put(toHistoryRecord(item));
}

export function removeHistoryItem(userId: string, item: HistoryItem): void {
  const store = historyCollection(userId);
  if (!store.read(item.id)) store.put(toHistoryRecord(item));
  store.remove(item.id);
}

export function listHistory(userId: string): HistoryItem[] {
  return readableHistory(historyCollection(userId).list().map((record) => record.value))
    .sort((a, b) => b.timestamp - a.timestamp || b.id.localeCompare(a.id))
    .slice(0, visibleHistoryLimit);
}

export function withHistoryLock<T>(userId: string, work: () => Promise<T>): Promise<T> {
  return withWebLock(historyCollection(userId).prefix, work);
}

const clearedBeforeKey = (userId: string) => userStorageKey(userId, "history:cleared-before");

/**
 * "Clear all history" holds for what other devices push later: an entry recorded before the
 * clear that reaches the cloud afterwards is removed from it at this device's next
 * synchronisation (and so from the other devices at theirs) instead of being taken.
 */
export function withClearRule(userId: string, adapter: RemoteAdapter<HistoryRecord>): RemoteAdapter<HistoryRecord> {
  const cutoff = Number(window.localStorage.getItem(clearedBeforeKey(userId)) ?? NaN);
  if (!Number.isFinite(cutoff)) return adapter;
  return {
    ...adapter,
    fetch: async (owner) => {
      const taken: HistoryRecord[] = [];
      for (const record of await adapter.fetch(owner)) {
        if (!(record.createdAt < cutoff)) {
          taken.push(record);
          continue;
        }
        const answer = await adapter.remove(owner, record.id);
        if (answer === false || answer === null) throw new Error("Cloud write failed");
      }
      return taken;
    },
  };
}

/** The visible history after a synchronisation, or null when it read nothing (nothing changed). */
export async function syncHistory(userId: string, valid: () => boolean, adapter: RemoteAdapter<HistoryRecord> = historyAdapter): Promise<HistoryItem[] | null> {
  return withHistoryLock(userId, async () => {
    const read = await historyCollection(userId).sync(withClearRule(userId, adapter), valid);
    return read ? listHistory(userId) : null;
  });
}

export function clearHistoryCollection(userId: string): void {
  const storage = window.localStorage;
  const prefix = historyCollection(userId).prefix;
  for (let i = storage.length - 1; i >= 0; i -= 1) {
    const key = storage.key(i);
    if (key !== null && key.startsWith(prefix)) storage.removeItem(key);
  }
  storage.setItem(migratedKey(userId), "true");
}

/**
 * Empties the user's history on the device. Entries named in `keep` stay, in the collection
 * and as the stored list, which then holds them alone.
 */
export function clearLocalHistory(userId: string, keep: readonly HistoryItem[] = []): void {
  if (keep.length === 0) {
    clearHistoryCollection(userId);
    SettingsStore.clearHistory(userId);
    return;
  }
  const kept = new Set(keep.map((item) => historyCollection(userId).prefix + item.id));
  const storage = window.localStorage;
  const prefix = historyCollection(userId).prefix;
  for (let i = storage.length - 1; i >= 0; i -= 1) {
    const key = storage.key(i);
    if (key !== null && key.startsWith(prefix) && !kept.has(key)) storage.removeItem(key);
  }
  storage.setItem(migratedKey(userId), "true");
  SettingsStore.saveHistory(userId, keep);
}

/**
 * Deletes an entry's cached recording. Nothing is ever stored in that cache, so a cache that
 * cannot be opened or an entry that cannot be deleted is written to the console, never a
 * reason to refuse what the user asked for.
 */
export async function deleteCachedAudio(audio: { deleteAudio(id: string): Promise<unknown> }, id: string): Promise<void> {
  try {
    await audio.deleteAudio(id);
  } catch (error) {
    console.error("[History] Could not clear cached audio:", id, error);
  }
}


/** What the history operations read from and write to the page root. */
export interface HistoryHost {
  userId(): string | null;
  /** True once the signed-in user's settings are loaded into the root. */
  settingsLoaded(): boolean;
  settings(): Settings;
  history(): HistoryItem[];
  setHistory(list: HistoryItem[]): void;
  status(): string;
  /** The window role; failures of a delete are shown in the recording window "main". */
  role(): string | null;
  setErrorMessage(update: (current: string) => string): void;
  setStatus?(status: "error"): void;
  postDesktopState(message: DesktopStateMessage<HistoryItem>): void;
  /** Deletes the cloud copy of an entry's recording. */
  deleteCloudAudio(settings: Settings, id: string): Promise<unknown>;
  /** How the dictation words a failure for the user. */
  dictationErrorMessage?(error: unknown, settings: Settings): string;
}

export interface HistoryDeps {
  backend: Pick<HostedBackend, "deleteAllCloudHistory" | "getCurrentUser">;
  adapter: RemoteAdapter<HistoryRecord>;
  audio: Pick<AudioStorage, "deleteAudio" | "stopCurrentAudio">;
}

function pendingTexts(): string[] {
  return [messagesForLanguage("id"), messagesForLanguage("en")].map((t) => String(t.ui_app_history_cloud_sync_pending));
}

export class HistoryController {
  historyGeneration = 0;
  private inFlight = false;
  private repeat = false;
  private debounce: ReturnType<typeof setTimeout> | null = null;
  private readonly deps: HistoryDeps;

  constructor(
    private readonly host: HistoryHost,
    deps: Partial<HistoryDeps> = {},
  ) {
    this.deps = { backend: hostedBackend, adapter: historyAdapter, audio: audioCache, ...deps };
  }

  private pendingText(): string {
    return String(messagesForLanguage(this.host.settings().appLanguage).ui_app_history_cloud_sync_pending);
  }

  /** The sync notice, unless another message (a dictation's error) is shown: that one stays. */
  private showPending(): void {
    const text = this.pendingText();
    const pending = pendingTexts();
    this.host.setErrorMessage((current) => (current === "" || pending.includes(current) ? text : current));
  }

  private post(userId: string, list: HistoryItem[]): void {
    this.host.postDesktopState({ type: "history", userId, value: list });
  }

  /** Called by the root whenever it changes the visible history itself. */
  bumpGeneration(): void {
    this.historyGeneration += 1;
  }

  commitHistory(list: readonly HistoryItem[]): void {
    const userId = this.host.userId();
    if (!userId || SettingsStore.isResetting(userId)) return;
    const before = new Map(this.host.history().map((item) => [item.id, JSON.stringify(item)]));
    const next = list.slice(0, visibleHistoryLimit);
    this.historyGeneration += 1;
    this.host.setHistory(next);
    const mode = this.host.settings().localDataStorage;
    if (mode !== "session_only") {
      try {
        SettingsStore.saveHistory(userId, next);
      } catch (error) {
        console.error("[History] Local persistence failed:", error);
        this.host.setErrorMessage(() => localPersistenceFailed);
      }
    }
    if (mode === "cloud_sync") {
      try {
        for (const item of next) if (before.get(item.id) !== JSON.stringify(item)) putHistoryItem(userId, item);
        this.scheduleHistorySync();
      } catch (error) {
        console.error("[History] Cloud outbox failed:", error);
        this.showPending();
      }
    }
    this.post(userId, next);
  }

  scheduleHistorySync(): void {
    if (this.debounce !== null) clearTimeout(this.debounce);
    this.debounce = setTimeout(() => {
      this.debounce = null;
      void this.syncHistoryNow();
    }, historySyncDebounceMs);
  }

  async syncHistoryNow(): Promise<void> {
    const userId = this.host.userId();
    if (!userId || this.host.settings().localDataStorage !== "cloud_sync" || SettingsStore.isResetting(userId)) return;
    if (this.inFlight) {
      this.repeat = true;
      return;
    }
    this.inFlight = true;
    const generation = this.historyGeneration;
    const valid = () =>
      this.host.userId() === userId && this.host.settings().localDataStorage === "cloud_sync" && !SettingsStore.isResetting(userId);
    try {
      queueHistoryForSync(userId, this.host.history());
      // The other windows' interval turns pass while this one runs.
      markSynced(syncedAtKey(userId, "history"));
      const synced = await syncHistory(userId, valid, this.deps.adapter);
      if (!valid()) return;
      markSynced(syncedAtKey(userId, "history"));
      noteQuietTurn(syncedAtKey(userId, "history"), synced === null);
      // Nothing read: the cloud is as this device last had it, and so is the list.
      const answered = synced ?? this.host.history();
      if (this.historyGeneration !== generation) {
        this.repeat = true;
        return;
      }
      const changed = synced !== null && JSON.stringify(answered) !== JSON.stringify(this.host.history());
      if (changed) this.host.setHistory(answered);
      try {
        if (synced !== null) SettingsStore.saveHistory(userId, answered);
      } catch (error) {
        console.error("[History] Local cloud-history cache could not be updated:", error);
      }
      if (changed) this.post(userId, answered);
      const pending = pendingTexts();
      this.host.setErrorMessage((current) => (pending.includes(current) ? "" : current));
    } catch (error) {
      console.error("[History] Cloud sync failed:", error);
      noteQuietTurn(syncedAtKey(userId, "history"), false);
      if (valid()) this.showPending();
    } finally {
      this.inFlight = false;
      if (this.repeat) {
        this.repeat = false;
        setTimeout(() => void this.syncHistoryNow(), 0);
      }
    }
  }

  async deleteHistoryEntry(id: string): Promise<boolean> {
    const userId = this.host.userId();
    if (!userId || isBusyStatus(this.host.status())) throw new Error(stopDictationFirst);
    const entry = this.host.history().find((item) => item.id === id);
    if (!entry) return false;
    try {
      this.historyGeneration += 1;
      const settings = this.host.settings();
      if (entry.audioStorage === "r2") await this.host.deleteCloudAudio(settings, entry.id);
      await deleteCachedAudio(this.deps.audio, entry.id);
      if (this.host.userId() !== userId) return false;
      const mode = this.host.settings().localDataStorage;
      if (mode === "cloud_sync") removeHistoryItem(userId, entry);
      const next = this.host.history().filter((item) => item.id !== id);
      if (mode !== "session_only") SettingsStore.saveHistory(userId, next);
      this.host.setHistory(next);
      this.post(userId, next);
      if (mode === "cloud_sync") this.scheduleHistorySync();
      return true;
    } catch (error) {
      if (this.host.role() === "main") {
        const text = this.host.dictationErrorMessage?.(error, this.host.settings()) ?? (error instanceof Error ? error.message : String(error));
        this.host.setErrorMessage(() => text);
        this.host.setStatus?.("error");
      }
      return false;
    }
  }

  async clearAllHistory(): Promise<void> {
    const userId = this.host.userId();
    if (!userId || isBusyStatus(this.host.status())) throw new Error(stopDictationFirst);
    this.historyGeneration += 1;
    const ids = new Set<string>([
      ...this.host.history().map((item) => item.id),
      ...SettingsStore.loadHistory<HistoryItem>(userId).map((item) => item?.id).filter((v): v is string => typeof v === "string"),
    ]);
    this.deps.audio.stopCurrentAudio();
    if (this.host.userId() !== userId) throw new Error(sessionChanged);
    let kept: HistoryItem[] = [];
    const clearedAt = Date.now();
    if (this.host.settings().localDataStorage === "cloud_sync") {
      // What the clear is about: the entries known now, the collection's included.
      const known = new Set([...ids, ...historyCollection(userId).entries().map((entry) => entry.item.id)]);
      await withHistoryLock(userId, async () => {
        await this.deps.backend.deleteAllCloudHistory(userId);
        if (this.host.userId() !== userId) throw new Error(sessionChanged);
        // A dictation committed while the cloud was being emptied has not been sent yet: it
        // stays, and its synchronisation sends it.
        kept = this.committedSince(userId, known);
        clearLocalHistory(userId, kept);
        // What another device recorded before now and pushes later goes too; what was kept stays.
        const cutoff = Math.min(clearedAt, ...kept.map((item) => item.timestamp));
        window.localStorage.setItem(clearedBeforeKey(userId), String(cutoff));
      });
    } else {
      SettingsStore.clearHistory(userId);
    }
    this.host.setHistory(kept);
    this.post(userId, kept);
    if (kept.length > 0) this.scheduleHistorySync();
    for (const id of ids) await deleteCachedAudio(this.deps.audio, id);
  }

  /** The entries of this page and of the device that are not among the known ids, newest first. */
  private committedSince(userId: string, known: ReadonlySet<string>): HistoryItem[] {
    const found = new Map<string, HistoryItem>();
    const candidates = [...this.host.history(), ...readableHistory(SettingsStore.loadHistory(userId)), ...listHistory(userId)];
    for (const item of candidates) if (!known.has(item.id) && !found.has(item.id)) found.set(item.id, item);
    return [...found.values()].sort((a, b) => b.timestamp - a.timestamp).slice(0, visibleHistoryLimit);
  }

  onCloudAudioCleared(userId: unknown): void {
    if (userId !== this.host.userId()) return;
    this.deps.audio.stopCurrentAudio();
    this.commitHistory(
      this.host.history().map((item) => {
        if (item.audioStorage !== "r2") return item;
        const copy: HistoryItem = { ...item, hasAudio: false };
        delete copy.audioStorage;
        return copy;
      }),
    );
  }

  onCloudHistoryCleared(userId: unknown): void {
    const current = this.host.userId();
    if (!current || userId !== current || this.host.settings().localDataStorage !== "cloud_sync") return;
    this.historyGeneration += 1;
    this.host.setHistory([]);
    SettingsStore.clearHistory(current);
    this.post(current, []);
  }

  /**
   * The synchronisation triggers (focus, reconnection, every 30 s, while a user with loaded
   * settings keeps the history in the cloud) and the cleared-data listeners of this page.
   */
  install(): () => void {
    const trigger = () => {
      if (this.host.userId() && this.host.settingsLoaded() && this.host.settings().localDataStorage === "cloud_sync") void this.syncHistoryNow();
    };
    const onAudio = (event: Event) => this.onCloudAudioCleared((event as CustomEvent<{ userId?: string }>).detail?.userId);
    const onHistory = (event: Event) => this.onCloudHistoryCleared((event as CustomEvent<{ userId?: string }>).detail?.userId);
    window.addEventListener("online", trigger);
    window.addEventListener("focus", trigger);
    window.addEventListener(cloudAudioClearedEvent, onAudio);
    window.addEventListener(cloudHistoryClearedEvent, onHistory);
    // The interval is the history's, not each window's: one that synchronised lately has had the turn.
    const onInterval = () => {
      const userId = this.host.userId();
      if (userId && !syncedLately(syncedAtKey(userId, "history"), historySyncIntervalMs)) trigger();
    };
    const interval = setInterval(onInterval, historySyncIntervalMs);
    return () => {
      window.removeEventListener("online", trigger);
      window.removeEventListener("focus", trigger);
      window.removeEventListener(cloudAudioClearedEvent, onAudio);
      window.removeEventListener(cloudHistoryClearedEvent, onHistory);
      clearInterval(interval);
      if (this.debounce !== null) clearTimeout(this.debounce);
      this.debounce = null;
    };
  }
}
