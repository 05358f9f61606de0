import { act, renderHook, waitFor } from "@testing-library/react";
import DOMPurify from "dompurify";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { CollectionStore } from "../../../web/core/collections";
import { userStorageKey } from "../../../web/core/storage-keys";
import { longNoteChars, useScratchpadNotes, type ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import { signedIn, useStandin } from "../support/standin";

const env = useStandin();

async function account(email: string) {
  const s = await signedIn(env.standin, email);
  env.backends.push(s.backend);
  return s;
}

const stored = (id: string, content: string, updatedAt = 1000): ScratchpadNote => ({ id, title: "", content, contentFormat: "html", pinned: false, createdAt: 1000, updatedAt });

describe("note store against the backend", () => {
  it("reads a plain row as note HTML and stores it as HTML on its first change", async () => {
    const { backend, user } = await account("plain@example.com");
    const id = crypto.randomUUID();
    await backend.upsertScratchpadNote(user.id, { id, title: "", content: "# Plan\n- [x] milk", contentFormat: "plain", createdAt: 1, updatedAt: 1 });

    const { result } = renderHook(() => useScratchpadNotes({ appLanguage: "en", privateCloudSync: true }, true, backend));
    await waitFor(() => expect(result.current.notes).toHaveLength(1), { timeout: 15_000 });
    const note = result.current.notes[0];
    expect(note.title).toBe("Plan");
    const doc = new DOMParser().parseFromString(note.content, "text/html");
    expect(doc.querySelector("h1")?.textContent).toBe("Plan");
    expect(doc.querySelector(".scratchpad-check-item input")?.hasAttribute("checked")).toBe(true);
    expect((await backend.fetchScratchpadNotes(user.id))[0].contentFormat).toBe("plain");
    await waitFor(() => expect(result.current.saveState).toBe("synced"), { timeout: 15_000 });

    const keyBefore = result.current.editorKey;
    act(() => result.current.updateContent(id, "<div>Changed <b>text</b></div>"));
    expect(result.current.editorKey).toBe(keyBefore);
    await waitFor(async () => expect((await backend.fetchScratchpadNotes(user.id))[0]).toMatchObject({ contentFormat: "html", title: "Changed text" }), { timeout: 15_000 });
  });

  it("with note sync off keeps notes on the device only", async () => {
    const { backend, user } = await account("local-notes@example.com");
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    act(() => void result.current.createNote());
    expect(result.current.notes).toHaveLength(1);
    expect(result.current.saveState).toBe("local");
    await new Promise((r) => setTimeout(r, 1200));
    expect(await backend.fetchScratchpadNotes(user.id)).toEqual([]);
  });
});

describe("view state", () => {
  it("keeps tabs and the active note in storage and moves on after close and delete", async () => {
    const { backend, user } = await account("tabs@example.com");
    window.localStorage.setItem(userStorageKey(user.id, "scratchpad:revisions"), "[]");
    window.localStorage.setItem(userStorageKey(user.id, "scratchpad:tabs"), "{not json");
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    expect(result.current.openTabIds).toEqual([]);
    expect(window.localStorage.getItem(userStorageKey(user.id, "scratchpad:revisions"))).toBeNull();

    const made: string[] = [];
    for (let n = 0; n < 3; n += 1) act(() => void made.push(result.current.createNote()!.id));
    const [a, b, c] = made;
    act(() => result.current.selectNote(a));
    expect(result.current.openTabIds).toEqual([a, b, c]);
    expect(window.localStorage.getItem(result.current.keys.active)).toBe(a);
    expect(JSON.parse(window.localStorage.getItem(result.current.keys.tabs)!)).toEqual([a, b, c]);

    // Closing the active tab selects the most recently opened remaining one.
    act(() => result.current.closeTab(a));
    expect(result.current.activeNoteId).toBe(c);
    expect(result.current.openTabIds).toEqual([b, c]);

    // Deleting the active note: its tab goes and the first remaining note becomes active.
    act(() => result.current.setDeleteId(c));
    let deleted = false;
    act(() => void (deleted = result.current.confirmDelete()));
    expect(deleted).toBe(true);
    expect(result.current.openTabIds).not.toContain(c);
    expect(result.current.notes.map((n) => n.id)).not.toContain(c);
    expect([a, b]).toContain(result.current.activeNote?.id);
    expect(result.current.openTabIds).toContain(result.current.activeNoteId);
  });

  it("closing the only tab of the only note reopens it", async () => {
    const { backend } = await account("single@example.com");
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    let id = "";
    act(() => void (id = result.current.createNote()!.id));
    act(() => result.current.closeTab(id));
    expect(result.current.activeNoteId).toBe(id);
    expect(result.current.openTabIds).toEqual([id]);
  });

  it("typing into one note normalises that note alone, once a keystroke", async () => {
    const { backend, user } = await account("typing@example.com");
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    for (const id of ["a", "b", "c"]) store.put(stored(id, `<div>note ${id}</div>`));
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    act(() => result.current.selectNote("b"));
    const sanitize = vi.spyOn(DOMPurify, "sanitize");
    try {
      // Marked up: a line of plain text is known clean without the sanitiser.
      act(() => result.current.updateContent("b", "<div>note b, <b>edited</b></div>"));
      act(() => result.current.updateContent("b", "<div>note b, <b>edited</b> again</div>"));
      expect(sanitize).toHaveBeenCalledTimes(2);
    } finally {
      sanitize.mockRestore();
    }
    const b = result.current.notes.find((n) => n.id === "b");
    expect(b).toMatchObject({ title: "note b, edited again", content: "<div>note b, <b>edited</b> again</div>" });
    expect(result.current.notes.map((n) => n.title).sort()).toEqual(["note a", "note b, edited again", "note c"]);
  });

  it("a long note is written once typing pauses, and at once when the page hides, the session ends, an action needs it or the store goes", async () => {
    const { backend, user } = await account("long@example.com");
    // The shell's page bridge, as the shell installs it before the page runs.
    const shell: { label: string; invoke: () => Promise<unknown>; onEvent?: ((name: string, payload: unknown) => void) | null } = {
      label: "scratchpad",
      invoke: () => Promise.resolve(null),
    };
    Object.defineProperty(window, "__ZELVON_IPC__", { value: shell, configurable: true });
    onTestFinished(() => void delete (window as { __ZELVON_IPC__?: unknown }).__ZELVON_IPC__);
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    const body = `<div>${"word ".repeat(longNoteChars / 5)}</div>`;
    store.put(stored("long", `<div>Long</div>${body}`));
    store.put(stored("short", "<div>Short</div>"));
    const { result, unmount } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    act(() => result.current.selectNote("long"));
    const inStorage = (id: string) => store.read(id)?.item;
    const type = (id: string, title: string) => act(() => result.current.updateContent(id, `<div>${title}</div>${id === "long" ? body : ""}`));

    // Shown at once, written after the pause.
    type("long", "Typed 1");
    type("long", "Typed 2");
    expect(result.current.notes.find((n) => n.id === "long")?.title).toBe("Typed 2");
    expect(inStorage("long")?.title).toBe("");
    await waitFor(() => expect(inStorage("long")?.title).toBe("Typed 2"));

    // A short note is written at every change, and writes what waits first.
    type("long", "Typed 3");
    type("short", "Short 2");
    expect([inStorage("long")?.title, inStorage("short")?.title]).toEqual(["Typed 3", "Short 2"]);

    const hides: [string, () => void][] = [
      ["page hidden", () => {
        const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
        document.dispatchEvent(new Event("visibilitychange"));
        visibility.mockRestore();
      }],
      ["page left", () => window.dispatchEvent(new Event("pagehide"))],
      ["session ends", () => shell.onEvent?.("zelvon://session-end", null)],
      ["pin toggled", () => void result.current.togglePin("long")],
      ["other note chosen", () => result.current.selectNote("short")],
    ];
    for (const [when, hide] of hides) {
      type("long", `Before ${when}`);
      expect([when, inStorage("long")?.title]).not.toEqual([when, `Before ${when}`]);
      act(hide);
      expect([when, inStorage("long")?.title]).toEqual([when, `Before ${when}`]);
    }
    expect(inStorage("long")?.pinned).toBe(true);

    type("long", "Before unmount");
    unmount();
    expect(inStorage("long")?.title).toBe("Before unmount");
  });

  it("a long note's late write keeps what another window changed meanwhile", async () => {
    const { backend, user } = await account("late-write@example.com");
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    const body = `<div>${"word ".repeat(longNoteChars / 5)}</div>`;
    store.put(stored("long", `<div>Long</div>${body}`));
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    act(() => result.current.selectNote("long"));
    const elsewhere = (change: (note: ScratchpadNote) => ScratchpadNote) => store.put(change(store.read("long")!.item));
    const writeNow = () => act(() => void window.dispatchEvent(new Event("pagehide")));

    // The dashboard pins the note while what was typed waits to be written.
    act(() => result.current.updateContent("long", `<div>Typed</div>${body}`));
    elsewhere((note) => ({ ...note, pinned: true }));
    writeNow();
    expect(store.read("long")?.item).toMatchObject({ title: "Typed", pinned: true });

    // A pin toggled here flips the stored one, whatever this window last saw.
    elsewhere((note) => ({ ...note, pinned: false }));
    act(() => void result.current.togglePin("long"));
    expect(store.read("long")?.item).toMatchObject({ title: "Typed", pinned: true });

    // Deleted elsewhere: the waiting write does not bring it back.
    act(() => result.current.updateContent("long", `<div>Typed again</div>${body}`));
    store.remove("long");
    writeNow();
    expect(store.read("long")).toMatchObject({ deleted: true, item: { title: "Typed" } });
  });

  it("a long note's keystroke renders again only when it changes the title, and what waits stays shown whatever else changes", async () => {
    const { backend, user } = await account("long-renders@example.com");
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    const body = `<div>${"word ".repeat(longNoteChars / 5)}</div>`;
    store.put(stored("long", `<div>Long</div>${body}`));
    store.put(stored("other", "<div>Other</div>"));
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useScratchpadNotes({ privateCloudSync: false }, true, backend);
    });
    act(() => result.current.selectNote("long"));
    await waitFor(() => expect(result.current.activeNote?.title).toBe("Long"));
    const key = result.current.editorKey;
    const long = () => result.current.notes.find((n) => n.id === "long");

    const before = renders;
    act(() => result.current.updateContent("long", `<div>Long</div>${body}<div>a</div>`));
    act(() => result.current.updateContent("long", `<div>Long</div>${body}<div>ab</div>`));
    expect(renders).toBe(before);
    act(() => result.current.updateContent("long", `<div>Longer</div>${body}<div>ab</div>`));
    expect(renders).toBeGreaterThan(before);
    expect(long()?.title).toBe("Longer");

    // Typed on unseen; then another window writes another note: the list shows the typing, and the editor does not reload.
    act(() => result.current.updateContent("long", `<div>Longer</div>${body}<div>abc</div>`));
    act(() => {
      store.put(stored("other", "<div>Other, edited elsewhere</div>", 2000));
      window.dispatchEvent(new StorageEvent("storage", { key: `${store.prefix}other` }));
    });
    expect(result.current.notes.find((n) => n.id === "other")?.title).toBe("Other, edited elsewhere");
    expect(long()?.content).toBe(`<div>Longer</div>${body}<div>abc</div>`);
    expect(result.current.editorKey).toBe(key);
    await waitFor(() => expect(store.read("long")?.item.content).toBe(`<div>Longer</div>${body}<div>abc</div>`));
    expect(result.current.editorKey).toBe(key);
  });

  it("follows the active note and content written by another window", async () => {
    const { backend, user } = await account("follow@example.com");
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    store.put(stored("one", "<div>first</div>"));
    store.put(stored("two", "<div>second</div>"));
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    act(() => result.current.selectNote("one"));

    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: result.current.keys.active, newValue: "two" }));
    });
    expect(result.current.activeNote?.id).toBe("two");
    expect(result.current.openTabIds).toContain("two");

    const key = result.current.editorKey;
    act(() => {
      store.put(stored("two", "<div>edited elsewhere</div>", 2000));
      window.dispatchEvent(new StorageEvent("storage", { key: `${store.prefix}two` }));
    });
    expect(result.current.activeNote?.content).toBe("<div>edited elsewhere</div>");
    expect(result.current.editorKey).toBeGreaterThan(key);
  });

  it("a refused local write reports a storage error and creates nothing", async () => {
    const { backend } = await account("full@example.com");
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, true, backend));
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let made: ScratchpadNote | undefined;
    act(() => void (made = result.current.createNote()));
    setItem.mockRestore();
    warn.mockRestore();
    expect(made).toBeUndefined();
    expect(result.current.notes).toEqual([]);
    expect(result.current.saveState).toBe("storage-error");
  });

  it("filters by title and preview text", async () => {
    const { backend, user } = await account("search@example.com");
    const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
    store.put(stored("a", "<h1>Groceries</h1><ul><li>Milk</li></ul>"));
    store.put(stored("b", "<div>Call <b>Ann</b></div>"));
    const { result } = renderHook(() => useScratchpadNotes({ privateCloudSync: false }, false, backend));
    act(() => result.current.setSearch("  milk "));
    expect(result.current.filteredNotes.map((n) => n.id)).toEqual(["a"]);
    act(() => result.current.setSearch("div"));
    expect(result.current.filteredNotes).toEqual([]);
    // A note that changed while a search is on is searched in its new text.
    act(() => result.current.setSearch("milk"));
    act(() => result.current.updateContent("b", "<div>Milk run</div>"));
    expect(result.current.filteredNotes.map((n) => n.id).sort()).toEqual(["a", "b"]);
    act(() => result.current.updateContent("a", "<h1>Groceries</h1><ul><li>Bread</li></ul>"));
    expect(result.current.filteredNotes.map((n) => n.id)).toEqual(["b"]);
  });
});
