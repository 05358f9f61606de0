// A mark that moved reads only the rows changed since, and whole tables only when a row went:
// the same collections as whole reads give, for far fewer bytes.
import fc from "fast-check";
import { afterEach, describe, expect, it } from "vitest";
import { advancingUpdates, CollectionStore, markParts, noteQuietTurn, syncedAtKey, syncedLately, type RemoteAdapter } from "../../web/core/collections";
import type { Snippet } from "../../web/core/hosted-backend";
import { MemoryStorage, signedIn, useStandin } from "./support/standin";

const user = "6f1c1d1e-0000-4000-8000-0000000000bb";
const stampOf = (row: Snippet) => row.updatedAt ?? row.createdAt;

/** A table in memory with the backend's mark (count | newest `updated_at`) and reads. */
function memoryCloud(withChangedRows: boolean) {
  const rows = new Map<string, Snippet>();
  const reads = { whole: 0, changed: 0, rowsDown: 0 };
  const copy = (list: Snippet[]) => {
    reads.rowsDown += list.length;
    return list.map((r) => ({ ...r }));
  };
  const raw: RemoteAdapter<Snippet> = {
    fetch: async () => {
      reads.whole += 1;
      return copy([...rows.values()]);
    },
    put: async (_, item) => {
      rows.set(item.id, { ...item });
      return true;
    },
    remove: async (_, id) => {
      rows.delete(id);
      return true;
    },
    mark: async () => {
      const newest = Math.max(-1, ...[...rows.values()].map(stampOf));
      return `${rows.size}|${newest < 0 ? "" : new Date(newest).toISOString()}`;
    },
  };
  if (withChangedRows) {
    raw.fetchSince = async (_, since) => {
      reads.changed += 1;
      return copy([...rows.values()].filter((r) => stampOf(r) > Date.parse(since)));
    };
  }
  return { rows, reads, adapter: () => advancingUpdates(raw) };
}

afterEach(() => localStorage.clear());

