import { describe, expect, it } from "vitest";
import { CollectionStore, invalidLocalData, migrateVocabulary, type RemoteAdapter } from "../../web/core/collections";
import type { HostedBackend, VocabularyItem } from "../../web/core/hosted-backend";
import { userStorageKey } from "../../web/core/storage-keys";
import { signedIn, useStandin } from "./support/standin";

const env = useStandin();
const backends = env.backends;

function vocabularyAdapterOf(backend: HostedBackend): RemoteAdapter<VocabularyItem> {
  return {
    fetch: (u) => backend.fetchVocabularyItems(u),
    put: (u, item) => backend.upsertVocabularyItem(u, item),
    remove: (u, id) => backend.deleteVocabularyItem(u, id),
  };
}

const word = (w: string, createdAt = 1000): VocabularyItem => ({ id: crypto.randomUUID(), word: w, category: "General", createdAt });

async function account(email: string) {
  const s = await signedIn(env.standin, email);
  backends.push(s.backend);
  const adapter = vocabularyAdapterOf(s.backend);
  const store = new CollectionStore<VocabularyItem>(s.user.id, "vocabulary");
  const valid = () => s.backend.getCurrentUser()?.id === s.user.id;
  const cloud = async () => (await s.backend.fetchVocabularyItems(s.user.id)).map((v) => v.word).sort();
  return { ...s, adapter, store, valid, cloud };
}

describe("collection synchronisation against the backend", () => {
  it("pushes writes, adopts cloud rows and pushes a deleted entry as a delete", async () => {
    const a = await account("push@example.com");
    const kept = word("kept");
    const gone = word("gone");
    a.store.put(kept);
    a.store.put(gone);
    await a.store.sync(a.adapter, a.valid);
    expect(await a.cloud()).toEqual(["gone", "kept"]);
    expect(a.store.pending()).toBe(false);

    a.store.remove(gone.id);
    expect(a.store.read(gone.id)).toMatchObject({ pending: true, deleted: true });
    await env.standin.call("DELETE", "/__standin/requests");
    await a.store.sync(a.adapter, a.valid);
    const writes = (await env.standin.requests()).filter((r) => r.method !== "GET");
    expect(writes.map((r) => [r.method, new URLSearchParams(r.search).get("id")])).toEqual([["DELETE", `eq.${gone.id}`]]);
    expect(a.store.read(gone.id)).toBeNull();
    expect(await a.cloud()).toEqual(["kept"]);
  });

  it("a write during a push keeps its pending mark and is pushed next time", async () => {
    const a = await account("during@example.com");
    const item = word("first");
    a.store.put(item);
    // The push is held long enough for the test to see it arrive and write meanwhile.
    await env.standin.call("POST", "/__standin/faults", { method: "POST", path: "/rest/v1/vocabulary_items", delayMs: 3000, times: 1 });
    await env.standin.call("DELETE", "/__standin/requests");
    const running = a.store.sync(a.adapter, a.valid);
    await expect.poll(async () => (await env.standin.requests()).some((r) => r.method === "POST" && r.path === "/rest/v1/vocabulary_items"), { timeout: 20_000, interval: 50 }).toBe(true);
    a.store.put({ ...item, word: "second" });
    await running;
    expect(a.store.read(item.id)).toMatchObject({ pending: true, item: { word: "second" } });
    expect(await a.cloud()).toEqual(["first"]);
    await a.store.sync(a.adapter, a.valid);
    expect(a.store.read(item.id)?.pending).toBe(false);
    expect(await a.cloud()).toEqual(["second"]);
  });

  it("an edit during the fetch is kept and pushed in the same run; clean copies follow the cloud", async () => {
    const a = await account("fetch@example.com");
    const edited = word("edited");
    const other = word("other");
    a.store.put(edited);
    a.store.put(other);
    await a.store.sync(a.adapter, a.valid);
    // Another device deletes "other" and renames "edited".
    await a.backend.deleteVocabularyItem(a.user.id, other.id);
    await a.backend.upsertVocabularyItem(a.user.id, { ...edited, word: "cloud-name" });
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/vocabulary_items", delayMs: 200, times: 1 });
    const running = a.store.sync(a.adapter, a.valid);
    await new Promise((r) => setTimeout(r, 80));
    a.store.put({ ...edited, word: "local-name" });
    await running;
    expect(a.store.list().map((v) => v.word)).toEqual(["local-name"]);
    expect(await a.cloud()).toEqual(["local-name"]);
  });

  it("a clean entry deleted elsewhere disappears; a pending one is written again", async () => {
    const a = await account("elsewhere@example.com");
    const clean = word("clean");
    const pending = word("pending");
    a.store.put(clean);
    a.store.put(pending);
    await a.store.sync(a.adapter, a.valid);
    await a.backend.deleteVocabularyItem(a.user.id, clean.id);
    await a.backend.deleteVocabularyItem(a.user.id, pending.id);
    a.store.put({ ...pending, word: "pending2" });
    await a.store.sync(a.adapter, a.valid);
    expect(a.store.list().map((v) => v.word)).toEqual(["pending2"]);
    expect(await a.cloud()).toEqual(["pending2"]);
  });

  it("a refused push stops at that entry with Cloud write failed; the rest stay pending", async () => {
    const a = await account("refused@example.com");
    const items = [word("one"), word("two"), word("three")];
    items.forEach((i) => a.store.put(i));
    let calls = 0;
    const refusing: RemoteAdapter<VocabularyItem> = { ...a.adapter, put: async (u, item) => (++calls === 2 ? false : a.adapter.put(u, item)) };
    await expect(a.store.sync(refusing, a.valid)).rejects.toThrow("Cloud write failed");
    expect(a.store.entries().filter((e) => e.pending).length).toBe(2);
    await a.store.sync(a.adapter, a.valid);
    expect(a.store.pending()).toBe(false);
    expect((await a.cloud()).length).toBe(3);
  });

  it("a user switch during a request answers Session changed and writes nothing under the new user", async () => {
    const a = await account("switch-a@example.com");
    await a.backend.upsertVocabularyItem(a.user.id, word("secret-of-a"));
    const b = await env.standin.seedUser("switch-b@example.com");
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/vocabulary_items", delayMs: 250, times: 1 });
    // Its failure is taken as it comes: it may come while the switch is still under way.
    const failed = expect(a.store.sync(a.adapter, a.valid)).rejects.toThrow("Session changed");
    await new Promise((r) => setTimeout(r, 60));
    await a.backend.signOut();
    await a.backend.signIn("switch-b@example.com", "secret-pass");
    await failed;
    expect(a.store.keys()).toEqual([]);
    expect(new CollectionStore<VocabularyItem>(b.id, "vocabulary").keys()).toEqual([]);
    expect(Object.keys(window.localStorage).filter((k) => k.includes(b.id))).toEqual([]);
  });

  it("one malformed entry fails the collection and nothing of it is overwritten or dropped", async () => {
    const a = await account("malformed@example.com");
    const clean = word("clean");
    a.store.put(clean);
    await a.store.sync(a.adapter, a.valid);
    // Gone from the cloud: a successful run would drop the clean entry.
    await a.backend.deleteVocabularyItem(a.user.id, clean.id);
    await a.backend.upsertVocabularyItem(a.user.id, word("from-cloud"));
    const brokenKey = `${a.store.prefix}broken`;
    for (const text of ["{not json", JSON.stringify({ item: { word: "no id" }, version: "v" }), JSON.stringify({ item: { id: "x" } })]) {
      window.localStorage.setItem(brokenKey, text);
      const before = Object.fromEntries(a.store.keys().map((k) => [k, window.localStorage.getItem(k)]));
      expect(() => a.store.list()).toThrow(invalidLocalData);
      await expect(a.store.sync(a.adapter, a.valid)).rejects.toThrow(invalidLocalData);
      expect(Object.fromEntries(a.store.keys().map((k) => [k, window.localStorage.getItem(k)]))).toEqual(before);
    }
  });
});

