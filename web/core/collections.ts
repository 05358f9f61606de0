// Local-first collections: every item lives in local storage under the user's namespace as an
// entry with a version and a pending mark, and is synchronised with a backend table later.
import { collectionChangedEvent, emitPageEvent } from "./desktop-state";
import { hostedBackend, type Snippet, type VocabularyItem } from "./hosted-backend";
import { normalizeTermList, textKey } from "./shortcut";
import { userStorageKey } from "./storage-keys";
import { withWebLock } from "./web-locks";

export { userStorageKey };

export const invalidLocalData = "Invalid local data";
export const accountRequired = "An account is required";

export interface CollectionEntry<T extends { id: string }> {
  item: T;
  version: string;
  pending: boolean;
  deleted: boolean;
}

export interface RemoteAdapter<T extends { id: string }> {
  fetch(userId: string): Promise<T[]>;
  /** Anything but false or null is success. */
  put(userId: string, item: T): Promise<unknown>;
  remove(userId: string, id: string): Promise<unknown>;
  /**
   * Two devices keep both edits: given these, a pending item pushed over a cloud copy that
   * changed since this device last took it first keeps that copy as an item of its own (what
   * `conflictCopy` makes of it; null when nothing of it would be lost). `fingerprint` tells
   * whether the cloud copy changed.
   */
  fingerprint?(item: T): string;
  conflictCopy?(local: T, cloud: T): T | null;
  /** What the merged collection must hold to (two devices may each add what the other has). */
  rules?: MergeRules<T>;
  /**
   * A small mark of the cloud's rows (count and newest change). While it equals the mark of
   * the last full read and nothing is pending here, a synchronisation reads no rows.
   */
  mark?(userId: string): Promise<string>;
  /**
   * The rows changed after `since` (the newest change of an earlier mark), for a table whose
   * mark is its rows' `updated_at`: once the mark moved, a device with nothing pending reads
   * these alone, and all of them only when the count says some row went.
   */
  fetchSince?(userId: string, since: string): Promise<T[]>;
  /**
   * How often the rows are read in full however quiet the mark, for a table whose mark cannot
   * see every change (a timestamp that edits do not renew); never when absent.
   */
  fullReadEveryMs?: number;
}

/** A short digest of a text (FNV-1a, with its length): what a cloud copy was, kept per item. */
export function textFingerprint(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return `${text.length}:${(hash >>> 0).toString(16)}`;
}

/**
 * For a table whose mark is its newest `updated_at`, which devices stamp with their own clocks:
 * a push stamps the item past the newest the device read, so the mark moves for the other
 * devices even when this device's clock runs behind theirs. A synchronisation with something to
 * push always reads the rows first.
 */
export function advancingUpdates<T extends { id: string; updatedAt?: number }>(adapter: RemoteAdapter<T>): RemoteAdapter<T> {
  let newest = 0;
  const newestOf = (rows: T[]) => rows.reduce((max, row) => Math.max(max, Number.isFinite(row?.updatedAt) ? (row.updatedAt as number) : 0), 0);
  const { mark, fetchSince } = adapter;
  return {
    ...adapter,
    fetch: async (userId) => {
      const rows = await adapter.fetch(userId);
      newest = Math.max(newest, newestOf(rows));
      return rows;
    },
    // A device that read only the changed rows, or none, knows the newest from the mark.
    ...(mark
      ? {
          mark: async (userId: string) => {
            const answer = await mark(userId);
            const at = Date.parse(markParts(answer).newest);
            if (Number.isFinite(at)) newest = Math.max(newest, at);
            return answer;
          },
        }
      : {}),
    ...(fetchSince
      ? {
          fetchSince: async (userId: string, since: string) => {
            const rows = await fetchSince(userId, since);
            newest = Math.max(newest, newestOf(rows));
            return rows;
          },
        }
      : {}),
    put: (userId, item) => {
      const at = Math.max(Number.isFinite(item.updatedAt) ? (item.updatedAt as number) : 0, newest + 1);
      newest = at;
      return adapter.put(userId, at === item.updatedAt ? item : { ...item, updatedAt: at });
    },
  };
}

