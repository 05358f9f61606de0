import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CollectionStore } from "../../../web/core/collections";
import { messagesForLanguage } from "../../../web/core/messages";
import { NativeBridge } from "../../../web/core/native-bridge";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { ScratchpadTab, noteStamp } from "../../../web/dashboard/scratchpad-tab";
import type { NotesBackend, ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", async (original) => ({ ...(await original<typeof import("sonner")>()), toast: toasts }));

const userId = "user-1";
const backend: NotesBackend = {
  getCurrentUser: () => ({ id: userId }),
  onAuthChange: () => () => {},
  fetchScratchpadNotes: vi.fn(async () => []),
  upsertScratchpadNote: vi.fn(async () => true),
  deleteScratchpadNote: vi.fn(async () => true),
};

const note = (id: string, content: string, updatedAt: number, pinned = false): ScratchpadNote => ({
  id,
  title: "",
  content,
  contentFormat: "html",
  pinned,
  createdAt: updatedAt,
  updatedAt,
});

function seed(...notes: ScratchpadNote[]) {
  const store = new CollectionStore<ScratchpadNote>(userId, "scratchpad");
  for (const item of notes) store.put(item);
}

function renderTab(settings: Partial<Settings> = {}, onSaveSettings = vi.fn(async () => {})) {
  const all = { ...defaultSettings, appLanguage: "en", privateCloudSync: false, ...settings } as Settings;
  render(
    <TooltipProvider>
      <ScratchpadTab settings={all} onSaveSettings={onSaveSettings} notesBackend={backend} />
    </TooltipProvider>,
  );
  return { onSaveSettings, settings: all };
}

const cardIds = () => [...document.querySelectorAll("[data-note-id]")].map((el) => el.getAttribute("data-note-id"));
const card = (id: string) => within(document.querySelector(`[data-note-id="${id}"]`) as HTMLElement);

let opened: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  toasts.success.mockReset();
  toasts.error.mockReset();
  opened = vi.spyOn(NativeBridge, "openScratchpad").mockResolvedValue();
});
afterEach(() => vi.restoreAllMocks());