describe("reading only what changed", () => {
  it("never changes what the devices and the cloud end up holding (two devices, any edits, adds, deletions and syncs)", async () => {
    const ids = ["a", "b", "c", "d"].map((x) => `00000000-0000-4000-8000-00000000000${x}`);
    const op = fc.oneof(
      fc.record({ kind: fc.constant("put" as const), device: fc.integer({ min: 0, max: 1 }), id: fc.constantFrom(...ids), text: fc.constantFrom("one", "two", "three") }),
      fc.record({ kind: fc.constant("remove" as const), device: fc.integer({ min: 0, max: 1 }), id: fc.constantFrom(...ids) }),
      fc.record({ kind: fc.constant("sync" as const), device: fc.integer({ min: 0, max: 1 }) }),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(op, { maxLength: 24 }), async (ops) => {
        const worlds = [true, false].map((fast) => {
          const cloud = memoryCloud(fast);
          // Device 1's clock runs behind device 0's.
          const clocks = [50_000, 1_000];
          const devices = [0, 1].map(() => ({ store: new CollectionStore<Snippet>(user, "snippets", new MemoryStorage()), adapter: cloud.adapter() }));
          return { cloud, clocks, devices };
        });
        for (const world of worlds) {
          for (const o of ops) {
            const { store, adapter } = world.devices[o.device];
            if (o.kind === "put") {
              world.clocks[o.device] += 1;
              store.put({ id: o.id, trigger: `t-${o.id}`, content: o.text, category: "personal", createdAt: 1, updatedAt: world.clocks[o.device] });
            } else if (o.kind === "remove") store.remove(o.id);
            else await store.sync(adapter, () => true);
          }
          for (const d of [0, 1, 0, 1]) await world.devices[d].store.sync(world.devices[d].adapter, () => true);
        }
        const held = (world: (typeof worlds)[number]) => ({
          cloud: [...world.cloud.rows.values()].sort((x, y) => x.id.localeCompare(y.id)),
          devices: world.devices.map((d) => d.store.list().sort((x, y) => x.id.localeCompare(y.id))),
          pending: world.devices.map((d) => d.store.pending()),
        });
        const [fast, plain] = worlds.map(held);
        expect(fast).toEqual(plain);
        expect(fast.devices[0]).toEqual(fast.cloud);
        expect(fast.devices[1]).toEqual(fast.cloud);
      }),
      { seed: 3317, numRuns: 200 },
    );
  });

  it("one change elsewhere brings one row down; a deletion elsewhere reads the table", async () => {
    const cloud = memoryCloud(true);
    const here = { store: new CollectionStore<Snippet>(user, "snippets", new MemoryStorage()), adapter: cloud.adapter() };
    const there = { store: new CollectionStore<Snippet>(user, "snippets", new MemoryStorage()), adapter: cloud.adapter() };
    const made = Array.from({ length: 40 }, (_, i) => ({ id: crypto.randomUUID(), trigger: `t${i}`, content: `c${i}`, category: "personal", createdAt: i, updatedAt: 1_000 + i }));
    for (const s of made) here.store.put(s);
    await here.store.sync(here.adapter, () => true);
    await there.store.sync(there.adapter, () => true);

    const cases: Array<[string, () => void, (s: CollectionStore<Snippet>) => boolean, { whole: number; rowsDown: number }]> = [
      ["edited", () => here.store.put({ ...made[3], content: "edited" }), (s) => s.read(made[3].id)?.item.content === "edited", { whole: 0, rowsDown: 1 }],
      ["added", () => here.store.put({ id: crypto.randomUUID(), trigger: "new", content: "new", category: "personal", createdAt: 99 }), (s) => s.list().some((x) => x.trigger === "new"), { whole: 0, rowsDown: 1 }],
      ["deleted", () => here.store.remove(made[5].id), (s) => s.read(made[5].id) === null, { whole: 1, rowsDown: 40 }],
    ];
    for (const [name, change, arrived, cost] of cases) {
      change();
      await here.store.sync(here.adapter, () => true);
      const before = { ...cloud.reads };
      await there.store.sync(there.adapter, () => true);
      expect(arrived(there.store), name).toBe(true);
      expect({ whole: cloud.reads.whole - before.whole, rowsDown: cloud.reads.rowsDown - before.rowsDown }, name).toEqual(cost);
    }
  });

  it("against the backend: a changed snippet comes down alone", async () => {
    const { backend, user: account } = await signedIn(env.standin, "changed-rows@example.com");
    env.backends.push(backend);
    const down: number[] = [];
    const adapter = (): RemoteAdapter<Snippet> =>
      advancingUpdates({
        fetch: async (u) => backend.fetchSnippets(u),
        fetchSince: async (u, since) => {
          const rows = await backend.fetchSnippets(u, since);
          down.push(rows.length);
          return rows;
        },
        put: (u, s) => backend.upsertSnippet(u, s),
        remove: (u, id) => backend.deleteSnippet(u, id),
        mark: (u) => backend.tableMark(u, "snippets", "updated_at"),
      });
    const here = { store: new CollectionStore<Snippet>(account.id, "snippets", new MemoryStorage()), adapter: adapter() };
    const there = { store: new CollectionStore<Snippet>(account.id, "snippets", new MemoryStorage()), adapter: adapter() };
    const made = Array.from({ length: 12 }, (_, i) => ({ id: crypto.randomUUID(), trigger: `t${i}`, content: `c${i}`, category: "personal", createdAt: 1_000 + i, updatedAt: 1_000 + i }));
    for (const s of made) here.store.put(s);
    await here.store.sync(here.adapter, () => true);
    await there.store.sync(there.adapter, () => true);
    down.length = 0;
    here.store.put({ ...made[7], content: "edited here" });
    await here.store.sync(here.adapter, () => true);
    await there.store.sync(there.adapter, () => true);
    expect(there.store.read(made[7].id)?.item.content).toBe("edited here");
    expect(down.at(-1)).toBe(1);
  });

  const env = useStandin();
});

describe("quiet turns", () => {
  it("the gap between turns doubles while nothing changes, up to four intervals, and one change brings it back", () => {
    const key = syncedAtKey(user, "snippets");
    const interval = 30_000;
    const gapAfter = (quiet: boolean[]) => {
      localStorage.removeItem(`${key}:quiet`);
      for (const q of quiet) noteQuietTurn(key, q);
      localStorage.setItem(key, "0");
      let gap = 0;
      while (syncedLately(key, interval, gap)) gap += 1_000;
      return gap;
    };
    const cases: Array<[boolean[], number]> = [
      [[], 27_000],
      [[true], 54_000],
      [[true, true], 108_000],
      [[true, true, true, true, true], 108_000],
      [[true, true, true, false], 27_000],
    ];
    for (const [quiet, gap] of cases) expect(gapAfter(quiet), JSON.stringify(quiet)).toBe(gap);
  });

  it("a mark reads apart into its count and newest stamp", () => {
    expect(markParts("12|2026-01-01T00:00:00.000+00:00")).toEqual({ count: 12, newest: "2026-01-01T00:00:00.000+00:00" });
    expect(markParts("0|")).toEqual({ count: 0, newest: "" });
    expect(markParts("junk").count).toBe(-1);
  });
});
