import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PrivacySettingsTab, deleteCloudHistory, type PrivacyBackend } from "../../../web/account/privacy-settings-tab";
import { cloudAudioClearedEvent, cloudHistoryClearedEvent } from "../../../web/core/desktop-state";
import { historyCollection, putHistoryItem, type HistoryItem } from "../../../web/core/history";
import { buildDefaultSettings, SettingsStore, type Settings } from "../../../web/core/settings";
import { signedIn, useStandin } from "../support/standin";

afterEach(() => vi.restoreAllMocks());

const env = useStandin();

const noUser: PrivacyBackend = {
  getCurrentUser: () => null,
  getValidAccessToken: async () => null,
  deleteAllCloudHistory: vi.fn(async () => true),
};

function renderSection(options: { form?: Partial<Settings>; onSave?: (s: Settings) => Promise<void>; onClearHistory?: () => Promise<void>; backend?: PrivacyBackend; lang?: string } = {}) {
  const saves: Settings[] = [];
  const onSave = options.onSave ?? (async (s: Settings) => void saves.push(s));
  const latest = { form: null as unknown as Settings };
  function Holder() {
    const [form, setForm] = useState<Settings>({ ...buildDefaultSettings(), ...options.form } as Settings);
    latest.form = form;
    return (
      <PrivacySettingsTab
        formData={form}
        setFormData={setForm}
        onSave={onSave}
        onClearHistory={options.onClearHistory ?? (async () => {})}
        lang={options.lang ?? "en"}
        backend={options.backend ?? noUser}
      />
    );
  }
  render(<Holder />);
  return { saves, latest };
}

const chooseMode = (label: string) => {
  fireEvent.click(screen.getByRole("combobox", { name: "Text history storage" }));
  fireEvent.click(screen.getByRole("option", { name: label }));
};