describe("note cards", () => {
  it("puts pinned notes first, then the most recently changed", () => {
    seed(note("old-pinned", "<p>Oldest</p>", 1000, true), note("mid", "<p>Middle</p>", 5000), note("new", "<p>Newest</p>", 9000));
    renderTab();
    expect(cardIds()).toEqual(["old-pinned", "new", "mid"]);
    expect(card("old-pinned").getByRole("button", { name: "Unpin note" })).toBeTruthy();
  });

  it("a long note's card draws only its first lines", () => {
    const lines = Array.from({ length: 5000 }, (_, n) => `<div>line ${n}</div>`).join("");
    seed(note("long", lines, 1000));
    renderTab();
    const text = document.querySelector('[data-note-id="long"]')!.textContent ?? "";
    expect(text).toContain("line 0");
    expect(text).toContain("line 39");
    expect(text).not.toContain("line 40");
  });

  it.each([
    ["a tag name matches every note, as the stored HTML is searched", "<p", ["b", "a"]],
    ["a title finds its note", "groceries", ["a"]],
    ["letter case is ignored", "ROADMAP", ["b"]],
  ])("search: %s", (_name, query, ids) => {
    seed(note("a", "<p>Groceries</p><p>milk</p>", 1000), note("b", "<p>Roadmap</p>", 2000));
    renderTab();
    fireEvent.click(screen.getByRole("button", { name: "Search notes" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: query } });
    expect(cardIds()).toEqual(ids);
  });

  it("a search without matches says so with the query", () => {
    seed(note("a", "<p>Groceries</p>", 1000));
    renderTab();
    fireEvent.click(screen.getByRole("button", { name: "Search notes" }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "zebra" } });
    expect(screen.getByText("No matching notes")).toBeTruthy();
    expect(screen.getByText('No results found for "zebra". Try another keyword.')).toBeTruthy();
  });

  it("draws the markdown of a note, or the empty-note hint", () => {
    seed(note("full", "<p><strong>Plan</strong></p><ul><li>step one</li></ul>", 2000), note("blank", "<div><br></div>", 1000));
    renderTab();
    expect(card("full").getByText("step one")).toBeTruthy();
    expect(card("blank").getByText("This note is empty")).toBeTruthy();
    expect(card("blank").getByText("Click to start writing or dictating")).toBeTruthy();
  });

  it.each([
    ["id", "Agu 5"],
    ["en", "Aug 5"],
  ] as const)("the foot of a note changed on 5 August at 09:07 reads %s: %s and 9:07", (language, date) => {
    expect(noteStamp(new Date(2026, 7, 5, 9, 7).getTime(), messagesForLanguage(language))).toEqual({ date, time: "9:07" });
  });

  it("a card click or its edit button selects the note and opens the scratchpad window", () => {
    seed(note("a", "<p>A</p>", 1000), note("b", "<p>B</p>", 2000));
    renderTab();
    fireEvent.click(card("a").getByRole("heading"));
    expect(window.localStorage.getItem(`zelvon:v2:user:${userId}:scratchpad:active`)).toBe("a");
    fireEvent.click(card("b").getByRole("button", { name: "Edit note" }));
    expect(window.localStorage.getItem(`zelvon:v2:user:${userId}:scratchpad:active`)).toBe("b");
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it("a card is reached with the keyboard by its title, which opens the note", () => {
    seed({ ...note("a", "<p>Groceries</p>", 2), title: "Groceries" }, note("b", "", 1));
    renderTab();
    const title = card("a").getByRole("button", { name: "Groceries" });
    expect(title.tabIndex).toBe(0);
    expect(card("b").getByRole("button", { name: messagesForLanguage("en").ui_constants_untitled as string })).toBeTruthy();
    title.focus();
    expect(document.activeElement).toBe(title);
    fireEvent.click(title);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(window.localStorage.getItem(`zelvon:v2:user:${userId}:scratchpad:active`)).toBe("a");
  });

  it("pins without opening the note, and reports a pin that cannot be stored", () => {
    seed(note("a", "<p>A</p>", 1000), note("b", "<p>B</p>", 2000));
    renderTab();
    fireEvent.click(card("a").getByRole("button", { name: "Pin note" }));
    expect(cardIds()).toEqual(["a", "b"]);
    expect(opened).not.toHaveBeenCalled();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    fireEvent.click(card("b").getByRole("button", { name: "Pin note" }));
    expect(toasts.error).toHaveBeenCalledWith("Could not save changes. Try again.");
  });

  it("deletes after confirmation", async () => {
    seed(note("a", "<p>A</p>", 1000));
    renderTab();
    fireEvent.click(card("a").getByRole("button", { name: "Delete note" }));
    const dialog = within(screen.getByRole("dialog"));
    expect(dialog.getByText("Delete note?")).toBeTruthy();
    await act(async () => fireEvent.click(dialog.getByRole("button", { name: "Delete" })));
    expect(cardIds()).toEqual([]);
    expect(toasts.success).toHaveBeenCalledWith("Note deleted from this device");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a deletion that cannot be stored keeps the dialog open with the failure", async () => {
    seed(note("a", "<p>A</p>", 1000));
    renderTab();
    fireEvent.click(card("a").getByRole("button", { name: "Delete note" }));
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const dialog = within(screen.getByRole("dialog"));
    await act(async () => fireEvent.click(dialog.getByRole("button", { name: "Delete" })));
    expect(toasts.error).toHaveBeenCalledWith("Could not delete note from this device");
    expect(dialog.getByRole("alert").textContent).toBe("Could not delete note from this device");
    expect(cardIds()).toEqual(["a"]);
  });
});

describe("without notes", () => {
  it("shows the introduction and the empty list, and both create a note in the scratchpad window", () => {
    renderTab();
    expect(screen.getByTestId("scratchpad-intro")).toBeTruthy();
    expect(screen.getByText("No notes in Scratchpad yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start a new note" }));
    expect(cardIds()).toHaveLength(1);
    const created = cardIds()[0];
    expect(window.localStorage.getItem(`zelvon:v2:user:${userId}:scratchpad:active`)).toBe(created);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("scratchpad-intro")).toBeNull();
  });

  it("a note that cannot be created is reported and opens nothing", () => {
    renderTab();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    fireEvent.click(screen.getByRole("button", { name: "Create New Note" }));
    expect(toasts.error).toHaveBeenCalledWith("Could not create note on this device");
    expect(opened).not.toHaveBeenCalled();
  });
});

describe("header controls", () => {
  it.each([
    [false, false],
    [true, true],
  ])("with note sync %s the refresh button is shown: %s", (privateCloudSync, shown) => {
    renderTab({ privateCloudSync });
    expect(screen.queryByRole("button", { name: "Refresh notes" }) !== null).toBe(shown);
  });

  it("the panel switch is on without the field and saves it as false", async () => {
    const { onSaveSettings, settings } = renderTab({ skivBarScratchpadEnabled: undefined });
    const toggle = screen.getByRole("switch", { name: "Add to Zelvon Panel" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await act(async () => fireEvent.click(toggle));
    expect(onSaveSettings).toHaveBeenCalledWith({ ...settings, skivBarScratchpadEnabled: false });
    expect(toasts.success).toHaveBeenCalledWith("Settings saved", { id: "scratchpad-preferences" });
  });

  it("a refused switch save is reported and the switch shows the stored value again", async () => {
    renderTab({ skivBarScratchpadEnabled: true }, vi.fn(async () => Promise.reject(new Error("refused"))));
    const toggle = screen.getByRole("switch", { name: "Add to Zelvon Panel" });
    await act(async () => fireEvent.click(toggle));
    expect(toasts.error).toHaveBeenCalledWith("Could not save this preference. Please try again.", { id: "scratchpad-preferences" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
  });
});
