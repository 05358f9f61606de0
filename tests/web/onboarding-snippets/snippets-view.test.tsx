import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildSnippet, SnippetsView } from "../../../web/account/snippets-view";
import { CollectionStore } from "../../../web/core/collections";
import type { Snippet } from "../../../web/core/hosted-backend";
import { messagesForLanguage } from "../../../web/core/messages";
import { NativeBridge } from "../../../web/core/native-bridge";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { AppToaster } from "../../../web/core/ui/toaster";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import type { CollectionAccount } from "../../../web/core/use-collection";

const userId = "user-1";
const account: CollectionAccount = { getCurrentUser: () => ({ id: userId }), onAuthChange: () => () => {} };
const settings: Settings = { ...defaultSettings, appLanguage: "en", snippetsCloudSync: false };
const texts = messagesForLanguage("en");

const stored = (trigger: string, createdAt: number, content = `text of ${trigger}`): Snippet => ({ id: crypto.randomUUID(), trigger, content, category: "personal", createdAt, updatedAt: createdAt });

function seed(...snippets: Snippet[]) {
  const store = new CollectionStore<Snippet>(userId, "snippets");
  for (const snippet of snippets) store.put(snippet);
  return store;
}

function mount(extra: Partial<Settings> = {}) {
  return render(
    <TooltipProvider>
      <AppToaster closeLabel="Close" />
      <SnippetsView settings={{ ...settings, ...extra }} account={account} />
    </TooltipProvider>,
  );
}

const triggers = () => [...document.querySelectorAll("[data-snippet-id] .font-mono")].map((badge) => badge.textContent);
const button = (name: string) => screen.getByRole("button", { name });

