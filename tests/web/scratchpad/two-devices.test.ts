import { describe, expect, it } from "vitest";
import { CollectionStore, type RemoteAdapter } from "../../../web/core/collections";
import { scratchpadAdapterFor, type ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import { backendFor, MemoryStorage, signedIn, useStandin } from "../support/standin";

const env = useStandin();

// Every edit keeps the stamp 1000, as from devices whose clocks lag each other: what another
// device pushed must reach this one all the same.
const note = (id: string, content: string): ScratchpadNote => ({ id, title: "", content, contentFormat: "html", pinned: false, createdAt: 1000, updatedAt: 1000 });

/** A device: its own local storage and its own session of the same account. */
async function devices(email: string) {
  const { backend, user } = await signedIn(env.standin, email);
  const other = backendFor(env.standin);
  env.backends.push(backend, other);
  await other.waitForInitialSession();
  await other.signIn(email, "secret-pass");
  const device = (b: typeof backend, english: boolean) => {
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad", new MemoryStorage());
    const adapter = scratchpadAdapterFor(b, english);
    return {
      store,
      sync: () => store.sync(adapter, () => true),
      edit: (id: string, content: string) => store.put({ ...store.read(id)!.item, content }),
      contents: () => store.list().map((n) => n.content).sort(),
    };
  };
  const cloud = async () => (await backend.fetchScratchpadNotes(user.id)).map((n) => n.content).sort();
  return { a: device(backend, false), b: device(other, true), cloud };
}

describe("two devices edit one note", () => {
  it("the device that pushes over the other's newer edit keeps that edit as a note of its own, once", async () => {
    const { a, b, cloud } = await devices("two-devices@example.com");
    const id = crypto.randomUUID();
    a.store.put(note(id, "<div>Belanja</div><div>susu</div>"));
    await a.sync();
    await b.sync();

    // A edits and syncs; B, clean and not synced since, edits another line and syncs.
    a.edit(id, "<div>Belanja</div><div>susu</div><div>kopi</div>");
    await a.sync();
    b.edit(id, "<div>Belanja</div><div>teh</div>");
    await b.sync();

    const copy = "<div>Belanja (other version)</div><div>Belanja</div><div>susu</div><div>kopi</div>";
    // B's pending edit wins the note; A's version stands beside it, titled with the marker.
    expect(await cloud()).toEqual([copy, "<div>Belanja</div><div>teh</div>"].sort());
    expect(b.store.read(id)?.item.content).toBe("<div>Belanja</div><div>teh</div>");
    await a.sync();
    expect(a.contents()).toEqual(await cloud());
    expect(a.store.list().find((n) => n.id !== id)?.title).toBe("Belanja (other version)");

    // Edits made on top of what the cloud holds make no copy, nor do later synchronisations.
    a.edit(id, "<div>Belanja</div><div>teh manis</div>");
    await a.sync();
    await b.sync();
    b.edit(id, "<div>Belanja</div><div>teh tawar</div>");
    await b.sync();
    await a.sync();
    expect(await cloud()).toEqual([copy, "<div>Belanja</div><div>teh tawar</div>"].sort());
    expect(a.contents()).toEqual(await cloud());
  });

  it("a deletion pushed over the other device's newer edit keeps that edit; the copy's title is in the pushing device's language", async () => {
    const { a, b, cloud } = await devices("two-devices-delete@example.com");
    const id = crypto.randomUUID();
    b.store.put(note(id, "<div>Rapat</div>"));
    await b.sync();
    await a.sync();
    b.edit(id, "<div>Rapat</div><div>jam 9</div>");
    await b.sync();
    a.store.remove(id);
    await a.sync();
    expect(await cloud()).toEqual(["<div>Rapat (versi lain)</div><div>Rapat</div><div>jam 9</div>"]);
  });
});

describe("conflict copy at the push", () => {
  it("a push refused after the copy was made makes no second copy; the copy goes up next time", async () => {
    const rows = new Map<string, ScratchpadNote>();
    let refuse = 0;
    const inner = scratchpadAdapterFor({} as never, true);
    const adapter: RemoteAdapter<ScratchpadNote> = {
      ...inner,
      fetch: async () => [...rows.values()].map((n) => ({ ...n })),
      put: async (_u, n) => {
        if (refuse > 0) return (refuse -= 1), false;
        rows.set(n.id, { ...n });
        return true;
      },
      remove: async (_u, id) => rows.delete(id),
    };
    const store = new CollectionStore<ScratchpadNote>("u-refused", "scratchpad", new MemoryStorage());
    rows.set("n", note("n", "<div>Cloud</div>"));
    await store.sync(adapter, () => true);
    rows.set("n", note("n", "<div>Edited elsewhere</div>"));
    store.put({ ...store.read("n")!.item, content: "<div>Local</div>" });

    refuse = 1;
    await expect(store.sync(adapter, () => true)).rejects.toThrow("Cloud write failed");
    expect(store.list()).toHaveLength(2);
    await store.sync(adapter, () => true);
    expect([...rows.values()].map((n) => n.content).sort()).toEqual(["<div>Edited elsewhere (other version)</div><div>Edited elsewhere</div>", "<div>Local</div>"]);
    expect(store.list()).toHaveLength(2);
    expect(store.pending()).toBe(false);
  });
});
