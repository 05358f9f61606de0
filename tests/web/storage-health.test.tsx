// The shell's word on the device's storage: writes are confirmed in bounded checks, a failed or
// unconfirmed write reads as a storage error with what to do, and a profile unusable at start-up
// is said to be so instead of a sign-in.
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../web/app/app-root";
import { preloadRoleScreens } from "../../web/app/role-screens";
import { SaveStatus } from "../../web/core/collection-ui";
import { NativeBridge } from "../../web/core/native-bridge";
import type { SignInState } from "../../web/core/sign-in";
import type { SaveState } from "../../web/core/use-collection";
import {
  checkStorageAtStart,
  confirmDelayMs,
  confirmLocalWrite,
  dismissSetAside,
  resetStorageHealth,
  storageCheckCommand,
  storageHealth,
} from "../../web/core/storage-health";

vi.mock("../../web/dashboard/signed-out-root", async () => {
  const { createElement } = await import("react");
  return { SignedOutRoot: () => createElement("div", { "data-screen": "SignedOutRoot" }) };
});

/** A shell whose storage check answers `answer()`; counts the checks. */
function fakeShell(answer: () => Record<string, unknown>, label = "scratchpad") {
  const checks: number[] = [];
  window.__ZELVON_IPC__ = {
    label,
    invoke: async (name: string) => {
      if (name !== storageCheckCommand) return null;
      checks.push(Date.now());
      return answer();
    },
  };
  return checks;
}

const answer = (state: string, extra: Record<string, unknown> = {}) => ({ state, folder: "/home/u/.local/share/app", freeBytes: 0, atStart: "ok", setAside: [], ...extra });

beforeEach(() => resetStorageHealth());
afterEach(() => {
  vi.useRealTimers();
  resetStorageHealth();
});

