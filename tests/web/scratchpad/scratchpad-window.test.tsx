import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CollectionStore } from "../../../web/core/collections";
import { NativeBridge } from "../../../web/core/native-bridge";
import { defaultSettings } from "../../../web/core/settings";
import { userStorageKey } from "../../../web/core/storage-keys";
import { ScratchpadWindow } from "../../../web/scratchpad/scratchpad-window";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import { signedIn, useStandin } from "../support/standin";

const env = useStandin();

const note = (id: string, content: string, updatedAt = 1000): ScratchpadNote => ({ id, title: "", content, contentFormat: "html", pinned: false, createdAt: 1000, updatedAt });

async function account() {
  const signed = await signedIn(env.standin, `window-${crypto.randomUUID()}@example.com`);
  env.backends.push(signed.backend);
  return signed;
}

async function openWindow(notes: ScratchpadNote[], storedTheme?: string, signed?: Awaited<ReturnType<typeof account>>) {
  const { backend, user } = signed ?? (await account());
  if (storedTheme) window.localStorage.setItem(userStorageKey(user.id, "scratchpad:theme"), storedTheme);
  const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
  notes.forEach((n) => store.put(n));
  const settings = { ...defaultSettings, appLanguage: "en" as const, privateCloudSync: false, apiUrl: env.standin.url };
  const view = render(<ScratchpadWindow settings={settings} backend={backend} />);
  const root = () => view.container.querySelector("[data-scratchpad-theme]") as HTMLElement;
  return { ...view, backend, user, store, settings, root };
}

// Queried directly: an open dialog hides the rest of the window from the accessibility tree.
const surface = () => document.querySelector(".scratchpad-editor") as HTMLElement;
const transformRequests = async () => (await env.standin.requests()).filter((r) => r.path === "/api/scratchpad/transform");