/** A mark's parts: the row count and the newest stamp ("" for none); -1 for an unreadable count. */
export function markParts(mark: string): { count: number; newest: string } {
  const at = mark.indexOf("|");
  const count = Number(at < 0 ? NaN : mark.slice(0, at));
  return { count: Number.isInteger(count) && count >= 0 ? count : -1, newest: at < 0 ? "" : mark.slice(at + 1) };
}

/** The full-read interval of the tables whose mark is their rows' creation time. */
export const fullReadIntervalMs = 60 * 60_000;

interface CloudMark {
  mark: string;
  /** Entries on the device after that read: fewer means the device lost some since. */
  entries: number;
  at: number;
  /**
   * This device pushed after taking the mark, so the cloud may since have come back to that
   * same mark with a change in it (its row added here, then deleted elsewhere): an equal mark
   * says nothing until the rows are read again.
   */
  pushed?: boolean;
}

/** Items are unique by `key`; of two with one key the older stays; at most `limit` stay. */
export interface MergeRules<T> {
  key(item: T): string;
  createdAt(item: T): number;
  limit?: number;
}

export const maxVocabularyItems = 50;

const newVersion = () => crypto.randomUUID();

function parseEntry<T extends { id: string }>(text: string): CollectionEntry<T> {
  let entry: unknown;
  try {
    entry = JSON.parse(text);
  } catch {
    throw new Error(invalidLocalData);
  }
  const e = entry as Partial<CollectionEntry<T>> | null;
  if (!e || typeof e !== "object" || !e.item || typeof e.item.id !== "string" || e.item.id === "" || typeof e.version !== "string" || e.version === "") {
    throw new Error(invalidLocalData);
  }
  return { item: e.item, version: e.version, pending: e.pending === true, deleted: e.deleted === true };
}

/** A value that comes back from a round trip through JSON as it went in. */
const jsonScalar = (value: unknown) =>
  typeof value === "string" || typeof value === "boolean" || value === null || (typeof value === "number" && Number.isFinite(value) && !Object.is(value, -0));

/** An item of scalars only: a copy of its fields is a copy of all of it. */
function isFlat(item: object): boolean {
  const proto = Object.getPrototypeOf(item);
  return (proto === Object.prototype || proto === null) && Object.values(item).every(jsonScalar);
}

interface ParsedEntry {
  text: string;
  entry: CollectionEntry<{ id: string }>;
}

/**
 * The entries of flat items as last read or written, by key, per storage (every store of a
 * storage shares them): an entry is parsed again only when its stored text changed, which a long
 * note makes worth it. A read answers a copy, as a parse would.
 */
const parsedEntries = new WeakMap<Storage, Map<string, ParsedEntry>>();

function parsedIn(storage: Storage): Map<string, ParsedEntry> {
  let parsed = parsedEntries.get(storage);
  if (!parsed) {
    parsed = new Map();
    parsedEntries.set(storage, parsed);
  }
  return parsed;
}

