// Two devices of one account merging vocabulary and snippets through a cloud kept in memory.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { CollectionStore, maxVocabularyItems, snippetRules, vocabularyRules, type MergeRules, type RemoteAdapter } from "../../web/core/collections";
import type { Snippet, VocabularyItem } from "../../web/core/hosted-backend";
import { textKey } from "../../web/core/shortcut";
import { MemoryStorage } from "./support/standin";

const user = "6f1c1d1e-0000-4000-8000-000000000001";

/** The backend table as a map; the adapter carries the collection's rules as the page's do. */
function cloudOf<T extends { id: string }>(rules: MergeRules<T>) {
  const rows = new Map<string, T>();
  const adapter: RemoteAdapter<T> = {
    fetch: async () => [...rows.values()].map((r) => ({ ...r })),
    put: async (_u, item) => rows.set(item.id, { ...item }),
    remove: async (_u, id) => (rows.delete(id), true),
    rules,
  };
  return { rows, adapter };
}

const device = <T extends { id: string }>(name: string) => new CollectionStore<T>(user, name, new MemoryStorage());
const word = (w: string, createdAt: number): VocabularyItem => ({ id: crypto.randomUUID(), word: w, category: "General", createdAt });
const snippet = (trigger: string, createdAt: number): Snippet => ({ id: crypto.randomUUID(), trigger, content: `${trigger}!`, category: "personal", createdAt });

describe("merges keep the collections' rules", () => {
  it.each([
    ["vocabulary", vocabularyRules, (k: string, t: number) => word(k, t), ["Zelvon", "zelvon"]],
    ["snippets", snippetRules, (k: string, t: number) => snippet(k, t), ["my address", "My  Address"]],
  ] as const)("%s: two spellings of one key end as the older on both devices and in the cloud", async (name, rules, make, [older, newer]) => {
    const cloud = cloudOf(rules as MergeRules<{ id: string }>);
    const a = device<{ id: string }>(name);
    const b = device<{ id: string }>(name);
    const first = make(older, 1_000);
    a.put(first);
    b.put(make(newer, 2_000));
    for (const d of [a, b, a]) await d.sync(cloud.adapter, () => true);
    expect(a.list()).toEqual([first]);
    expect(b.list()).toEqual([first]);
    expect([...cloud.rows.values()]).toEqual([first]);
    expect(a.pending() || b.pending()).toBe(false);
  });

  it("two full vocabularies merge to the 50 oldest words", async () => {
    const cloud = cloudOf(vocabularyRules);
    const a = device<VocabularyItem>("vocabulary");
    const b = device<VocabularyItem>("vocabulary");
    for (let i = 0; i < maxVocabularyItems; i += 1) {
      a.put(word(`a${i}`, 2 * i));
      b.put(word(`b${i}`, 2 * i + 1));
    }
    for (const d of [a, b, a]) await d.sync(cloud.adapter, () => true);
    const words = (d: CollectionStore<VocabularyItem>) => d.list().map((v) => v.word).sort();
    expect(words(a)).toHaveLength(maxVocabularyItems);
    expect(words(a)).toEqual(words(b));
    expect([...cloud.rows.values()].map((v) => v.word).sort()).toEqual(words(a));
    expect(Math.max(...a.list().map((v) => v.createdAt))).toBe(maxVocabularyItems - 1);
  });

  it("any adds on two devices end unique, within the limit, alike everywhere, each key by its oldest spelling", async () => {
    const spelling = fc.constantFrom("alpha", "Alpha", "ALPHA ", "beta", "Beta", "gamma", "delta", "Delta ");
    const add = fc.record({ device: fc.integer({ min: 0, max: 1 }), text: spelling, at: fc.integer({ min: 0, max: 50 }) });
    await fc.assert(
      fc.asyncProperty(fc.array(add, { maxLength: 20 }), fc.array(fc.integer({ min: 0, max: 1 }), { minLength: 1, maxLength: 4 }), async (adds, order) => {
        const cloud = cloudOf({ ...vocabularyRules, limit: 3 });
        const devices = [device<VocabularyItem>("vocabulary"), device<VocabularyItem>("vocabulary")];
        const made = adds.map((x, i) => ({ ...x, item: { ...word(x.text, x.at), id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}` } }));
        for (const x of made) devices[x.device].put(x.item);
        for (const d of order) await devices[d].sync(cloud.adapter, () => true);
        // Both once more, so that each has seen the other's last push.
        for (const d of [0, 1, 0]) await devices[d].sync(cloud.adapter, () => true);
        const [a, b] = devices.map((d) => d.list().sort((x, y) => x.id.localeCompare(y.id)));
        expect(a).toEqual(b);
        const keys = a.map((v) => textKey(v.word));
        expect(new Set(keys).size).toBe(keys.length);
        expect(a.length).toBeLessThanOrEqual(3);
        // A kept word is the oldest of its key.
        for (const v of a) {
          const rivals = made.filter((x) => textKey(x.text) === textKey(v.word)).map((x) => x.item);
          const oldest = rivals.sort((x, y) => x.createdAt - y.createdAt || x.id.localeCompare(y.id))[0];
          expect(v.id).toBe(oldest.id);
        }
        // As many keys as there were, up to the limit.
        expect(a.length).toBe(Math.min(3, new Set(made.map((x) => textKey(x.text))).size));
      }),
      { seed: 3307, numRuns: 150 },
    );
  });
});