describe("scratchpad window", () => {
  it("opens in the warm theme unless a known theme is stored, and keeps a chosen theme for that user", async () => {
    // Both accounts first: the requests then run back to back.
    const [firstAccount, otherAccount] = [await account(), await account()];
    const first = await openWindow([note("a", "<div>x</div>")], "neon", firstAccount);
    expect(first.root().dataset.scratchpadTheme).toBe("warm");
    fireEvent.click(screen.getByRole("button", { name: "Theme" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Scratchpad Theme Options" })).getByText("Midnight Dark"));
    expect(first.root().dataset.scratchpadTheme).toBe("dark");
    expect(window.localStorage.getItem(userStorageKey(first.user.id, "scratchpad:theme"))).toBe("dark");
    first.unmount();

    const again = render(<ScratchpadWindow settings={first.settings} backend={first.backend} />);
    expect(again.container.querySelector("[data-scratchpad-theme]")?.getAttribute("data-scratchpad-theme")).toBe("dark");
    again.unmount();

    const other = await openWindow([note("b", "<div>y</div>")], undefined, otherAccount);
    expect(other.root().dataset.scratchpadTheme).toBe("warm");
    expect(window.localStorage.getItem(userStorageKey(first.user.id, "scratchpad:theme"))).toBe("dark");
  });

  it("shows the local save state and keeps one panel open at a time", async () => {
    await openWindow([note("a", "<div>x</div>")]);
    expect(screen.getByText("Saved on this device · Cloud sync off")).toBeTruthy();
    expect(screen.getByRole("toolbar", { name: "Formatting toolbar" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Transform text" }));
    expect(screen.getByRole("dialog", { name: "Transform text" })).toBeTruthy();
    expect(screen.queryByRole("toolbar", { name: "Formatting toolbar" })).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Transform text" })).toBeNull();
  });

  it("copies the note as markdown, and nothing for a note of empty lines", async () => {
    const copy = vi.spyOn(NativeBridge, "copyText").mockResolvedValue();
    const w = await openWindow([note("a", "<div><br></div><div><br></div>")]);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(copy).not.toHaveBeenCalled();

    act(() => w.store.put(note("a", '<div class="scratchpad-check-item"><input type="checkbox" checked><span class="scratchpad-check-text">milk</span></div>', 2000)));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: `${w.store.prefix}a` })));
    await waitFor(() => expect(surface().innerHTML).toContain("milk"));
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(copy).toHaveBeenCalledWith("- [x] milk"));
    expect(await screen.findByText("Copied")).toBeTruthy();

    copy.mockRejectedValueOnce(new Error("denied"));
    fireEvent.click(screen.getByRole("button", { name: "Copied" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Could not copy. Select the text and copy manually.");
    copy.mockRestore();
  });

  it("deleting the shown note moves to the first remaining one, and the last leaves no editor", async () => {
    await openWindow([note("a", "<div>first</div>"), note("b", "<div>second</div>")]);
    const shown = surface().textContent;
    const deleteShown = () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete note" }));
      fireEvent.click(within(screen.getByRole("dialog", { name: "Delete this note?" })).getByRole("button", { name: "Delete" }));
    };
    deleteShown();
    await waitFor(() => expect(surface().textContent).not.toBe(shown));
    expect(screen.queryByRole("dialog", { name: "Delete this note?" })).toBeNull();
    deleteShown();
    await waitFor(() => expect(surface()).toBeNull());
  });
});

describe("transforms in the window", () => {
  const start = (mode: string) => {
    fireEvent.click(screen.getByRole("button", { name: "Transform text" }));
    fireEvent.click(screen.getByRole("button", { name: mode }));
  };

  it("applies a reviewed result as plain lines that one undo takes back", async () => {
    await openWindow([note("a", "<h1>Title</h1><div>Hello THERE.</div>")]);
    const before = surface().innerHTML;
    // jsdom lays nothing out and has no innerText; the editor gives its text as a browser does,
    // one line per block ("Title\nHello THERE." in Chromium and WebKit).
    Object.defineProperty(surface(), "innerText", { configurable: true, get: () => Array.from(surface().children, (block) => block.textContent).join("\n") });
    start("More casual");
    const review = await screen.findByRole("dialog", { name: "Review AI result" }, { timeout: 10_000 });
    const sent = (await transformRequests()).at(-1)?.body as { text?: string } | undefined;
    expect(sent?.text).toBe("Title\nHello THERE.");
    expect(review.querySelector("[data-transform-result]")?.textContent).toBe("title\nhello there");
    fireEvent.click(within(review).getByRole("button", { name: "Apply to note" }));
    expect(surface().innerHTML).toBe("<div>title</div><div>hello there</div>");
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(surface().innerHTML).toBe(before);
  });

  it("refuses a note over 6,000 characters without a request, and sends one of exactly 6,000", async () => {
    await openWindow([note("a", `<div>${"x".repeat(6001)}</div>`)]);
    await env.standin.call("DELETE", "/__standin/requests");
    start("More concise");
    expect((await screen.findByRole("alert")).textContent).toContain("Enter 1–6,000 characters of text");
    expect(await transformRequests()).toHaveLength(0);

    surface().innerHTML = `<div>${"x".repeat(6000)}</div>`;
    fireEvent.input(surface());
    fireEvent.click(screen.getByRole("button", { name: "More concise" }));
    await screen.findByRole("dialog", { name: "Review AI result" }, { timeout: 10_000 });
    expect(await transformRequests()).toHaveLength(1);
  });

  it("does not apply over text typed while the result waited", async () => {
    await openWindow([note("a", "<div>Hello there.</div>")]);
    start("More professional");
    const review = await screen.findByRole("dialog", { name: "Review AI result" }, { timeout: 10_000 });
    surface().innerHTML = "<div>Hello there. More</div>";
    fireEvent.input(surface());
    fireEvent.click(within(review).getByRole("button", { name: "Apply to note" }));
    expect((await screen.findByRole("alert")).textContent).toContain("This note changed while AI was working");
    expect(surface().innerHTML).toBe("<div>Hello there. More</div>");
  });

  it("reports a failed run, and drops a run silently when the note changes", async () => {
    const w = await openWindow([note("a", "<div>first</div>"), note("b", "<div>second</div>")]);
    await env.standin.call("POST", "/__standin/replies", { path: "/api/scratchpad/transform", status: 503 });
    start("More casual");
    expect((await screen.findByRole("alert", {}, { timeout: 10_000 })).textContent).toContain("AI could not finish");
    expect(screen.queryByRole("dialog", { name: "Review AI result" })).toBeNull();

    await env.standin.call("POST", "/__standin/replies", { path: "/api/scratchpad/transform", delayMs: 400 });
    fireEvent.click(screen.getByRole("button", { name: "More casual" }));
    expect(screen.queryByRole("alert")).toBeNull();
    // Another window (the dashboard's cards) selects the other note.
    const activeKey = userStorageKey(w.user.id, "scratchpad:active");
    const other = surface().textContent === "first" ? "b" : "a";
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: activeKey, newValue: other })));
    await waitFor(() => expect(surface().textContent).toBe(other === "a" ? "first" : "second"));
    await new Promise((r) => setTimeout(r, 800));
    expect(screen.queryByRole("dialog", { name: "Review AI result" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