/** Equal as JSON would store them: a field holding undefined counts as absent. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return Number.isNaN(a) && Number.isNaN(b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === (b as unknown[]).length && a.every((v, i) => sameValue(v, (b as unknown[])[i]));
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  const ka = Object.keys(ra).filter((k) => ra[k] !== undefined);
  const kb = Object.keys(rb).filter((k) => rb[k] !== undefined);
  return ka.length === kb.length && ka.every((k) => Object.prototype.hasOwnProperty.call(rb, k) && sameValue(ra[k], rb[k]));
}

const copyOf = <T extends { id: string }>(entry: CollectionEntry<{ id: string }>): CollectionEntry<T> => ({ ...entry, item: { ...entry.item } as T });

export class CollectionStore<T extends { id: string }> {
  readonly userId: string;
  readonly storage: Storage;
  readonly prefix: string;

  constructor(userId: string, name: string, storage: Storage = window.localStorage) {
    if (!userId) throw new Error(accountRequired);
    this.userId = userId;
    this.storage = storage;
    this.prefix = userStorageKey(userId, `${name}:item:`);
  }

  keys(): string[] {
    const keys: string[] = [];
    for (let i = 0; i < this.storage.length; i += 1) {
      const key = this.storage.key(i);
      if (key !== null && key.startsWith(this.prefix)) keys.push(key);
    }
    return keys;
  }

  /** Every entry; one malformed entry fails the whole collection, so nothing acts on a partial view. */
  entries(): CollectionEntry<T>[] {
    const keys = this.keys();
    const parsed = parsedIn(this.storage);
    const entries = keys.map((key) => this.entryOf(key, this.storage.getItem(key) ?? "", parsed));
    if (parsed.size > keys.length) {
      const present = new Set(keys);
      for (const key of parsed.keys()) if (key.startsWith(this.prefix) && !present.has(key)) parsed.delete(key);
    }
    return entries;
  }

  read(id: string): CollectionEntry<T> | null {
    const key = this.prefix + id;
    const text = this.storage.getItem(key);
    return text === null ? null : this.entryOf(key, text, parsedIn(this.storage));
  }

  private entryOf(key: string, text: string, parsed: Map<string, ParsedEntry>): CollectionEntry<T> {
    const known = parsed.get(key);
    if (known && known.text === text) return copyOf<T>(known.entry);
    const entry = parseEntry<T>(text);
    if (isFlat(entry.item)) parsed.set(key, { text, entry: copyOf(entry) });
    else parsed.delete(key);
    return entry;
  }

  list(): T[] {
    return this.entries()
      .filter((e) => !e.deleted)
      .map((e) => e.item);
  }

  pending(): boolean {
    return this.census().pending;
  }

  /** How many entries there are and whether one is pending, copying none of them. */
  census(): { count: number; pending: boolean } {
    const keys = this.keys();
    const parsed = parsedIn(this.storage);
    let pending = false;
    for (const key of keys) {
      const text = this.storage.getItem(key) ?? "";
      const known = parsed.get(key);
      if (known && known.text === text) pending ||= known.entry.pending;
      else pending ||= this.entryOf(key, text, parsed).pending;
    }
    return { count: keys.length, pending };
  }

  write(entry: CollectionEntry<T>): void {
    const key = this.prefix + entry.item.id;
    const text = JSON.stringify(entry);
    const parsed = parsedIn(this.storage);
    parsed.delete(key);
    this.storage.setItem(key, text);
    // What is read back next is this text: the entry as a parse of it would give it.
    const { id } = entry.item;
    if (typeof id === "string" && id !== "" && typeof entry.version === "string" && entry.version !== "" && isFlat(entry.item)) {
      parsed.set(key, { text, entry: { item: { ...entry.item }, version: entry.version, pending: entry.pending === true, deleted: entry.deleted === true } });
    }
  }

  put(item: T): void {
    this.write({ item, version: newVersion(), pending: true, deleted: false });
  }

  remove(id: string): void {
    const existing = this.read(id);
    if (!existing) return;
    this.write({ item: existing.item, version: newVersion(), pending: true, deleted: true });
  }

  private drop(id: string): void {
    parsedIn(this.storage).delete(this.prefix + id);
    this.storage.removeItem(this.prefix + id);
    this.storage.removeItem(this.basePrefix + id);
  }

  /** The fingerprint of the cloud copy this device last took or pushed, by item id. */
  private get basePrefix(): string {
    return this.prefix.replace(/:item:$/, ":base:");
  }

  private noteBase(adapter: RemoteAdapter<T>, item: T): void {
    if (!adapter.fingerprint) return;
    const key = this.basePrefix + item.id;
    const base = adapter.fingerprint(item);
    if (this.storage.getItem(key) !== base) this.storage.setItem(key, base);
  }

  /** The cloud's copy as a note of its own when it changed since this device last took it. */
  private conflictCopy(adapter: RemoteAdapter<T>, entry: CollectionEntry<T>, cloud: T | undefined): T | null {
    if (!cloud || !adapter.fingerprint || !adapter.conflictCopy) return null;
    const base = this.storage.getItem(this.basePrefix + entry.item.id);
    if (base === null || base === adapter.fingerprint(cloud)) return null;
    return adapter.conflictCopy(entry.item, cloud);
  }

  /**
   * After a merge: of the items that share a key, the older (then the smaller id) stays and
   * the others become tombstones, so the push removes them from the cloud too; beyond the
   * limit the newest go the same way. Every device orders alike, so all keep the same ones.
   */
  keepRules(rules: MergeRules<T>): void {
    const live = this.entries().filter((e) => !e.deleted);
    live.sort((a, b) => rules.createdAt(a.item) - rules.createdAt(b.item) || (a.item.id < b.item.id ? -1 : a.item.id > b.item.id ? 1 : 0));
    const seen = new Set<string>();
    let kept = 0;
    for (const entry of live) {
      const key = rules.key(entry.item);
      if (seen.has(key) || (rules.limit !== undefined && kept >= rules.limit)) {
        this.write({ item: entry.item, version: newVersion(), pending: true, deleted: true });
        continue;
      }
      seen.add(key);
      kept += 1;
    }
  }

  private get markKey(): string {
    return this.prefix.replace(/:item:$/, ":cloud-mark");
  }

  private lastMark(): CloudMark | null {
    try {
      const value = JSON.parse(this.storage.getItem(this.markKey) ?? "null") as CloudMark | null;
      return value && typeof value.mark === "string" && typeof value.entries === "number" && typeof value.at === "number" ? { ...value, pushed: value.pushed === true } : null;
    } catch {
      return null;
    }
  }

  /**
   * Answers whether it read rows or pushed entries (false: stopped, or the mark said nothing
   * changed and nothing was pending).
   */
  async sync(adapter: RemoteAdapter<T>, mayContinue: () => boolean): Promise<boolean> {
    if (!mayContinue()) return false;
    // Ask first whether anything changed; taken before the read, so a change made meanwhile
    // makes the next mark differ.
    let mark: string | null = null;
    // The cloud is as this device last read it: what is pending goes up without a read first.
    let cloudAsRead = false;
    if (adapter.mark) {
      mark = await adapter.mark(this.userId);
      if (!mayContinue()) return false;
      const last = this.lastMark();
      const age = Date.now() - (last?.at ?? 0);
      const now = this.census();
      const recent = adapter.fullReadEveryMs === undefined || (age >= 0 && age < adapter.fullReadEveryMs);
      const same = last !== null && !last.pushed && last.mark === mark && recent;
      if (same && last.entries === now.count && !now.pending) return false;
      // Fewer entries than after that read: some went from this device, and a read brings them back.
      cloudAsRead = same && now.count >= last.entries;
    }
    // Noted after the mark: a write made while it was asked for is pending, and stays so.
    const notedEntries = this.entries();
    const noted = new Map(notedEntries.map((e) => [e.item.id, e.version]));
    const valid = (item: T) => item && typeof item.id === "string" && item.id !== "";
    let cloud: T[] | null = cloudAsRead ? [] : null;
    const last = mark === null ? null : this.lastMark();
    if (cloud === null && adapter.fetchSince && mark !== null && last && notedEntries.every((e) => !e.pending)) {
      // Every entry here is the cloud's row as last read: the rows changed since are all that
      // is new, unless the count says that some row went (or came without a newer stamp).
      const before = markParts(last.mark);
      const after = markParts(mark);
      const recent = adapter.fullReadEveryMs === undefined || (Date.now() - last.at >= 0 && Date.now() - last.at < adapter.fullReadEveryMs);
      if (before.newest !== "" && after.count >= 0 && last.entries === notedEntries.length && recent) {
        const changed = (await adapter.fetchSince(this.userId, before.newest)).filter(valid);
        if (!mayContinue()) return false;
        if (after.count === notedEntries.length + changed.filter((item) => !noted.has(item.id)).length) cloud = changed;
      }
    }
    const partial = cloud !== null;
    if (cloud === null) {
      cloud = (await adapter.fetch(this.userId)).filter(valid);
      if (!mayContinue()) return false;
    }

    // Drop what another device deleted: clean, unchanged while the fetch ran, and gone from the cloud.
    const cloudIds = new Set(cloud.map((item) => item.id));
    for (const entry of partial ? [] : this.entries()) {
      if (!entry.pending && noted.get(entry.item.id) === entry.version && !cloudIds.has(entry.item.id)) this.drop(entry.item.id);
    }
    // Adopt the cloud's copy wherever the local one is clean and unchanged. A clean copy that
    // equals the cloud's stays as it is: rewriting it would raise a storage event in every
    // other window for nothing.
    for (const item of cloud) {
      const local = this.read(item.id);
      if (local && (local.pending || local.version !== noted.get(item.id))) continue;
      if (!local || local.deleted || !sameValue(local.item, item)) this.write({ item, version: newVersion(), pending: false, deleted: false });
      // Noted for an unchanged copy too: a device that took its notes before bases were kept
      // would otherwise never know what its next edit is pushed over.
      this.noteBase(adapter, item);
    }
    if (adapter.rules) this.keepRules(adapter.rules);
    // Push what is pending now; an entry edited during its push stays pending. What another
    // device changed meanwhile is kept first, as an item of its own that is pushed as well.
    const cloudById = new Map(cloud.map((item) => [item.id, item]));
    const afterRead = this.entries();
    const pushing = afterRead.filter((e) => e.pending);
    if (mark !== null) {
      const noted: CloudMark = { mark, entries: afterRead.length, at: Date.now(), ...(pushing.length > 0 ? { pushed: true } : {}) };
      this.storage.setItem(this.markKey, JSON.stringify(noted));
    }
    for (let i = 0; i < pushing.length; i += 1) {
      const entry = pushing[i];
      if (!mayContinue()) return true;
      const copy = this.conflictCopy(adapter, entry, cloudById.get(entry.item.id));
      if (copy) {
        this.put(copy);
        // Taken: a push that fails now makes no second copy next time.
        this.noteBase(adapter, cloudById.get(entry.item.id) as T);
        const stored = this.read(copy.id);
        if (stored) pushing.push(stored);
      }
      const answer = entry.deleted ? await adapter.remove(this.userId, entry.item.id) : await adapter.put(this.userId, entry.item);
      if (answer === false || answer === null) throw new Error("Cloud write failed");
      if (!entry.deleted) this.noteBase(adapter, entry.item);
      if (!mayContinue()) return true;
      const now = this.read(entry.item.id);
      if (!now || now.version !== entry.version) continue;
      if (entry.deleted) this.drop(entry.item.id);
      else this.write({ ...now, pending: false });
    }
    return true;
  }
}

