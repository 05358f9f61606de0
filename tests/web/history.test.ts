import { afterEach, describe, expect, it, vi } from "vitest";
import type { DesktopStateMessage } from "../../web/core/desktop-state";
import {
  HistoryController,
  historyCollection,
  listHistory,
  makeHistoryAdapter,
  queueHistoryForSync,
  readableHistory,
  stopDictationFirst,
  toHistoryRecord,
  type HistoryHost,
  type HistoryRecord,
  type HistoryItem,
} from "../../web/core/history";
import { AudioStorage } from "../../web/core/audio-storage";
import { SettingsStore, defaultSettings, type Settings } from "../../web/core/settings";
import { userStorageKey } from "../../web/core/storage-keys";
import { CollectionStore } from "../../web/core/collections";
import { backendFor, MemoryStorage, signedIn, until, useStandin } from "./support/standin";

const env = useStandin();
const backends = env.backends;
afterEach(() => vi.restoreAllMocks());

let seq = 0;
function entry(timestamp: number, extra: Partial<HistoryItem> = {}): HistoryItem {
  seq += 1;
  return { id: crypto.randomUUID(), timestamp, rawText: `raw ${seq}`, cleanText: `clean ${seq}`, durationMs: 1200, wordCount: 2, hasAudio: false, ...extra };
}

/** A page root reduced to what the history operations read and write. */
function fakeRoot(userId: string | null, settings: Partial<Settings> = {}) {
  const state = {
    userId,
    settings: { ...defaultSettings, ...settings } as Settings,
    history: [] as HistoryItem[],
    status: "idle",
    errorMessage: "",
    posted: [] as DesktopStateMessage<HistoryItem>[],
    cloudAudioDeleted: [] as string[],
    cloudAudioFails: false,
  };
  const host: HistoryHost = {
    userId: () => state.userId,
    settingsLoaded: () => true,
    settings: () => state.settings,
    history: () => state.history,
    setHistory: (list) => {
      state.history = list;
    },
    status: () => state.status,
    role: () => "main",
    setErrorMessage: (update) => {
      state.errorMessage = update(state.errorMessage);
    },
    postDesktopState: (m) => state.posted.push(m),
    deleteCloudAudio: async (_s, id) => {
      if (state.cloudAudioFails) throw new Error("Network disconnected.");
      state.cloudAudioDeleted.push(id);
    },
  };
  return { state, host };
}

const audio = () => ({ deleted: [] as string[], deleteAudio: vi.fn(async function (this: void, id: string) { void id; }), stopCurrentAudio: vi.fn() });

