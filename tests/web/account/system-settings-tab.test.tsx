import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SystemSettingsTab, UpdaterPanel, UpdateReminder, resetUpdateReminder, updateToast } from "../../../web/account/system-settings-tab";
import { resetPageUpdater } from "../../../web/account/updater";
import { buildDefaultSettings, type Settings } from "../../../web/core/settings";
import { soundPlayer } from "../../../web/dictation/sound-effects";

type Handler = (name: string, args: Record<string, unknown>) => unknown;

function installBridge(handler: Handler) {
  const ipc = {
    label: "dashboard",
    onEvent: null as ((name: string, payload: unknown) => void) | null,
    invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => handler(name, args)),
  };
  window.__ZELVON_IPC__ = ipc;
  return ipc;
}

const unavailable = (name: string) => {
  if (name === "app|version") return "0.1.8";
  throw new Error("the updater is not available on this desktop");
};

beforeEach(() => {
  resetPageUpdater();
  resetUpdateReminder();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const statusLine = () => screen.getAllByRole("status").at(-1)!;

describe("updater panel", () => {
  it("shows the version, then the failure text when the shell's updater is not available", async () => {
    installBridge(unavailable);
    render(<UpdaterPanel english />);
    await waitFor(() => expect(statusLine().textContent).toBe("Current version: 0.1.8"));
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await waitFor(() => expect(statusLine().textContent).toBe("Update failed. Please try again later."));
    expect((screen.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("walks an update from the check through download to install", async () => {
    let finish: () => void = () => {};
    const ipc = installBridge((name, args) => {
      if (name === "app|version") return "0.1.8";
      if (name === "updater|check") return { rid: 3, version: "0.2.0", body: "", currentVersion: "0.1.8" };
      if (name === "updater|download_and_install") {
        const channel = String(args.onEvent);
        ipc.onEvent?.(channel, { event: "Started", data: { contentLength: 4 } });
        ipc.onEvent?.(channel, { event: "Progress", data: { chunkLength: 1 } });
        return new Promise<null>((resolve) => {
          finish = () => {
            ipc.onEvent?.(channel, { event: "Finished" });
            resolve(null);
          };
        });
      }
      return null;
    });
    render(<UpdaterPanel english={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Cek pembaruan" }));
    await waitFor(() => expect(statusLine().textContent).toBe("Zelvon 0.2.0 tersedia. Zelvon akan tertutup sebentar lalu terbuka lagi."));
    fireEvent.click(screen.getByRole("button", { name: "Update & restart" }));
    await waitFor(() => expect(statusLine().textContent).toBe("Mengunduh pembaruan... 25%"));
    expect((screen.getByRole("button", { name: "Cek pembaruan" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    await waitFor(() => expect(ipc.invoke).toHaveBeenCalledWith("process|restart", {}));
    expect(statusLine().textContent).toBe("Memasang pembaruan...");
  });

  it("outside the shell shows no version and a disabled check button", () => {
    render(<UpdaterPanel english />);
    expect(statusLine().textContent).toBe("");
    expect((screen.getByRole("button", { name: "Check for updates" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("system section switches", () => {
  function renderTab(form: Partial<Settings>, onSave: (settings: Settings) => Promise<void>) {
    const setFormData = vi.fn();
    const formData = { ...buildDefaultSettings(), appLanguage: "en", ...form } as Settings;
    render(<SystemSettingsTab formData={formData} setFormData={setFormData} onSave={onSave} />);
    return { setFormData, formData };
  }

  it("saves the whole form with the one field changed and takes it only after the save", async () => {
    const success = vi.spyOn(toast, "success");
    const onSave = vi.fn(async () => {});
    const { setFormData, formData } = renderTab({ startOnBoot: undefined, firstName: "unsaved edit" } as Partial<Settings>, onSave);
    expect(screen.getByRole("heading", { name: "System" })).toBeTruthy();
    const launch = screen.getByRole("switch", { name: "Launch app at login" });
    expect(launch.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(launch);
    await waitFor(() => expect(setFormData).toHaveBeenCalled());
    expect(onSave).toHaveBeenCalledWith({ ...formData, startOnBoot: true });
    expect(setFormData).toHaveBeenCalledWith({ ...formData, startOnBoot: true });
    expect(success).toHaveBeenCalledWith("Settings saved", { id: "system-settings" });
  });

  it.each([
    [new Error("Data reset in progress"), "Data reset in progress"],
    [new Error(""), "Could not save settings."],
  ])("a failed save shows %s and leaves the form", async (failure, shown) => {
    const error = vi.spyOn(toast, "error");
    const { setFormData } = renderTab({ soundEffects: true }, vi.fn(async () => Promise.reject(failure)));
    fireEvent.click(screen.getByRole("switch", { name: "Dictation sounds" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith(shown, { id: "system-settings" }));
    expect(setFormData).not.toHaveBeenCalled();
    expect(screen.getByRole("switch", { name: "Dictation sounds" }).getAttribute("aria-checked")).toBe("true");
  });

  it("ignores a second change while a save runs and shows the saving line", async () => {
    let release: () => void = () => {};
    const onSave = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    renderTab({}, onSave);
    fireEvent.click(screen.getByRole("switch", { name: "Launch app at login" }));
    fireEvent.click(screen.getByRole("switch", { name: "Dictation sounds" }));
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Saving…")).not.toBeNull();
    expect((screen.getByRole("switch", { name: "Dictation sounds" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => release());
    expect(screen.queryByText("Saving…")).toBeNull();
  });

  it("plays the success tone with the sounds switched off", () => {
    const play = vi.spyOn(soundPlayer, "playSuccess").mockImplementation(() => {});
    renderTab({ soundEffects: false }, vi.fn());
    fireEvent.click(screen.getByRole("button", { name: "Test sound" }));
    expect(play).toHaveBeenCalledWith(true);
  });
});

describe("update reminder", () => {
  it("announces a version once, 15 s after start, and a newer one at a later 6-hour check", async () => {
    vi.useFakeTimers();
    const versions = ["0.2.0", "0.2.0", "0.3.0"];
    installBridge((name) => (name === "updater|check" ? { rid: versions.length, version: versions.shift(), body: "" } : null));
    const shown = vi.spyOn(updateToast, "show").mockImplementation(() => {});
    const { rerender, unmount } = render(<UpdateReminder appLanguage="id" />);
    await act(async () => vi.advanceTimersByTimeAsync(14_999));
    expect(shown).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(shown.mock.calls.map(([title]) => title)).toEqual(["Zelvon 0.2.0 tersedia"]);
    // The language is the one in force when the toast shows.
    rerender(<UpdateReminder appLanguage="en" />);
    await act(async () => vi.advanceTimersByTimeAsync(21_600_000));
    expect(shown).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(21_600_000));
    expect(shown.mock.calls.map(([title]) => title)).toEqual(["Zelvon 0.2.0 tersedia", "Zelvon 0.3.0 is available"]);
    expect(shown.mock.calls[1][1]).toMatchObject({
      id: "app-update",
      description: "Zelvon will close briefly and reopen.",
      duration: Number.POSITIVE_INFINITY,
      action: { label: "Update & restart" },
      cancel: { label: "Later" },
    });
    // Gone with the page's role: no further checks.
    unmount();
    const checks = (window.__ZELVON_IPC__!.invoke as ReturnType<typeof vi.fn>).mock.calls.length;
    await act(async () => vi.advanceTimersByTimeAsync(21_600_000));
    expect((window.__ZELVON_IPC__!.invoke as ReturnType<typeof vi.fn>).mock.calls.length).toBe(checks);
  });

  it("does not announce again after a remount, and runs nothing outside the shell", async () => {
    vi.useFakeTimers();
    const shown = vi.spyOn(updateToast, "show").mockImplementation(() => {});
    render(<UpdateReminder />);
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(shown).not.toHaveBeenCalled();
    cleanup();

    installBridge((name) => (name === "updater|check" ? { rid: 1, version: "0.2.0", body: "" } : null));
    for (let mount = 0; mount < 2; mount += 1) {
      const view = render(<UpdateReminder />);
      await act(async () => vi.advanceTimersByTimeAsync(15_000));
      view.unmount();
    }
    expect(shown).toHaveBeenCalledTimes(1);
  });
});