describe("confirming local writes", () => {
  it("asks once per pause and at most once a second while writes go on, and follows the answer", async () => {
    vi.useFakeTimers();
    let state = "ok";
    const checks = fakeShell(() => answer(state));
    const start = Date.now();
    // Five seconds of typing, a write every 50 ms.
    for (let t = 0; t < 5000; t += 50) {
      confirmLocalWrite();
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(checks.length).toBeGreaterThanOrEqual(3);
    expect(checks.length).toBeLessThanOrEqual(6);
    for (let i = 1; i < checks.length; i++) expect(checks[i] - checks[i - 1]).toBeGreaterThanOrEqual(confirmDelayMs);
    expect(checks[0] - start).toBeLessThanOrEqual(confirmDelayMs + 50);
    expect(storageHealth().problem).toBeNull();

    // The disk fills: the next write's check says so; a write after space was freed clears it.
    state = "full";
    confirmLocalWrite();
    await vi.advanceTimersByTimeAsync(confirmDelayMs + 10);
    expect(storageHealth().problem).toBe("full");
    state = "ok";
    confirmLocalWrite();
    await vi.advanceTimersByTimeAsync(confirmDelayMs + 10);
    expect(storageHealth().problem).toBeNull();
  });

  it("keeps the last answer when the shell cannot answer, and asks nothing outside the shell", async () => {
    vi.useFakeTimers();
    fakeShell(() => answer("read-only"));
    confirmLocalWrite();
    await vi.advanceTimersByTimeAsync(confirmDelayMs + 10);
    expect(storageHealth().problem).toBe("read-only");
    window.__ZELVON_IPC__ = { label: "scratchpad", invoke: async () => Promise.reject(new Error("gone")) };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    confirmLocalWrite();
    await vi.advanceTimersByTimeAsync(confirmDelayMs + 10);
    expect(storageHealth().problem).toBe("read-only");
    warn.mockRestore();

    resetStorageHealth();
    delete window.__ZELVON_IPC__;
    confirmLocalWrite();
    await vi.advanceTimersByTimeAsync(confirmDelayMs * 3);
    expect(storageHealth().problem).toBeNull();
  });
});

describe("the start-up check", () => {
  it.each([
    { given: answer("ok"), unusable: false },
    { given: answer("full"), unusable: false },
    { given: answer("read-only", { atStart: "read-only" }), unusable: true },
    { given: answer("ok", { atStart: "unavailable" }), unusable: true },
    { given: answer("unavailable"), unusable: true },
  ])("$given.state (at start $given.atStart): unusable $unusable", async ({ given, unusable }) => {
    fakeShell(() => given, "dashboard");
    await checkStorageAtStart();
    expect(storageHealth()).toMatchObject({ checked: true, unusableAtStart: unusable, folder: given.folder });
  });

  it("goes on without the shell's word when it does not answer in time", async () => {
    vi.useFakeTimers();
    window.__ZELVON_IPC__ = { label: "dashboard", invoke: () => new Promise(() => {}) };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const done = checkStorageAtStart();
    await vi.advanceTimersByTimeAsync(6000);
    await done;
    expect(storageHealth()).toMatchObject({ checked: true, unusableAtStart: false });
    warn.mockRestore();
  });

  it("takes the set-aside files once and lets them be dismissed", async () => {
    fakeShell(() => answer("ok", { setAside: ["/p/localstorage/a.localstorage.damaged-20261218T043000Z"] }), "dashboard");
    await checkStorageAtStart();
    expect(storageHealth().setAside).toEqual(["/p/localstorage/a.localstorage.damaged-20261218T043000Z"]);
    dismissSetAside();
    expect(storageHealth().setAside).toEqual([]);
  });
});

describe("the save status", () => {
  it.each<{ state: SaveState; english: boolean }>([
    { state: "error", english: true },
    { state: "synced", english: false },
    { state: "pending", english: true },
  ])("reads a storage error with what to do when the disk is full ($state, english $english)", async ({ state, english }) => {
    vi.useFakeTimers();
    fakeShell(() => answer("full"));
    render(<SaveStatus state={state} english={english} />);
    act(() => confirmLocalWrite());
    await act(() => vi.advanceTimersByTimeAsync(confirmDelayMs + 10));
    const status = screen.getByRole("status");
    expect(status.getAttribute("data-save-state")).toBe("storage-error");
    expect(status.textContent).toContain(english ? "Device save failed" : "Penyimpanan perangkat gagal");
    expect(status.textContent).toContain(english ? "Free some disk space" : "Kosongkan ruang disk");
    expect(status.textContent).toContain("/home/u/.local/share/app");
    expect(status.textContent).not.toContain("Local changes are saved");
    expect(status.textContent).not.toContain("tetap tersimpan");
  });

  it("shows the synchronisation's own state while the disk takes the writes", async () => {
    fakeShell(() => answer("ok"));
    render(<SaveStatus state="error" english />);
    confirmLocalWrite();
    await waitFor(() => expect(storageHealth().checked).toBe(true), { timeout: confirmDelayMs * 5 });
    expect(screen.getByRole("status").getAttribute("data-save-state")).toBe("error");
    expect(screen.getByRole("status").textContent).toContain("Cloud sync failed");
  });
});

describe("the page root", () => {
  const signedOut: SignInState = {
    waitForInitialSession: async () => ({ user: null, error: null }),
    onAuthChange: (listener) => {
      listener(null);
      return () => {};
    },
    fetchProfile: async () => null,
  };
  const shown = (container: HTMLElement) => container.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;

  it.each([
    { given: answer("read-only", { atStart: "read-only" }), expected: "storage-unusable" },
    { given: answer("unavailable", { atStart: "unavailable" }), expected: "storage-unusable" },
    { given: answer("ok"), expected: "SignedOutRoot" },
  ])("an empty storage whose profile is $given.atStart at start shows $expected", async ({ given, expected }) => {
    fakeShell(() => given, "dashboard");
    await preloadRoleScreens("dashboard");
    const { container } = render(<AppRoot signIn={signedOut} probeRole={async () => "dashboard"} />);
    await waitFor(() => expect(shown(container)).toBe(expected));
    if (expected === "storage-unusable") {
      expect(container.textContent).toContain("Penyimpanan perangkat tidak dapat dipakai");
      expect(container.textContent).toContain(given.folder);
    }
  });

  it("the pill's page brings the dashboard with the report up instead of the pill", async () => {
    const openDashboard = vi.spyOn(NativeBridge, "openDashboard").mockResolvedValue(undefined);
    const showPill = vi.spyOn(NativeBridge, "showPill").mockResolvedValue(undefined);
    vi.spyOn(NativeBridge, "hidePill").mockResolvedValue(undefined);
    // The engine may still read what a read-only profile holds: a signed-in, onboarded user.
    const alice = { id: "alice", email: "alice@example.com", user_metadata: {} };
    localStorage.setItem("zelvon:v2:user:alice:settings", JSON.stringify({ version: 3, value: { onboardingCompleted: true } }));
    const signedInAlice: SignInState = {
      waitForInitialSession: async () => ({ user: alice, error: null }),
      onAuthChange: (listener) => {
        listener(alice);
        return () => {};
      },
      fetchProfile: async () => null,
    };
    fakeShell(() => answer("read-only", { atStart: "read-only" }), "main");
    await preloadRoleScreens("main");
    const { container } = render(<AppRoot signIn={signedInAlice} probeRole={async () => "main"} />);
    await waitFor(() => expect(openDashboard).toHaveBeenCalled());
    expect(showPill).not.toHaveBeenCalled();
    expect(container.innerHTML).toBe("");
    vi.restoreAllMocks();
  });

  it("reports a set-aside storage file above the sign-in until it is dismissed", async () => {
    const file = "/p/localstorage/app_localhost_0.localstorage.damaged-20261218T043000Z";
    fakeShell(() => answer("ok", { setAside: [file] }), "dashboard");
    await preloadRoleScreens("dashboard");
    const { container } = render(<AppRoot signIn={signedOut} probeRole={async () => "dashboard"} />);
    await waitFor(() => expect(shown(container)).toBe("SignedOutRoot"));
    const notice = await screen.findByRole("alert");
    expect(notice.textContent).toContain(file);
    expect(notice.textContent).toContain("disisihkan");
    act(() => screen.getByRole("button", { name: "Mengerti" }).click());
    expect(container.querySelector("[data-notice]")).toBeNull();
  });
});
