// An idle account costs nothing: a synchronisation that finds the cloud as the device has it
// writes nothing, and two windows share one interval instead of each fetching on its own.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CollectionStore, quietTurnsMaxFactor, syncedAtKey, type RemoteAdapter } from "../../web/core/collections";
import type { Snippet } from "../../web/core/hosted-backend";
import { collectionSyncIntervalMs, useCollection } from "../../web/core/use-collection";
import { MemoryStorage, signedIn, useStandin } from "./support/standin";

const user = "6f1c1d1e-0000-4000-8000-0000000000aa";
const snippet = (trigger: string, extra: Partial<Snippet> = {}): Snippet => ({ id: crypto.randomUUID(), trigger, content: `${trigger}!`, category: "personal", createdAt: 1000, ...extra });

function cloudOf(rows: Snippet[]) {
  const fetched: number[] = [];
  const adapter: RemoteAdapter<Snippet> = {
    fetch: async () => {
      fetched.push(Date.now());
      return rows.map((r) => ({ ...r }));
    },
    put: async () => true,
    remove: async () => true,
  };
  return { adapter, fetched };
}

/** A storage that counts the writes of each key. */
class CountingStorage extends MemoryStorage {
  writes: string[] = [];
  override setItem(key: string, value: string) {
    this.writes.push(key);
    super.setItem(key, value);
  }
}

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("a synchronisation with nothing changed", () => {
  it("writes no entry; a row changed in the cloud is the only one written", async () => {
    const rows = [snippet("a"), snippet("b", { updatedAt: undefined }), snippet("c", { updatedAt: 5 })];
    const cloud = cloudOf(rows);
    const storage = new CountingStorage();
    const store = new CollectionStore<Snippet>(user, "snippets", storage);
    await store.sync(cloud.adapter, () => true);
    expect(storage.writes).toHaveLength(3);
    const versions = store.entries().map((e) => e.version);

    storage.writes = [];
    // The cloud answers the same rows; a field the row leaves out reads as absent.
    rows[1] = { ...rows[1] };
    delete rows[1].updatedAt;
    await store.sync(cloud.adapter, () => true);
    expect(storage.writes).toEqual([]);
    expect(store.entries().map((e) => e.version)).toEqual(versions);

    rows[2] = { ...rows[2], content: "changed", updatedAt: 6 };
    await store.sync(cloud.adapter, () => true);
    expect(storage.writes).toEqual([store.prefix + rows[2].id]);
    expect(store.read(rows[2].id)?.item.content).toBe("changed");
  });
});

describe("windows share the collection's interval", () => {
  it("two hooks of one collection fetch about once per interval between them, not once each", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const cloud = cloudOf([snippet("kept")]);
    const account = { getCurrentUser: () => ({ id: user }), onAuthChange: () => () => {} };
    const first = renderHook(() => useCollection("snippets", cloud.adapter, true, account));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    const second = renderHook(() => useCollection("snippets", cloud.adapter, true, account));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1_000);
    });
    const atStart = cloud.fetched.length;
    expect(localStorage.getItem(syncedAtKey(user, "snippets"))).not.toBeNull();
    const intervals = 10;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(intervals * collectionSyncIntervalMs);
    });
    const fetches = cloud.fetched.length - atStart;
    expect(fetches).toBeGreaterThanOrEqual(intervals - 1);
    expect(fetches).toBeLessThanOrEqual(intervals + 1);
    expect(first.result.current.saveState).toBe("synced");
    first.unmount();
    second.unmount();
  });
});

describe("quiet windows", () => {
  it("a quiet cloud is asked ever less often and renders nothing; a change elsewhere still arrives within the longest gap", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    const rows = [snippet("kept", { updatedAt: 1000 })];
    const marks: number[] = [];
    const adapter: RemoteAdapter<Snippet> = {
      fetch: async () => rows.map((r) => ({ ...r })),
      put: async () => true,
      remove: async () => true,
      mark: async () => {
        marks.push(Date.now());
        return `${rows.length}|${Math.max(...rows.map((r) => r.updatedAt ?? 0))}`;
      },
    };
    const account = { getCurrentUser: () => ({ id: user }), onAuthChange: () => () => {} };
    let renders = 0;
    const windows = [0, 1].map(() =>
      renderHook(() => {
        renders += 1;
        return useCollection("snippets", adapter, true, account);
      }),
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3 * collectionSyncIntervalMs);
    });
    expect(windows[0].result.current.items.map((x) => x.trigger)).toEqual(["kept"]);
    const [rendersBefore, marksBefore] = [renders, marks.length];
    const idle = 40;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(idle * collectionSyncIntervalMs);
    });
    expect(renders).toBe(rendersBefore);
    const asked = marks.length - marksBefore;
    expect(asked).toBeGreaterThanOrEqual(idle / quietTurnsMaxFactor - 1);
    expect(asked).toBeLessThanOrEqual(idle / quietTurnsMaxFactor + 3);

    rows.push(snippet("from elsewhere", { updatedAt: 2000 }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync((quietTurnsMaxFactor + 1) * collectionSyncIntervalMs);
    });
    for (const w of windows) expect(w.result.current.items.map((x) => x.trigger).sort()).toEqual(["from elsewhere", "kept"]);
    for (const w of windows) w.unmount();
  });
});

describe("the cloud's mark against the backend", () => {
  const env = useStandin();

  it("an unchanged mark reads no rows; a change, an addition or a deletion elsewhere is read", async () => {
    const { backend, user: account } = await signedIn(env.standin, "mark@example.com");
    env.backends.push(backend);
    const adapter: RemoteAdapter<Snippet> = {
      fetch: (u) => backend.fetchSnippets(u),
      put: (u, s) => backend.upsertSnippet(u, s),
      remove: (u, id) => backend.deleteSnippet(u, id),
      mark: (u) => backend.tableMark(u, "snippets", "updated_at"),
    };
    const here = new CollectionStore<Snippet>(account.id, "snippets", new MemoryStorage());
    const there = new CollectionStore<Snippet>(account.id, "snippets", new MemoryStorage());
    const kept = snippet("kept", { updatedAt: 1000 });
    const edited = snippet("edited", { updatedAt: 1000 });
    here.put(kept);
    here.put(edited);
    await here.sync(adapter, () => true);
    await there.sync(adapter, () => true);
    const rowReads = async () => (await env.standin.requests()).filter((r) => r.method === "GET" && r.path === "/rest/v1/snippets" && new URLSearchParams(r.search).get("select") === "*").length;

    await env.standin.call("DELETE", "/__standin/requests");
    await there.sync(adapter, () => true);
    expect(await rowReads()).toBe(0);

    const cases: Array<[string, () => void, (s: CollectionStore<Snippet>) => boolean]> = [
      ["edited", () => here.put({ ...edited, content: "new text", updatedAt: 2000 }), (s) => s.read(edited.id)?.item.content === "new text"],
      ["added", () => here.put(snippet("added", { updatedAt: 3000 })), (s) => s.list().some((x) => x.trigger === "added")],
      ["deleted", () => here.remove(kept.id), (s) => s.read(kept.id) === null],
    ];
    for (const [name, change, arrived] of cases) {
      change();
      await here.sync(adapter, () => true);
      await env.standin.call("DELETE", "/__standin/requests");
      await there.sync(adapter, () => true);
      expect(arrived(there), name).toBe(true);
      expect(await rowReads(), name).toBe(1);
    }
  });
});
