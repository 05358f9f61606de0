// The screens' handle on a collection of the signed-in user and the background synchronisation
// of vocabulary and snippets (the components the collection screens share: collection-ui).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CollectionStore, markSynced, noteQuietTurn, sameValue, migrateVocabulary, snippetsAdapter, syncedAtKey, syncedLately, vocabularyAdapter, type RemoteAdapter } from "./collections";
import { collectionChangedEvent, emitPageEvent } from "./desktop-state";
import { hostedBackend } from "./hosted-backend";
import { SettingsStore } from "./settings";
import { confirmLocalWrite, useStorageHealth } from "./storage-health";
import { withWebLock } from "./web-locks";

export type SaveState = "local" | "syncing" | "pending" | "synced" | "error" | "storage-error";

export const collectionSyncDelayMs = 800;
export const collectionSyncIntervalMs = 30_000;
/** Storage events of one burst (another window's synchronisation) are read as one change. */
export const foreignChangeGatherMs = 50;



/** What the hook needs of the hosted backend (tests give their own). */
export interface CollectionAccount {
  getCurrentUser(): { id: string } | null;
  onAuthChange(listener: (user: { id: string } | null) => void): () => void;
}

export interface CollectionHandle<T> {
  items: T[];
  saveState: SaveState;
  refresh: () => Promise<void>;
  userId: string | null;
  put: (item: T) => boolean;
  /**
   * Writes what `change` makes of the item as it is stored at this moment, so that fields
   * changed meanwhile by another page are kept; nothing when the item is gone or deleted.
   * Answers whether it was written.
   */
  update: (id: string, change: (stored: T) => T) => boolean;
  remove: (id: string) => boolean;
}

/**
 * `next`, keeping the items of `prev` that it holds unchanged, and `prev` itself when nothing
 * changed: a list read again after a change elsewhere renders only what changed.
 */
export function keepUnchanged<T extends { id: string }>(prev: T[], next: T[]): T[] {
  const before = new Map(prev.map((item) => [item.id, item]));
  let same = prev.length === next.length;
  const kept = next.map((item, i) => {
    const old = before.get(item.id);
    if (old !== undefined && sameValue(old, item)) {
      if (prev[i] !== old) same = false;
      return old;
    }
    same = false;
    return item;
  });
  return same ? prev : kept;
}

function safeList<T extends { id: string }>(store: CollectionStore<T> | null): T[] {
  if (!store) return [];
  try {
    return store.list();
  } catch {
    return [];
  }
}

