import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../../web/app/app-root";
import { preloadRoleScreens } from "../../../web/app/role-screens";
import { historyCollection, listHistory, type HistoryItem } from "../../../web/core/history";
import { NativeBridge, type WindowRole } from "../../../web/core/native-bridge";
import type { SignedInUser } from "../../../web/core/sign-in";
import { signedIn } from "../support/signed-in";
import { desktopStateChannelName } from "../../../web/core/config";

// The real screens: a stored value that one of them cannot show must not blank the window.
const user: SignedInUser = { id: "robin", email: "robin@example.com" };
const signIn = signedIn(user);

const good = (n: number): HistoryItem => ({
  id: `00000000-0000-4000-8000-00000000000${n}`,
  timestamp: new Date(2026, 5, 1, 9, n).getTime(),
  rawText: `raw ${n}`,
  cleanText: `Readable entry ${n}`,
  durationMs: 1000,
  wordCount: 3,
  hasAudio: false,
});

// Values an earlier version, another program or a damaged store may leave in the list.
const unreadable: unknown[] = [
  { id: "no-time", rawText: "a", cleanText: "Entry without a time" },
  { id: "bad-time", timestamp: 9e15, rawText: "a", cleanText: "Entry beyond any date" },
  { id: "text-time", timestamp: "yesterday", rawText: "a", cleanText: "Entry with a text time" },
  { timestamp: 1, rawText: "a", cleanText: "Entry without an id" },
  { id: "no-text", timestamp: 1, rawText: "a" },
  null,
  "an entry",
  [1, 2],
];

beforeEach(() => {
  vi.spyOn(NativeBridge, "showPill").mockResolvedValue(undefined);
  vi.spyOn(NativeBridge, "hidePill").mockResolvedValue(undefined);
  vi.spyOn(NativeBridge, "openDashboard").mockResolvedValue(undefined);
  vi.spyOn(console, "warn").mockImplementation(() => {});
  localStorage.setItem(
    `zelvon:v2:user:${user.id}:settings`,
    JSON.stringify({ version: 3, value: { onboardingCompleted: true, localDataStorage: "store_locally", appLanguage: "en" } }),
  );
});
afterEach(() => vi.restoreAllMocks());

async function mount(role: WindowRole) {
  await preloadRoleScreens(role);
  const view = render(<AppRoot signIn={signIn} probeRole={async () => role} />);
  await act(async () => {});
  await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
  return view;
}

describe("stored history entries that cannot be read", () => {
  it("are left out of the dashboard's feed, which shows the others", async () => {
    localStorage.setItem(`zelvon:v2:user:${user.id}:history`, JSON.stringify([good(1), ...unreadable, good(2)]));
    const view = await mount("dashboard");
    expect(view.container.querySelector('[data-screen="error"]')).toBeNull();
    const shown = [...view.container.querySelectorAll("[data-history-id]")].map((row) => row.getAttribute("data-history-id"));
    expect(shown).toEqual([good(1).id, good(2).id]);
    expect(view.getByText("Readable entry 1")).toBeTruthy();
  });

  it("are left out of the history collection's list", () => {
    const store = historyCollection(user.id);
    store.put({ id: good(1).id, createdAt: good(1).timestamp, value: good(1) });
    store.put({ id: "no-time", createdAt: 0, value: unreadable[0] as HistoryItem });
    expect(listHistory(user.id).map((item) => item.id)).toEqual([good(1).id]);
  });
});

describe("a screen that fails to render", () => {
  it("leaves a notice in its window, not a blank one, and renders again once what it shows changes", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Readable, but a field holds what no screen can show.
    const odd = { ...good(3), detectedLanguage: { code: "en" } };
    localStorage.setItem(`zelvon:v2:user:${user.id}:history`, JSON.stringify([odd, good(1)]));
    const view = await mount("dashboard");
    const notice = view.getByRole("alert");
    expect(notice.textContent).toContain("Part of this window could not be shown.");
    expect(view.getByRole("button", { name: "Show again" })).toBeTruthy();

    // Another window posts the history without the odd entry.
    const channel = new BroadcastChannel(desktopStateChannelName);
    channel.postMessage({ type: "history", userId: user.id, value: [good(1)] });
    channel.close();
    await vi.waitFor(() => expect(view.container.querySelector(`[data-history-id="${good(1).id}"]`)).not.toBeNull());
    expect(view.queryByRole("alert")).toBeNull();
  });
});