async function openEditorAndType(trigger: string, content: string) {
  fireEvent.click(button("Add Snippet"));
  const dialog = await screen.findByRole("dialog");
  fireEvent.change(within(dialog).getByLabelText("Voice Trigger / Short Phrase"), { target: { value: trigger } });
  fireEvent.change(within(dialog).getByLabelText("Expanded Text / Full Output"), { target: { value: content } });
  return dialog;
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("buildSnippet", () => {
  const existing = stored("my address", 10);

  it.each<[string, string, string, Snippet | null, string | null]>([
    ["blank trigger does nothing", "   ", "content", null, null],
    ["blank content does nothing", "trigger", " \n ", null, null],
    ["a trigger over 64 after normalisation", "\uFB00".repeat(33), "content", null, texts.ui_snippetsview_use_up_to_64_characters_for_the as string],
    ["content over 4,000 after trimming", "sig", "x".repeat(4_001), null, texts.ui_snippetsview_use_up_to_64_characters_for_the as string],
    ["another snippet's trigger in other case and spacing", "  MY \t ADDRESS ", "content", null, texts.ui_snippetsview_this_trigger_is_already_used_choose_a as string],
  ])("%s", (_name, trigger, content, editing, error) => {
    expect(buildSnippet(trigger, content, editing, [existing], texts)).toEqual({ ok: false, error });
  });

  it("normalises the trigger, trims the content and keeps an edited snippet's identity", () => {
    const made = buildSnippet("  my   address  ", `  ${"y".repeat(4_000)}  `, existing, [existing], texts, 99);
    expect(made).toEqual({ ok: true, snippet: { id: existing.id, trigger: "my address", content: "y".repeat(4_000), category: "personal", createdAt: 10, updatedAt: 99 } });
  });
});

describe("SnippetsView", () => {
  it("adds a snippet with its trigger normalised, then refuses the same trigger in another case", async () => {
    mount();
    const dialog = await openEditorAndType("  work   email  ", "  me@example.com \n");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add Snippet" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(await screen.findByText("Snippet saved on this device")).toBeTruthy();
    const list = new CollectionStore<Snippet>(userId, "snippets").list();
    expect(list).toMatchObject([{ trigger: "work email", content: "me@example.com", category: "personal" }]);

    const again = await openEditorAndType("WORK EMAIL", "other");
    fireEvent.click(within(again).getByRole("button", { name: "Add Snippet" }));
    expect(within(again).getByRole("alert").textContent).toBe("This trigger is already used. Choose a different phrase.");
    expect(new CollectionStore<Snippet>(userId, "snippets").list()).toHaveLength(1);
  });

  it("the submit button waits for both texts", async () => {
    mount();
    const dialog = await openEditorAndType("sig", "  ");
    expect(within(dialog).getByRole("button", { name: "Add Snippet" })).toHaveProperty("disabled", true);
  });

  it("edits a snippet without changing its trigger", async () => {
    const original = stored("brb", 5);
    seed(original);
    mount();
    fireEvent.click(button("Edit brb"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Edit Snippet")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Expanded Text / Full Output"), { target: { value: "be right back" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save Changes" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(new CollectionStore<Snippet>(userId, "snippets").list()).toMatchObject([{ id: original.id, trigger: "brb", content: "be right back", createdAt: 5 }]);
  });

  it("a refused local write keeps the editor open with its texts", async () => {
    mount();
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key.includes("snippets:item:")) throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    const dialog = await openEditorAndType("sig", "Best regards");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add Snippet" }));
    expect(await screen.findByText("Could not save snippet on this device")).toBeTruthy();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect((within(dialog).getByLabelText("Voice Trigger / Short Phrase") as HTMLInputElement).value).toBe("sig");
    expect(document.querySelector("[data-save-state='storage-error']")).not.toBeNull();
  });

  it("deletes after confirmation; a refused delete keeps the dialog open with its text", async () => {
    seed(stored("brb", 5), stored("sig", 6));
    mount();
    fireEvent.click(button("Delete brb"));
    const confirm = await screen.findByRole("dialog");
    expect(within(confirm).getByText("Delete snippet?")).toBeTruthy();
    fireEvent.click(within(confirm).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(triggers()).toEqual(['"sig"']));

    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key.includes("snippets:item:")) throw new DOMException("full", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    fireEvent.click(button("Delete sig"));
    const second = await screen.findByRole("dialog");
    fireEvent.click(within(second).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(within(second).getByRole("alert").textContent).toBe("Could not delete snippet from this device"));
    expect(triggers()).toEqual(['"sig"']);
  });

  it("searches trigger and content; a search of blanks shows everything", async () => {
    seed(stored("brb", 1, "be right back"), stored("sig", 2, "Best regards"), stored("addr", 3, "Main street 1"));
    mount();
    fireEvent.click(button("Search snippets"));
    const field = screen.getByPlaceholderText("Search snippets...");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "REGARDS" } });
    expect(triggers()).toEqual(['"sig"']);
    fireEvent.change(field, { target: { value: "   " } });
    expect(triggers()).toHaveLength(3);
    fireEvent.change(field, { target: { value: "nothing like this" } });
    expect(screen.getByText("No matching snippets yet.")).toBeTruthy();
    fireEvent.click(button("Close search"));
    expect(triggers()).toHaveLength(3);
  });

  it("sorts newest first, A–Z with the locale-aware comparison, and back", async () => {
    seed(stored("beta", 1), stored("Alpha", 3), stored("álpha", 2), stored("alpha zulu", 4));
    mount();
    expect(triggers()).toEqual(['"alpha zulu"', '"Alpha"', '"álpha"', '"beta"']);
    fireEvent.click(button("Sort A–Z"));
    expect(triggers()).toEqual(['"Alpha"', '"álpha"', '"alpha zulu"', '"beta"']);
    fireEvent.click(button("Sort by Newest"));
    expect(triggers()).toEqual(['"alpha zulu"', '"Alpha"', '"álpha"', '"beta"']);
  });

  it("stored duplicates raise the alert and neither expands in the preview", async () => {
    seed(stored("BRB", 1, "be right back"), stored("brb", 2, "bye"), stored("sig", 3, "Best regards"));
    mount();
    expect(screen.getByRole("alert").textContent).toBe(texts.ui_snippetsview_duplicate_triggers_are_disabled_edit_or_delete);
    expect(screen.queryByRole("status", { name: "Expansion preview" })).toBeNull();
    const field = screen.getByLabelText("Try a phrase");
    fireEvent.change(field, { target: { value: "brb now, sig" } });
    expect(screen.getByLabelText("Expansion preview").textContent).toBe("brb now, Best regards");
    fireEvent.change(field, { target: { value: "" } });
    expect(screen.queryByLabelText("Expansion preview")).toBeNull();
  });

  it("the banner, once dismissed, stays away for this account", async () => {
    const first = mount();
    expect(screen.getByText("Say Less, Type More")).toBeTruthy();
    fireEvent.click(button("Dismiss banner"));
    expect(screen.queryByText("Say Less, Type More")).toBeNull();
    expect(window.localStorage.getItem("zelvon:v2:user:user-1:snippets:hero-dismissed")).toBe("true");
    first.unmount();
    mount();
    expect(screen.queryByText("Say Less, Type More")).toBeNull();
  });

  it("copies the content and marks the card for 2 s; a refused clipboard says so", async () => {
    seed(stored("sig", 1, "Best regards"));
    const copy = vi.spyOn(NativeBridge, "copyText").mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    mount();
    await act(async () => void fireEvent.click(button("Copy sig")));
    expect(copy).toHaveBeenCalledWith("Best regards");
    expect(document.querySelector("[data-copied='true']")).not.toBeNull();
    expect(await screen.findByText("Text copied")).toBeTruthy();
    await waitFor(() => expect(document.querySelector("[data-copied='true']")).toBeNull(), { timeout: 3_000 });
    await act(async () => void fireEvent.click(button("Copy sig")));
    expect(await screen.findByText("Could not copy. Select and copy the text manually.")).toBeTruthy();
    expect(document.querySelector("[data-copied='true']")).toBeNull();
  });

  it("offers the sync button only while snippet synchronisation is on", async () => {
    const off = mount();
    expect(screen.queryByRole("button", { name: "Sync with Cloud" })).toBeNull();
    const dialog = await openEditorAndType("sig", "Best regards");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add Snippet" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(new CollectionStore<Snippet>(userId, "snippets").pending()).toBe(true);
    expect(document.querySelector("[data-save-state]")).toBeNull();
    off.unmount();
    mount({ snippetsCloudSync: undefined });
    expect(button("Sync with Cloud")).toBeTruthy();
  });
});