export function useCollection<T extends { id: string }>(
  name: string,
  adapter: RemoteAdapter<T>,
  enabled: boolean,
  account: CollectionAccount = hostedBackend,
): CollectionHandle<T> {
  const [userId, setUserId] = useState<string | null>(() => account.getCurrentUser()?.id ?? null);
  useEffect(() => account.onAuthChange((user) => setUserId(user?.id ?? null)), [account]);

  const store = useMemo(() => (userId ? new CollectionStore<T>(userId, name) : null), [userId, name]);
  const [items, setItems] = useState<T[]>(() => safeList(store));
  const [saveState, setShownState] = useState<SaveState>("local");
  // Set only when it changes: even an equal state can render the hook's screen once more.
  const shownState = useRef<SaveState>("local");
  const setSaveState = useCallback((state: SaveState) => {
    if (shownState.current === state) return;
    shownState.current = state;
    setShownState(state);
  }, []);

  const mounted = useRef(true);
  const running = useRef(false);
  const failedWrite = useRef(false);
  const enabledRef = useRef(enabled);
  const adapterRef = useRef(adapter);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  enabledRef.current = enabled;
  adapterRef.current = adapter;

  const scheduleRef = useRef<() => void>(() => {});
  const showList = useCallback((list: T[]) => setItems((prev) => keepUnchanged(prev, list)), []);
  const mayContinue = useCallback(
    () => mounted.current && store !== null && account.getCurrentUser()?.id === store.userId && !SettingsStore.isResetting(store.userId),
    [account, store],
  );

  // `due`: the interval's turn, which passes when another window synchronised lately. Asked
  // under the lock, so that a window that waited for another's run sees it. What is pending
  // has its own turn (a write or a foreign change starts one), so the pass does not read the
  // collection to look for it. The interval's turn shows no "syncing": mostly it only asks
  // whether anything changed, and the screens would render twice for nothing.
  const run = useCallback(async (due: boolean) => {
    if (!store || !mayContinue() || !enabledRef.current || running.current || failedWrite.current) return;
    running.current = true;
    const stamp = syncedAtKey(store.userId, name);
    if (!due) setSaveState("syncing");
    try {
      let passed = false;
      let read = false;
      await withWebLock(store.prefix, async () => {
        if (due && syncedLately(stamp, collectionSyncIntervalMs)) {
          passed = true;
          return;
        }
        markSynced(stamp);
        read = await store.sync(adapterRef.current, () => mayContinue() && enabledRef.current);
      });
      if (passed || !mayContinue()) return;
      markSynced(stamp);
      noteQuietTurn(stamp, !read);
      const pending = store.pending();
      setSaveState(!enabledRef.current ? "local" : pending ? "pending" : "synced");
      if (!read) {
        // Nothing was read or pushed, so nothing changed: no list to read again, nothing to
        // tell. A write made meanwhile is still to go.
        if (pending && enabledRef.current) scheduleRef.current();
        return;
      }
      showList(store.list());
      emitPageEvent(collectionChangedEvent, store.prefix);
    } catch (error) {
      // The next try comes with the next interval, however quiet the cloud was.
      noteQuietTurn(stamp, false);
      if (mayContinue()) {
        console.warn(`[Collections] ${store.prefix} sync failed:`, error);
        setSaveState("error");
      }
    } finally {
      running.current = false;
    }
  }, [store, mayContinue, name, showList]);

  const refresh = useCallback(() => run(false), [run]);
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  const runRef = useRef(run);
  runRef.current = run;

  const schedule = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      void refreshRef.current();
    }, collectionSyncDelayMs);
  }, []);
  scheduleRef.current = schedule;

  // A new user (or collection) starts from its own stored items.
  useEffect(() => {
    mounted.current = true;
    failedWrite.current = false;
    setItems(safeList(store));
    setSaveState("local");
    if (!store) return undefined;

    // The first change is read at once; the rest of its burst (another window's synchronisation
    // writing many entries) is read once when the burst is over.
    let gathering: ReturnType<typeof setTimeout> | null = null;
    let changedMeanwhile = false;
    const endGathering = () => {
      gathering = null;
      if (changedMeanwhile) {
        changedMeanwhile = false;
        readForeignChange();
        gathering = setTimeout(endGathering, foreignChangeGatherMs);
      }
    };
    const readForeignChange = () => {
      if (!mayContinue()) return;
      try {
        showList(store.list());
        // After a failed write of this page, "saved on this device" would not be true.
        if (store.pending() && !failedWrite.current) {
          setSaveState(enabledRef.current ? "pending" : "local");
          schedule();
        }
      } catch {
        setSaveState("storage-error");
      }
    };
    const foreignChange = () => {
      if (gathering !== null) {
        changedMeanwhile = true;
        return;
      }
      readForeignChange();
      gathering = setTimeout(endGathering, foreignChangeGatherMs);
    };
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key.startsWith(store.prefix)) foreignChange();
    };
    const onChanged = (event: Event) => {
      if ((event as CustomEvent).detail === store.prefix) foreignChange();
    };
    const onTrigger = () => void refreshRef.current();
    // The interval is the collection's, not each window's: a window that finds the collection
    // synchronised within it by another window leaves its turn.
    const onInterval = () => void runRef.current(true);
    window.addEventListener("storage", onStorage);
    window.addEventListener(collectionChangedEvent, onChanged);
    window.addEventListener("online", onTrigger);
    window.addEventListener("focus", onTrigger);
    const interval = setInterval(onInterval, collectionSyncIntervalMs);
    return () => {
      mounted.current = false;
      window.removeEventListener("storage", onStorage);
      window.removeEventListener(collectionChangedEvent, onChanged);
      window.removeEventListener("online", onTrigger);
      window.removeEventListener("focus", onTrigger);
      clearInterval(interval);
      if (gathering !== null) clearTimeout(gathering);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [store, mayContinue, schedule, name, showList]);

  // At mount and each time synchronisation is switched on; switched off reads "local".
  useEffect(() => {
    if (!store) return;
    if (enabled) void refreshRef.current();
    else setSaveState("local");
  }, [store, enabled]);

  const write = useCallback(
    (change: (s: CollectionStore<T>) => void): boolean => {
      if (!store || !mayContinue()) return false;
      try {
        change(store);
      } catch (error) {
        console.warn(`[Collections] ${store.prefix} local write failed:`, error);
        failedWrite.current = true;
        setSaveState("storage-error");
        return false;
      }
      failedWrite.current = false;
      try {
        showList(store.list());
      } catch {
        setSaveState("storage-error");
        return true;
      }
      setSaveState(enabledRef.current ? "pending" : "local");
      emitPageEvent(collectionChangedEvent, store.prefix);
      schedule();
      confirmLocalWrite();
      return true;
    },
    [store, mayContinue, schedule, showList],
  );

  const put = useCallback((item: T) => write((s) => s.put(item)), [write]);
  const remove = useCallback((id: string) => write((s) => s.remove(id)), [write]);
  const update = useCallback(
    (id: string, change: (stored: T) => T) => {
      let entry: ReturnType<CollectionStore<T>["read"]> = null;
      try {
        entry = store?.read(id) ?? null;
      } catch {
        entry = null;
      }
      if (!entry || entry.deleted) return false;
      const stored = entry.item;
      return write((s) => s.put(change(stored)));
    },
    [store, write],
  );

  // A write the page made may still not be on the disk: the shell's check says so.
  const storageProblem = useStorageHealth().problem;
  return { items, saveState: storageProblem ? "storage-error" : saveState, refresh, userId: store?.userId ?? null, put, update, remove };
}

export interface CollectionSyncProps {
  userId: string;
  /** The settings' old term list, copied into the collection once. */
  vocabulary: unknown;
  snippetsCloudSync: boolean;
}

/** Keeps vocabulary and snippets synchronised in the background; renders nothing. */
export function CollectionSync({ userId, vocabulary, snippetsCloudSync }: CollectionSyncProps) {
  useCollection("snippets", snippetsAdapter, snippetsCloudSync);
  const words = useCollection("vocabulary", vocabularyAdapter, true);
  const vocabularyRef = useRef(vocabulary);
  vocabularyRef.current = vocabulary;
  const refreshWords = useRef(words.refresh);
  refreshWords.current = words.refresh;
  useEffect(() => {
    migrateVocabulary(userId, vocabularyRef.current)
      .then(() => refreshWords.current())
      .catch(() => {});
  }, [userId]);
  return null;
}
