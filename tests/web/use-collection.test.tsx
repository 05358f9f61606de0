import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { CollectionStore, type RemoteAdapter } from "../../web/core/collections";
import type { HostedBackend, Snippet } from "../../web/core/hosted-backend";
import { SettingsStore } from "../../web/core/settings";
import { ConfirmDialog, confirmFailedText } from "../../web/core/collection-ui";
import { useCollection } from "../../web/core/use-collection";
import { signedIn, useStandin } from "./support/standin";

const env = useStandin();

const snippet = (trigger: string): Snippet => ({ id: crypto.randomUUID(), trigger, content: `text of ${trigger}`, category: "personal", createdAt: 1000, updatedAt: 1000 });

function adapterOf(backend: HostedBackend): RemoteAdapter<Snippet> {
  return {
    fetch: (u) => backend.fetchSnippets(u),
    put: (u, s) => backend.upsertSnippet(u, s),
    remove: (u, id) => backend.deleteSnippet(u, id),
  };
}

describe("collection hook", () => {
  it("reads local while sync is off, then pushes at once when it is switched on", async () => {
    const { backend, user } = await signedIn(env.standin, "hook@example.com");
    env.backends.push(backend);
    const adapter = adapterOf(backend);
    const { result, rerender } = renderHook(({ on }) => useCollection("snippets", adapter, on, backend), { initialProps: { on: false } });
    expect(result.current.saveState).toBe("local");
    let stored = false;
    act(() => {
      stored = result.current.put(snippet("sig"));
    });
    expect(stored).toBe(true);
    expect(result.current.saveState).toBe("local");
    expect(result.current.items.map((s) => s.trigger)).toEqual(["sig"]);
    expect(await backend.fetchSnippets(user.id)).toEqual([]);

    rerender({ on: true });
    await waitFor(() => expect(result.current.saveState).toBe("synced"), { timeout: 15_000 });
    expect((await backend.fetchSnippets(user.id)).map((s) => s.trigger)).toEqual(["sig"]);
  });

  it("a refused local write reads storage-error, also after another window's change, until a write is stored", async () => {
    const { backend, user } = await signedIn(env.standin, "hook-full@example.com");
    env.backends.push(backend);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { result } = renderHook(() => useCollection("snippets", adapterOf(backend), false, backend));
    const full = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    let stored = true;
    act(() => void (stored = result.current.put(snippet("lost"))));
    expect([stored, result.current.saveState]).toEqual([false, "storage-error"]);
    full.mockRestore();

    // Another window writes a pending entry: this page's text is still not stored.
    const elsewhere = new CollectionStore<Snippet>(user.id, "snippets");
    elsewhere.put(snippet("theirs"));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: `${elsewhere.prefix}x` })));
    expect(result.current.items.map((s) => s.trigger)).toEqual(["theirs"]);
    expect(result.current.saveState).toBe("storage-error");

    act(() => void (stored = result.current.put(snippet("kept"))));
    expect([stored, result.current.saveState]).toEqual([true, "local"]);
    warn.mockRestore();
  });

  it("a failed synchronisation reads error and keeps the local items; a reset refuses writes", async () => {
    const { backend, user } = await signedIn(env.standin, "hook-fail@example.com");
    env.backends.push(backend);
    new CollectionStore<Snippet>(user.id, "snippets").put(snippet("kept"));
    await env.standin.call("POST", "/__standin/faults", { path: "/rest/v1/snippets", status: 500, body: { message: "down" } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { result } = renderHook(() => useCollection("snippets", adapterOf(backend), true, backend));
    await waitFor(() => expect(result.current.saveState).toBe("error"), { timeout: 15_000 });
    expect(result.current.items.map((s) => s.trigger)).toEqual(["kept"]);
    SettingsStore.setResetting(user.id, true);
    let stored = true;
    act(() => {
      stored = result.current.put(snippet("during-reset"));
    });
    expect(stored).toBe(false);
    expect(new CollectionStore<Snippet>(user.id, "snippets").list().map((s) => s.trigger)).toEqual(["kept"]);
    warn.mockRestore();
  });
});

describe("confirmation dialog", () => {
  it("stays open with the fallback text when the action fails without a message, and closes on success", async () => {
    const onClose = vi.fn();
    const failing = vi.fn(async () => Promise.reject("nope"));
    const { rerender } = render(
      <ConfirmDialog isOpen title="Hapus?" description="Tidak bisa dibatalkan." confirmLabel="Hapus" cancelLabel="Batal" closeLabel="Tutup" onClose={onClose} onConfirm={failing} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Hapus" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(confirmFailedText));
    expect(onClose).not.toHaveBeenCalled();
    rerender(<ConfirmDialog isOpen title="Hapus?" description="Tidak bisa dibatalkan." confirmLabel="Hapus" cancelLabel="Batal" closeLabel="Tutup" onClose={onClose} onConfirm={async () => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Hapus" }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(screen.getByRole("button", { name: "Tutup" })).toBeTruthy();
  });
});