describe("history collection", () => {
  it("lists newest first, equal times by id descending, at most 100", () => {
    const userId = "u-order";
    const items = Array.from({ length: 120 }, (_, i) => entry(1000 + i));
    const tieA = { ...entry(5000), id: "aaaaaaaa-0000-4000-8000-000000000000" };
    const tieB = { ...entry(5000), id: "bbbbbbbb-0000-4000-8000-000000000000" };
    queueHistoryForSync(userId, [...items, tieA, tieB]);
    const listed = listHistory(userId);
    expect(listed.length).toBe(100);
    expect(listed.slice(0, 2).map((i) => i.id)).toEqual([tieB.id, tieA.id]);
    expect(listed[2].timestamp).toBe(1119);
    expect(listed.every((x, i) => i === 0 || listed[i - 1].timestamp >= x.timestamp)).toBe(true);
    // The marker stops a second copy; entries beyond the view stay in the collection.
    queueHistoryForSync(userId, [entry(9)]);
    expect(historyCollection(userId).keys().length).toBe(122);
  });

  it("gives a legacy id one UUID, also on a forced re-queue, and drops its cloud-copy flags", () => {
    const userId = "u-legacy";
    const legacy = { ...entry(1), id: "rec-17", hasAudio: true, audioStorage: "r2" as const };
    queueHistoryForSync(userId, [legacy, { ...entry(2), rawText: undefined as unknown as string }]);
    const [queued] = listHistory(userId);
    expect(queued.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(queued.hasAudio).toBe(false);
    expect(queued).not.toHaveProperty("audioStorage");
    historyCollection(userId).remove(queued.id);
    queueHistoryForSync(userId, [legacy], true);
    expect(window.localStorage.getItem(userStorageKey(userId, "history:legacy-id:rec-17"))).toBe(queued.id);
    expect(historyCollection(userId).keys().length).toBe(1);
  });

  it("reads entries stored before texts were cleaned as clean text, leaving the stored rows as they are", () => {
    const userId = "u-dirty";
    const dirty = entry(3, { rawText: "a\uD800b\u0007c", cleanText: "Halo\u0000 dunia\u001B[31m\u202E\r\nok\uDC00" });
    const plain = entry(4);
    queueHistoryForSync(userId, [dirty, plain]);
    const cases: [string, () => HistoryItem[]][] = [
      ["collection", () => listHistory(userId)],
      ["visible list", () => readableHistory([dirty, plain])],
    ];
    for (const [where, read] of cases) {
      const byId = new Map(read().map((i) => [i.id, i]));
      expect({ where, raw: byId.get(dirty.id)?.rawText, clean: byId.get(dirty.id)?.cleanText }).toEqual({
        where,
        raw: "a\uFFFDbc",
        clean: "Halo dunia[31m\nok\uFFFD",
      });
      expect(byId.get(plain.id)).toEqual(plain);
    }
    expect(historyCollection(userId).read(dirty.id)?.item.value.cleanText).toBe(dirty.cleanText);
  });
});

describe("history operations", () => {
  it("commit stores, queues only new or changed entries and posts every time", () => {
    const { state, host } = fakeRoot("u-commit");
    const controller = new HistoryController(host, { adapter: { fetch: async () => [], put: async () => true, remove: async () => true } });
    const list = [entry(2), entry(1)];
    controller.commitHistory(list);
    const versions = historyCollection("u-commit").entries().map((e) => e.version).sort();
    controller.commitHistory(list);
    expect(historyCollection("u-commit").entries().map((e) => e.version).sort()).toEqual(versions);
    expect(state.posted.length).toBe(2);
    expect(SettingsStore.loadHistory("u-commit")).toEqual(list);
    controller.install()();
  });

  it("a commit during a synchronisation is not overwritten; the repeat run adopts the merged list", async () => {
    const { backend, user } = await signedIn(env.standin, "merge@example.com");
    backends.push(backend);
    const cloudOnly = entry(500);
    await backend.syncHistoryItem(user.id, cloudOnly);
    const { state, host } = fakeRoot(user.id);
    const controller = new HistoryController(host, { adapter: makeHistoryAdapter(backend) });
    state.history = [entry(100)];
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/dictation_history", delayMs: 250, times: 1 });
    const run = controller.syncHistoryNow();
    await new Promise((r) => setTimeout(r, 80));
    const fresh = entry(900);
    controller.commitHistory([fresh, ...state.history]);
    await run;
    // The first run saw the local change and left the list alone.
    expect(state.history[0].id).toBe(fresh.id);
    await until(() => state.history.length === 3);
    expect(state.history.map((i) => i.timestamp)).toEqual([900, 500, 100]);
    expect(state.posted.at(-1)?.value).toEqual(state.history);
    const cloud = await backend.fetchDictationHistory(user.id);
    expect(cloud.map((i) => i.timestamp)).toEqual([900, 500, 100]);
    controller.install()();
  });

  it.each([
    ["a dictation's error stays", "Jaringan terputus.", "Jaringan terputus."],
    ["nothing shown: the sync notice", "", "Riwayat dikte belum tersinkron ke cloud. Periksa koneksi; aplikasi akan mencoba lagi."],
  ])("a failed synchronisation while offline: %s", async (_name, shown, after) => {
    const { state, host } = fakeRoot("u-offline", { localDataStorage: "cloud_sync" });
    state.errorMessage = shown;
    state.history = [entry(1)];
    const controller = new HistoryController(host, { adapter: { fetch: async () => Promise.reject(new TypeError("Load failed")), put: async () => true, remove: async () => true } });
    vi.spyOn(console, "error").mockImplementation(() => {});
    await controller.syncHistoryNow();
    expect(state.errorMessage).toBe(after);
  });

  it("a user switch during the run answers Session changed and writes nothing under the new user", async () => {
    const { backend, user } = await signedIn(env.standin, "hs-a@example.com");
    backends.push(backend);
    await backend.syncHistoryItem(user.id, entry(1));
    const other = await env.standin.seedUser("hs-b@example.com");
    const { state, host } = fakeRoot(user.id);
    const controller = new HistoryController(host, { adapter: makeHistoryAdapter(backend) });
    await env.standin.call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/dictation_history", delayMs: 200, times: 1 });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const run = controller.syncHistoryNow();
    await new Promise((r) => setTimeout(r, 50));
    await backend.signOut();
    await backend.signIn("hs-b@example.com", "secret-pass");
    state.userId = other.id;
    await run;
    expect(errors.mock.calls.some((c) => String(c[1]).includes("Session changed"))).toBe(true);
    expect(state.history).toEqual([]);
    expect(Object.keys(window.localStorage).filter((k) => k.includes(other.id))).toEqual([]);
    expect(historyCollection(user.id).keys().length).toBe(0);
  });

  it("deleting an entry with a cloud copy deletes the copy first; when that fails the entry stays", async () => {
    const { state, host } = fakeRoot("u-del");
    const cache = audio();
    const controller = new HistoryController(host, { audio: cache, adapter: { fetch: async () => [], put: async () => true, remove: async () => true } });
    const withCopy = entry(2, { hasAudio: true, audioStorage: "r2" });
    const plain = entry(1);
    controller.commitHistory([withCopy, plain]);
    state.cloudAudioFails = true;
    expect(await controller.deleteHistoryEntry(withCopy.id)).toBe(false);
    expect(state.history.length).toBe(2);
    expect(state.errorMessage).toBe("Network disconnected.");
    state.cloudAudioFails = false;
    expect(await controller.deleteHistoryEntry(withCopy.id)).toBe(true);
    expect(state.cloudAudioDeleted).toEqual([withCopy.id]);
    expect(cache.deleteAudio).toHaveBeenCalledWith(withCopy.id);
    expect(historyCollection("u-del").read(withCopy.id)).toMatchObject({ deleted: true, pending: true });
    expect(state.posted.at(-1)?.value).toEqual([plain]);
    expect(await controller.deleteHistoryEntry("missing")).toBe(false);
    state.status = "recording";
    await expect(controller.deleteHistoryEntry(plain.id)).rejects.toThrow(stopDictationFirst);
    controller.install()();
  });

  it("clearing in store_locally leaves the collection and the cloud alone", async () => {
    const { state, host } = fakeRoot("u-clear", { localDataStorage: "store_locally" });
    const backend = { deleteAllCloudHistory: vi.fn(async () => true as const), getCurrentUser: () => null };
    const cache = audio();
    const controller = new HistoryController(host, { backend, audio: cache });
    queueHistoryForSync("u-clear", [entry(1)]);
    state.history = [entry(2)];
    SettingsStore.saveHistory("u-clear", state.history);
    await controller.clearAllHistory();
    expect(backend.deleteAllCloudHistory).not.toHaveBeenCalled();
    expect(historyCollection("u-clear").keys().length).toBe(1);
    expect(SettingsStore.loadHistory("u-clear")).toEqual([]);
    expect(state.history).toEqual([]);
    expect(cache.deleteAudio).toHaveBeenCalledTimes(1);
  });

  it("clearing in cloud_sync deletes the cloud rows and the collection; a failure leaves everything", async () => {
    const { backend, user } = await signedIn(env.standin, "clear@example.com");
    backends.push(backend);
    const { state, host } = fakeRoot(user.id);
    const controller = new HistoryController(host, { backend, adapter: makeHistoryAdapter(backend), audio: audio() });
    controller.commitHistory([entry(2), entry(1)]);
    await controller.syncHistoryNow();
    expect((await backend.fetchDictationHistory(user.id)).length).toBe(2);
    await env.standin.call("POST", "/__standin/faults", { method: "DELETE", path: "/rest/v1/dictation_history", status: 500, body: { message: "down" }, times: 1 });
    await expect(controller.clearAllHistory()).rejects.toThrow("down");
    expect(state.history.length).toBe(2);
    expect(historyCollection(user.id).keys().length).toBe(2);
    await controller.clearAllHistory();
    expect(await backend.fetchDictationHistory(user.id)).toEqual([]);
    expect(historyCollection(user.id).keys()).toEqual([]);
    expect(state.posted.at(-1)?.value).toEqual([]);
    controller.install()();
  });

  it("a clear removes what another device recorded before it and pushes afterwards; what it records later stays", async () => {
    const email = "clear-two-devices@example.com";
    const { backend, user } = await signedIn(env.standin, email);
    const other = backendFor(env.standin);
    backends.push(backend, other);
    await other.waitForInitialSession();
    await other.signIn(email, "secret-pass");
    // The other device: its own storage, its dictation of a minute ago not yet pushed.
    const theirs = new CollectionStore<HistoryRecord>(user.id, "history", new MemoryStorage());
    const theirSync = () => theirs.sync(makeHistoryAdapter(other), () => true);
    const before = entry(Date.now() - 60_000);
    theirs.put(toHistoryRecord(before));

    const { state, host } = fakeRoot(user.id);
    const controller = new HistoryController(host, { backend, adapter: makeHistoryAdapter(backend), audio: audio() });
    controller.commitHistory([entry(Date.now() - 30_000)]);
    await controller.syncHistoryNow();
    await controller.clearAllHistory();

    await theirSync();
    const after = entry(Date.now() + 1000);
    theirs.put(toHistoryRecord(after));
    await theirSync();
    const cloudIds = async () => (await backend.fetchDictationHistory(user.id)).map((item) => item.id).join();

    // This device's next synchronisation (its own timer may run one first) applies the clear.
    await controller.syncHistoryNow();
    await until(async () => (await cloudIds()) === after.id && state.history.map((item) => item.id).join() === after.id);
    await theirSync();
    expect(theirs.list().map((record) => record.id)).toEqual([after.id]);
    controller.install()();
  });

  it("cleared cloud recordings drop the entries' cloud-copy flags and are posted", () => {
    const { state, host } = fakeRoot("u-audio");
    const controller = new HistoryController(host, { audio: audio(), adapter: { fetch: async () => [], put: async () => true, remove: async () => true } });
    controller.commitHistory([entry(2, { hasAudio: true, audioStorage: "r2" }), entry(1)]);
    const uninstall = controller.install();
    window.dispatchEvent(new CustomEvent("zelvon:cloud-audio-cleared", { detail: { userId: "someone-else" } }));
    expect(state.history[0].audioStorage).toBe("r2");
    window.dispatchEvent(new CustomEvent("zelvon:cloud-audio-cleared", { detail: { userId: "u-audio" } }));
    expect(state.history[0]).not.toHaveProperty("audioStorage");
    expect(state.history[0].hasAudio).toBe(false);
    expect((state.posted.at(-1)?.value as HistoryItem[])[0]).not.toHaveProperty("audioStorage");
    uninstall();
  });

  it("clearing in cloud_sync keeps a dictation committed while the cloud rows were being deleted, and sends it", async () => {
    const { state, host } = fakeRoot("u-race");
    const pushed: string[] = [];
    const adapter = { fetch: async () => [], put: async (_user: string, record: { id: string }) => (pushed.push(record.id), true), remove: async () => true };
    const old = [entry(2), entry(1)];
    const fresh = entry(3);
    let controller: HistoryController | null = null;
    const backend = {
      getCurrentUser: () => null,
      // The recording window commits a dictation while the cloud delete is awaited.
      deleteAllCloudHistory: vi.fn(async () => void controller!.commitHistory([fresh, ...state.history])),
    };
    controller = new HistoryController(host, { backend: backend as never, adapter, audio: audio() });
    controller.commitHistory(old);
    await controller.clearAllHistory();
    expect(state.history).toEqual([fresh]);
    expect(SettingsStore.loadHistory("u-race")).toEqual([fresh]);
    expect(historyCollection("u-race").entries().map((e) => [e.item.id, e.pending])).toEqual([[fresh.id, true]]);
    expect(state.posted.at(-1)?.value).toEqual([fresh]);
    await controller.syncHistoryNow();
    expect(pushed).toEqual([fresh.id]);
    controller.install()();
  });
});

describe("a recordings cache that cannot open", () => {
  it("refuses neither deleting an entry nor clearing, and writes each failed cache entry to the console", async () => {
    vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new DOMException("The operation is insecure.", "SecurityError");
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { state, host } = fakeRoot("u-noidb", { localDataStorage: "store_locally" });
    const controller = new HistoryController(host, { audio: new AudioStorage() });
    const [a, b, c] = [entry(3), entry(2), entry(1)];
    controller.commitHistory([a, b, c]);
    expect(await controller.deleteHistoryEntry(a.id)).toBe(true);
    expect(state.history).toEqual([b, c]);
    expect(SettingsStore.loadHistory("u-noidb")).toEqual([b, c]);
    expect(state.errorMessage).toBe("");
    await controller.clearAllHistory();
    expect(state.history).toEqual([]);
    expect(SettingsStore.loadHistory("u-noidb")).toEqual([]);
    expect(errors).toHaveBeenCalledWith("[History] Could not clear cached audio:", a.id, expect.objectContaining({ name: "SecurityError" }));
    expect(errors).toHaveBeenCalledWith("[History] Could not clear cached audio:", c.id, expect.objectContaining({ name: "SecurityError" }));
  });
});