/** When a window last finished synchronising the collection: the key every window reads. */
export const syncedAtKey = (userId: string, name: string) => userStorageKey(userId, `${name}:synced-at`);

/**
 * While the cloud stays quiet the turns come further apart, up to this many intervals: a turn
 * that read nothing doubles the gap, one that read or pushed something (or a local write, a
 * focus, a reconnection, which synchronise at once) brings it back to one interval.
 */
export const quietTurnsMaxFactor = 4;

const quietKey = (key: string) => `${key}:quiet`;

function quietFactor(key: string): number {
  try {
    const turns = Number(window.localStorage.getItem(quietKey(key)) ?? 0);
    return Number.isInteger(turns) && turns > 0 ? Math.min(quietTurnsMaxFactor, 2 ** turns) : 1;
  } catch {
    return 1;
  }
}

/** After a synchronisation: whether it found the cloud as it was and had nothing to push. */
export function noteQuietTurn(key: string, quiet: boolean): void {
  try {
    const before = window.localStorage.getItem(quietKey(key));
    const turns = Number(before ?? 0);
    const next = quiet ? Math.min(Math.log2(quietTurnsMaxFactor), (Number.isInteger(turns) && turns > 0 ? turns : 0) + 1) : 0;
    // Written only when it changes: every write is a storage event in the other windows.
    if (String(next) !== (before ?? "0")) window.localStorage.setItem(quietKey(key), String(next));
  } catch {
    // Only how soon the next turn comes depends on it.
  }
}

