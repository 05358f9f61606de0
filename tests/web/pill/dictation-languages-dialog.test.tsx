import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DictationLanguagesDialog, searchLanguages } from "../../../web/account/dictation-languages-dialog";
import { defaultSettings, type Settings } from "../../../web/core/settings";

function settingsWith(fields: Partial<Settings>): Settings {
  return { ...defaultSettings, appLanguage: "en", ...fields } as Settings;
}

function mount(fields: Partial<Settings>, onSave: (next: Settings) => Promise<unknown> = vi.fn(async () => {})) {
  const onClose = vi.fn();
  const settings = settingsWith(fields);
  render(<DictationLanguagesDialog settings={settings} onSave={onSave} onClose={onClose} />);
  return { onClose, onSave, settings };
}

const card = (code: string) => document.querySelector<HTMLButtonElement>(`[data-language-card="${code}"]`)!;
// Queries by attribute: the grid holds 100 cards, over which role queries are slow.
const byLabel = (label: string, root: ParentNode = document) => root.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
const button = (text: string, root: ParentNode = document) => [...root.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const confirmation = () => document.querySelector<HTMLElement>('[role="dialog"]:has(> div > [aria-label="Keep editing"])');
const removeButton = (name: string) => byLabel(`Remove ${name}`);
const chosenNames = () =>
  [...document.querySelectorAll('button[aria-label^="Remove "]')].map((element) => element.getAttribute("aria-label")!.slice("Remove ".length));
const alertText = () => [...document.querySelectorAll('[role="alert"]')].map((element) => element.textContent);

async function closeHeader() {
  await act(async () => fireEvent.click(byLabel("Close")));
}

beforeEach(() => {
  vi.spyOn(toast, "success").mockImplementation(() => 1);
  vi.spyOn(toast, "error").mockImplementation(() => 1);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("choosing languages", () => {
  it("moves a removed and re-added language to the end, yet closing counts it unchanged", async () => {
    vi.useFakeTimers();
    const { onClose } = mount({ dictationLanguages: ["id", "en", "fr"], dictationAutoDetect: false, dictationLanguage: "id" });
    fireEvent.click(removeButton("English"));
    expect(card("en").getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(card("en"));
    expect(card("en").getAttribute("aria-pressed")).toBe("true");
    expect(chosenNames()).toEqual(["Indonesian", "French", "English"]);
    await closeHeader();
    expect(confirmation()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(180));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("saves the new order", async () => {
    const { onSave } = mount({ dictationLanguages: ["id", "en", "fr"], dictationAutoDetect: false, dictationLanguage: "id" });
    fireEvent.click(removeButton("English"));
    fireEvent.click(card("en"));
    await act(async () => fireEvent.click(button("Save and close")));
    expect(onSave).toHaveBeenCalledWith(expect.objectContaining({ dictationLanguages: ["id", "fr", "en"], selectedLanguage: "id" }));
  });

  it("lets auto-detection remove the active language, making the first remaining one active", async () => {
    const { onSave } = mount({ dictationLanguages: ["id", "en"], dictationAutoDetect: true, dictationLanguage: "id" });
    fireEvent.click(removeButton("Indonesian"));
    expect(chosenNames()).toEqual(["English"]);
    await act(async () => fireEvent.click(button("Save and close")));
    expect(onSave).toHaveBeenCalledWith(expect.objectContaining({ dictationLanguages: ["en"], dictationLanguage: "en", dictationAutoDetect: true, selectedLanguage: "auto" }));
  });

  it.each([
    ["the last language, auto-detect on", { dictationLanguages: ["fr"], dictationAutoDetect: true }, "French", "Keep at least one language in your shortcuts."],
    ["the last language, auto-detect off", { dictationLanguages: ["fr"], dictationAutoDetect: false, dictationLanguage: "fr" }, "French", "Keep at least one language in your shortcuts."],
    ["the active language", { dictationLanguages: ["id", "en"], dictationAutoDetect: false, dictationLanguage: "en" }, "English", "Choose another active language before removing this one."],
  ])("refuses to remove %s", (_name, fields, language, message) => {
    mount(fields);
    const before = chosenNames();
    fireEvent.click(removeButton(language));
    expect(alertText()).toEqual([message]);
    expect(chosenNames()).toEqual(before);
    // The next change clears the refusal.
    fireEvent.click(byLabel("Auto-detect"));
    expect(alertText()).toEqual([]);
  });

  it("makes a radio choice the active language and stores it as the selected one", async () => {
    const { onSave } = mount({ dictationLanguages: ["id", "en"], dictationAutoDetect: true, dictationLanguage: "id" });
    fireEvent.click(byLabel("Auto-detect"));
    const group = byLabel("Active language");
    expect(group.getAttribute("role")).toBe("radiogroup");
    fireEvent.click(within(group).getByRole("radio", { name: "English" }));
    await act(async () => fireEvent.click(button("Save and close")));
    expect(onSave).toHaveBeenCalledWith(expect.objectContaining({ dictationAutoDetect: false, dictationLanguage: "en", selectedLanguage: "en" }));
  });
});

describe("search", () => {
  it.each([
    ["the start of an English name", "Jav", ["jw"]],
    ["a native name", "basa jawa", ["jw"]],
    ["a code", "yue", ["yue"]],
    ["blanks only", "   ", null],
  ])("by %s", (_name, query, codes) => {
    const found = searchLanguages(query, "en-US");
    if (codes === null) expect(found).toHaveLength(100);
    else expect(found.map((entry) => entry.code)).toEqual(codes);
  });

  it("focuses the field on opening and says when nothing matches", () => {
    mount({});
    const field = screen.getByRole("searchbox", { name: "Search languages" });
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "zzzz" } });
    expect(screen.getByText("No languages found.")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    expect(document.querySelectorAll("[data-language-card]")).toHaveLength(100);
  });
});

describe("closing and saving", () => {
  it("counts auto-detection switched off and on again as unchanged", async () => {
    vi.useFakeTimers();
    const { onClose } = mount({ dictationLanguages: ["id", "en"], dictationAutoDetect: true });
    const toggle = byLabel("Auto-detect");
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    await act(async () => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await act(async () => vi.advanceTimersByTime(180));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("asks before closing with changes; keep editing returns, discard closes without saving", async () => {
    vi.useFakeTimers();
    const { onClose, onSave } = mount({ dictationLanguages: ["id", "en"], dictationAutoDetect: true });
    fireEvent.click(card("fr"));
    await closeHeader();
    const confirm = confirmation()!;
    await act(async () => fireEvent.click(byLabel("Keep editing", confirm)));
    expect(confirmation()).toBeNull();
    await closeHeader();
    await act(async () => fireEvent.click(button("Discard changes")));
    await act(async () => vi.advanceTimersByTime(180));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("keeps the confirmation open with the failure's message, and the header line hidden until it is dismissed", async () => {
    const onSave = vi.fn(async () => Promise.reject(new Error("No user is signed in")));
    const { onClose } = mount({ dictationLanguages: ["id", "en"], dictationAutoDetect: true }, onSave);
    fireEvent.click(card("fr"));
    await closeHeader();
    await act(async () => fireEvent.click(button("Apply changes")));
    const confirm = confirmation()!;
    expect(confirm.querySelector('[role="alert"]')!.textContent).toBe("No user is signed in");
    expect(alertText()).toEqual(["No user is signed in"]);
    expect(toast.error).toHaveBeenCalledWith("Could not save changes. Try again.");
    await act(async () => fireEvent.click(byLabel("Keep editing", confirm)));
    expect(alertText()).toEqual(["No user is signed in"]);
    expect(chosenNames()).toContain("French");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("falls back to its own text for a failure without a message", async () => {
    mount({}, vi.fn(async () => Promise.reject(new Error(""))));
    await act(async () => fireEvent.click(button("Save and close")));
    expect(alertText()).toEqual(["Could not save. Try again."]);
  });

  it("saves once however often it is pressed, then thanks and closes", async () => {
    vi.useFakeTimers();
    let finish!: () => void;
    const onSave = vi.fn(() => new Promise<void>((done) => (finish = done)));
    const { onClose, settings } = mount({ dictationLanguages: ["id"], dictationAutoDetect: false, dictationLanguage: "id", hotkey: "F9" }, onSave);
    const save = button("Save and close");
    await act(async () => fireEvent.click(save));
    expect(save.textContent).toBe("Saving…");
    expect((save as HTMLButtonElement).disabled).toBe(true);
    expect((byLabel("Close") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => fireEvent.click(save));
    await closeHeader();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave).toHaveBeenCalledWith({ ...settings, dictationLanguages: ["id"], dictationAutoDetect: false, dictationLanguage: "id", selectedLanguage: "id" });
    await act(async () => finish());
    expect(toast.success).toHaveBeenCalledWith("Dictation languages saved");
    await act(async () => vi.advanceTimersByTime(180));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("does not call back after being removed before the close finished", async () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const view = render(<DictationLanguagesDialog settings={settingsWith({})} onSave={vi.fn(async () => {})} onClose={onClose} />);
    await closeHeader();
    view.unmount();
    await act(async () => vi.advanceTimersByTime(500));
    expect(onClose).not.toHaveBeenCalled();
  });

  it("speaks Indonesian unless the interface is English", () => {
    render(<DictationLanguagesDialog settings={{ ...defaultSettings, appLanguage: "id" } as Settings} onSave={vi.fn(async () => {})} onClose={vi.fn()} />);
    expect(button("Simpan dan tutup")).toBeTruthy();
    expect(document.querySelectorAll('button[aria-label^="Hapus "]').length).toBeGreaterThan(0);
  });
});