describe("collection store", () => {
  it("needs an account", () => {
    expect(() => new CollectionStore("", "vocabulary")).toThrow("An account is required");
  });

  it("reads answer what is stored now, as parsing it would, whichever store or page wrote it", () => {
    const userId = "user-read";
    const one = new CollectionStore<{ id: string; text?: unknown; n?: unknown }>(userId, "notes");
    const two = new CollectionStore<{ id: string; text?: unknown; n?: unknown }>(userId, "notes");
    const item = { id: "a", text: "first", n: 1 };
    one.put(item);
    // The caller's object, and what a read answered, can change without changing what is stored.
    item.text = "changed by the caller";
    const read = two.read("a")!;
    read.item.text = "changed by a reader";
    expect(one.list()).toEqual([{ id: "a", text: "first", n: 1 }]);
    // Another page writes the same key.
    const key = `${one.prefix}a`;
    window.localStorage.setItem(key, JSON.stringify({ item: { id: "a", text: "from another page" }, version: "v2" }));
    expect(two.read("a")).toEqual({ item: { id: "a", text: "from another page" }, version: "v2", pending: false, deleted: false });
    // Values JSON does not keep as they are come back as JSON gives them.
    one.put({ id: "b", text: undefined, n: -0 });
    one.put({ id: "c", text: ["nested"], n: Number.NaN });
    expect([two.read("b")?.item, two.read("c")?.item]).toEqual([{ id: "b", n: 0 }, { id: "c", text: ["nested"], n: null }]);
    expect(Object.is(two.read("b")?.item.n, 0)).toBe(true);
    // Removed by another page: gone for every store.
    window.localStorage.removeItem(key);
    expect(one.list().map((i) => i.id).sort()).toEqual(["b", "c"]);
    window.localStorage.setItem(key, "{broken");
    expect(() => two.list()).toThrow(invalidLocalData);
  });

  it("migrates the settings vocabulary once, one item per distinct term", async () => {
    const userId = "user-m";
    const terms = ["Zelvon", "zelvon ", "x".repeat(70), "Other"];
    await migrateVocabulary(userId, terms, () => userId);
    const store = new CollectionStore<VocabularyItem>(userId, "vocabulary");
    const words = store.list().map((v) => v.word);
    expect(words.filter((w) => w.toLowerCase() === "zelvon")).toEqual(["Zelvon"]);
    expect(words.every((w) => w.length <= 64)).toBe(true);
    expect(window.localStorage.getItem(userStorageKey(userId, "vocabulary:migrated"))).toBe("true");
    const count = store.keys().length;
    await migrateVocabulary(userId, ["New"], () => userId);
    expect(store.keys().length).toBe(count);
    await migrateVocabulary("someone-else", ["New"], () => userId);
    expect(new CollectionStore("someone-else", "vocabulary").keys()).toEqual([]);
  });
});