/** Whether a window synchronised the collection within its turn's gap, so this one's turn can pass. */
export function syncedLately(key: string, intervalMs: number, now = Date.now()): boolean {
  try {
    const at = Number(window.localStorage.getItem(key) ?? 0);
    // A little early still counts: the windows' intervals do not tick together.
    return Number.isFinite(at) && now - at >= 0 && now - at < intervalMs * quietFactor(key) * 0.9;
  } catch {
    return false;
  }
}

export function markSynced(key: string, now = Date.now()): void {
  try {
    window.localStorage.setItem(key, String(now));
  } catch {
    // Only whether another window skips its next turn depends on it.
  }
}

export const vocabularyRules: MergeRules<VocabularyItem> = {
  key: (item) => textKey(item.word),
  createdAt: (item) => item.createdAt,
  limit: maxVocabularyItems,
};

export const snippetRules: MergeRules<Snippet> = { key: (item) => textKey(item.trigger), createdAt: (item) => item.createdAt };

export const vocabularyAdapter: RemoteAdapter<VocabularyItem> = {
  fetch: (userId) => hostedBackend.fetchVocabularyItems(userId),
  put: (userId, item) => hostedBackend.upsertVocabularyItem(userId, item),
  remove: (userId, id) => hostedBackend.deleteVocabularyItem(userId, id),
  rules: vocabularyRules,
  mark: (userId) => hostedBackend.tableMark(userId, "vocabulary_items", "created_at"),
  // An edited word keeps its creation time, which is all the mark sees.
  fullReadEveryMs: fullReadIntervalMs,
};