describe("privacy settings", () => {
  it.each([
    ["App detection", "contextAwareness"],
    ["Sync Scratchpad notes", "privateCloudSync"],
    ["Sync snippets", "snippetsCloudSync"],
  ])("the %s switch shows on when its field is absent and saves false", async (label, fieldName) => {
    const success = vi.spyOn(toast, "success");
    const form = buildDefaultSettings() as Record<string, unknown>;
    delete form[fieldName];
    const { saves, latest } = renderSection({ form: form as Settings });
    const control = screen.getByRole("switch", { name: label });
    expect(control.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(control);
    await waitFor(() => expect(latest.form[fieldName]).toBe(false));
    expect(saves[0][fieldName]).toBe(false);
    expect(success).toHaveBeenCalledWith("Settings saved", { id: "privacy-settings" });
  });

  it("saves a new storage mode at once; leaving cloud sync offers the cloud-history deletion and local texts", async () => {
    const { saves } = renderSection({ form: { localDataStorage: "cloud_sync" } });
    expect(screen.queryByRole("button", { name: "Delete cloud history" })).toBeNull();
    expect(screen.getByText("Clear all history")).toBeTruthy();
    chooseMode("Store locally");
    await waitFor(() => expect(screen.getByRole("button", { name: "Delete cloud history" })).toBeTruthy());
    expect(saves.map((s) => s.localDataStorage)).toEqual(["store_locally"]);
    expect(screen.getByText("Clear local history")).toBeTruthy();
  });

  it("keeps the mode and shows the apply's failure when the save fails", async () => {
    const error = vi.spyOn(toast, "error");
    renderSection({ form: { localDataStorage: "cloud_sync" }, onSave: async () => Promise.reject(new Error("Cloud read failed")) });
    chooseMode("Session only");
    await waitFor(() => expect(error).toHaveBeenCalledWith("Cloud read failed", { id: "privacy-settings" }));
    expect(screen.getByRole("combobox", { name: "Text history storage" }).textContent).toContain("Sync to cloud");
  });

  it("ignores a second change while a save runs", async () => {
    let release: () => void = () => {};
    const onSave = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    renderSection({ onSave });
    fireEvent.click(screen.getByRole("switch", { name: "App detection" }));
    fireEvent.click(screen.getByRole("switch", { name: "Sync snippets" }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect((screen.getByRole("combobox", { name: "Text history storage" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release());
  });

  it("each confirmation names its close button in the interface language", () => {
    renderSection({ form: { localDataStorage: "store_locally" }, lang: "id" });
    for (const opener of ["Hapus riwayat", "Hapus semua audio cloud"]) {
      fireEvent.click(screen.getByRole("button", { name: opener }));
      const dialog = screen.getByRole("dialog");
      fireEvent.click(within(dialog).getByRole("button", { name: "Tutup" }));
      expect(screen.queryByRole("dialog"), opener).toBeNull();
    }
  });

  it("clear history: the dialog follows the mode, a refusal stays in the dialog with an error toast", async () => {
    const error = vi.spyOn(toast, "error");
    const success = vi.spyOn(toast, "success");
    const onClearHistory = vi.fn<() => Promise<void>>().mockRejectedValueOnce(new Error("Hentikan dikte dahulu. / Stop dictation first.")).mockResolvedValueOnce();
    renderSection({ form: { localDataStorage: "store_locally" }, onClearHistory });
    fireEvent.click(screen.getByRole("button", { name: "Clear history" }));
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).getByText("Dictation results on this device will be permanently removed. Cloud audio is deleted separately.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear history" }));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe("Hentikan dikte dahulu. / Stop dictation first."));
    expect(error).toHaveBeenCalledWith("Could not save changes. Try again.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Clear history" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(success).toHaveBeenCalledWith("Dictation history cleared");
  });

  it("shows its heading in the given language and links to the privacy page in a new window without a referrer", () => {
    renderSection({ lang: "id" });
    expect(screen.getByRole("heading", { name: "Data & Privasi" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Sinkronisasi konten" })).toBeTruthy();
    const link = screen.getByRole("link", { name: /Baca kebijakan privasi/ });
    expect(link.getAttribute("href")).toMatch(/\/privacy$/);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toContain("noreferrer");
  });
});

describe("cloud deletions against the stand-in", () => {
  const item = (id: string): HistoryItem => ({ id, timestamp: 1_700_000_000_000, rawText: "raw", cleanText: "clean", durationMs: 1000, wordCount: 1, hasAudio: false });
  const historyRow = (userId: string, id: string) => ({ id, user_id: userId, created_at: "2026-01-01T00:00:00.000Z", raw_text: "r", clean_text: "c", duration_ms: 1, word_count: 1 });

  it("deletes only the account's cloud history, forgets queued entries and keeps the device's history", async () => {
    const { backend, user } = await signedIn(env.standin, "ana@example.com");
    env.backends.push(backend);
    const other = await env.standin.seedUser("bo@example.com");
    await env.standin.call("POST", "/__standin/seed", {
      rows: { dictation_history: [historyRow(user.id, crypto.randomUUID()), historyRow(other.id, crypto.randomUUID())] },
    });
    SettingsStore.saveHistory(user.id, [item("visible-1")]);
    putHistoryItem(user.id, item(crypto.randomUUID()));
    const events: unknown[] = [];
    const onEvent = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(cloudHistoryClearedEvent, onEvent);
    const success = vi.spyOn(toast, "success");

    renderSection({ form: { localDataStorage: "store_locally" }, backend });
    fireEvent.click(screen.getByRole("button", { name: "Delete cloud history" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete cloud history" }));
    await waitFor(() => expect(success).toHaveBeenCalledWith("Cloud history deleted"));
    window.removeEventListener(cloudHistoryClearedEvent, onEvent);

    const rows = await env.standin.call<Array<{ user_id: string }>>("GET", "/__standin/rows/dictation_history");
    expect(rows.map((row) => row.user_id)).toEqual([other.id]);
    expect(historyCollection(user.id).entries()).toEqual([]);
    expect(SettingsStore.loadHistory<HistoryItem>(user.id).map((h) => h.id)).toEqual(["visible-1"]);
    expect(events).toEqual([{ userId: user.id }]);
  });

  it("fails with Session changed without a user, and leaves the collection when the backend fails", async () => {
    await expect(deleteCloudHistory(noUser)).rejects.toThrow("Session changed");
    const { backend, user } = await signedIn(env.standin, "cy@example.com");
    env.backends.push(backend);
    putHistoryItem(user.id, item(crypto.randomUUID()));
    await env.standin.call("POST", "/__standin/faults", { method: "DELETE", path: "/rest/v1/dictation_history", status: 500, body: { message: "db down" } });
    const error = vi.spyOn(toast, "error");
    renderSection({ form: { localDataStorage: "store_locally" }, backend });
    fireEvent.click(screen.getByRole("button", { name: "Delete cloud history" }));
    const dialog = screen.getByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete cloud history" }));
    await waitFor(() => expect(within(dialog).getByRole("alert").textContent).toBe("db down"));
    expect(error).toHaveBeenCalledWith("Could not save changes. Try again.");
    expect(historyCollection(user.id).entries()).toHaveLength(1);
  });

  it("deletes every cloud recording batch by batch and announces it", async () => {
    const { backend, user } = await signedIn(env.standin, "di@example.com");
    env.backends.push(backend);
    await env.standin.call("POST", "/__standin/config", { audioDeleteBatch: 2 });
    await env.standin.call("POST", "/__standin/seed", { audio: ["a", "b", "c"].map((id) => ({ userId: user.id, id, base64: "AAAA" })) });
    const events: unknown[] = [];
    const onEvent = (event: Event) => events.push((event as CustomEvent).detail);
    window.addEventListener(cloudAudioClearedEvent, onEvent);
    const success = vi.spyOn(toast, "success");

    renderSection({ form: { apiUrl: env.standin.url }, backend });
    fireEvent.click(screen.getByRole("button", { name: "Delete all cloud audio" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete audio" }));
    await waitFor(() => expect(success).toHaveBeenCalledWith("All cloud audio deleted"));
    window.removeEventListener(cloudAudioClearedEvent, onEvent);
    const left = await env.standin.call<unknown[]>("GET", "/__standin/audio");
    expect(left).toEqual([]);
    expect(events).toEqual([{ userId: user.id }]);
    await env.standin.call("POST", "/__standin/config", { audioDeleteBatch: 50 });
  });
});
