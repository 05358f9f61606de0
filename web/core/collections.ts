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
}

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
    return this.keys().map((key) => parseEntry<T>(this.storage.getItem(key) ?? ""));
  }

  read(id: string): CollectionEntry<T> | null {
    const text = this.storage.getItem(this.prefix + id);
    return text === null ? null : parseEntry<T>(text);
  }

  list(): T[] {
    return this.entries()
      .filter((e) => !e.deleted)
      .map((e) => e.item);
  }

  pending(): boolean {
    return this.entries().some((e) => e.pending);
  }

  write(entry: CollectionEntry<T>): void {
    this.storage.setItem(this.prefix + entry.item.id, JSON.stringify(entry));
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
    this.storage.removeItem(this.prefix + id);
  }

  async sync(adapter: RemoteAdapter<T>, mayContinue: () => boolean): Promise<void> {
    if (!mayContinue()) return;
    const noted = new Map(this.entries().map((e) => [e.item.id, e.version]));
    const cloud = (await adapter.fetch(this.userId)).filter((item) => item && typeof item.id === "string" && item.id !== "");
    if (!mayContinue()) return;

    // Drop what another device deleted: clean, unchanged while the fetch ran, and gone from the cloud.
    const cloudIds = new Set(cloud.map((item) => item.id));
    for (const entry of this.entries()) {
      if (!entry.pending && noted.get(entry.item.id) === entry.version && !cloudIds.has(entry.item.id)) this.drop(entry.item.id);
    }
    // Adopt the cloud's copy wherever the local one is clean and unchanged.
    for (const item of cloud) {
      const local = this.read(item.id);
      if (local && (local.pending || local.version !== noted.get(item.id))) continue;
      this.write({ item, version: newVersion(), pending: false, deleted: false });
    }
    // Push what is pending now; an entry edited during its push stays pending.
    for (const entry of this.entries().filter((e) => e.pending)) {
      if (!mayContinue()) return;
      const answer = entry.deleted ? await adapter.remove(this.userId, entry.item.id) : await adapter.put(this.userId, entry.item);
      if (answer === false || answer === null) throw new Error("Cloud write failed");
      if (!mayContinue()) return;
      const now = this.read(entry.item.id);
      if (!now || now.version !== entry.version) continue;
      if (entry.deleted) this.drop(entry.item.id);
      else this.write({ ...now, pending: false });
    }
  }
}

export const vocabularyAdapter: RemoteAdapter<VocabularyItem> = {
  fetch: (userId) => hostedBackend.fetchVocabularyItems(userId),
  put: (userId, item) => hostedBackend.upsertVocabularyItem(userId, item),
  remove: (userId, id) => hostedBackend.deleteVocabularyItem(userId, id),
};

export const snippetsAdapter: RemoteAdapter<Snippet> = {
  fetch: (userId) => hostedBackend.fetchSnippets(userId),
  put: (userId, item) => hostedBackend.upsertSnippet(userId, item),
  remove: (userId, id) => hostedBackend.deleteSnippet(userId, id),
};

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