export const snippetsAdapter: RemoteAdapter<Snippet> = advancingUpdates({
  fetch: (userId) => hostedBackend.fetchSnippets(userId),
  fetchSince: (userId, since) => hostedBackend.fetchSnippets(userId, since),
  put: (userId, item) => hostedBackend.upsertSnippet(userId, item),
  remove: (userId, id) => hostedBackend.deleteSnippet(userId, id),
  rules: snippetRules,
  mark: (userId) => hostedBackend.tableMark(userId, "snippets", "updated_at"),
});

/** Copies the old settings vocabulary into the collection once per user. */
export async function migrateVocabulary(
  userId: string,
  terms: unknown,
  signedInUserId: () => string | null = () => hostedBackend.getCurrentUser()?.id ?? null,
): Promise<void> {
  await withWebLock(userStorageKey(userId, "vocabulary:migration"), async () => {
    const marker = userStorageKey(userId, "vocabulary:migrated");
    if (signedInUserId() !== userId || window.localStorage.getItem(marker) !== null) return;
    const store = new CollectionStore<VocabularyItem>(userId, "vocabulary");
    const known = new Set(store.list().map((item) => textKey(item.word)));
    for (const term of normalizeTermList(terms)) {
      const key = textKey(term);
      if (known.has(key)) continue;
      known.add(key);
      store.put({ id: crypto.randomUUID(), word: term, category: "General", createdAt: Date.now() });
    }
    window.localStorage.setItem(marker, "true");
    emitPageEvent(collectionChangedEvent, store.prefix);
  });
}
