import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShortcutEventPayload, Unsubscribe, WindowRole } from "../../../web/core/native-bridge";
import type { SignedInUser } from "../../../web/core/sign-in";
import { signedIn } from "../support/signed-in";
import type { RelayBridge } from "../../../web/dictation/recording-relay";
import { dictationFixture } from "../dictation/dictation-fixture";

// Each screen's code arrives only when the test lets it, and records that it was asked for.
const requested = new Set<string>();
const gate = { open: () => {}, opened: Promise.resolve() };
const screenModules = [
  ["../../../web/dictation/pill-window", "PillWindow"],
  ["../../../web/dashboard/dashboard-window", "DashboardWindow"],
  ["../../../web/dashboard/onboarding-steps", "OnboardingSteps"],
  ["../../../web/dashboard/signed-out-root", "SignedOutRoot"],
  ["../../../web/account/dictation-languages-dialog", "DictationLanguagesDialog"],
  ["../../../web/scratchpad/scratchpad-window", "ScratchpadWindow"],
] as const;
const screen = async (name: string) => {
  requested.add(name);
  await gate.opened;
  const { createElement } = await import("react");
  return { [name]: () => createElement("div", { "data-screen": name }) };
};

const alice: SignedInUser = { id: "alice", email: "alice@example.com" };

function relayBridge() {
  const shortcutListeners = new Set<(payload: ShortcutEventPayload) => void>();
  const bridge: RelayBridge = {
    applyShortcut: vi.fn(async (text: string) => text),
    onShortcutEvent: async (listener): Promise<Unsubscribe> => {
      shortcutListeners.add(listener);
      return () => shortcutListeners.delete(listener);
    },
    onRecordingCommand: async () => () => {},
    onRecordingState: async () => () => {},
    broadcastRecordingState: async () => {},
  };
  return { bridge, shortcutListeners };
}

// A fresh page for each case: the screens' code is loaded once per page.
async function page(role: WindowRole, user: SignedInUser | null) {
  vi.resetModules();
  for (const [path, name] of screenModules) vi.doMock(path, () => screen(name));
  requested.clear();
  gate.opened = new Promise<void>((resolve) => (gate.open = resolve));
  const { act, render } = await import("@testing-library/react");
  const { AppRoot } = await import("../../../web/app/app-root");
  const { NativeBridge } = await import("../../../web/core/native-bridge");
  const bridge = {
    showPill: vi.spyOn(NativeBridge, "showPill").mockResolvedValue(undefined),
    hidePill: vi.spyOn(NativeBridge, "hidePill").mockResolvedValue(undefined),
    openDashboard: vi.spyOn(NativeBridge, "openDashboard").mockResolvedValue(undefined),
  };
  const relay = relayBridge();
  const view = render(<AppRoot signIn={signedIn(user)} probeRole={async () => role} dictationDeps={dictationFixture().deps} relayBridge={relay.bridge} />);
  const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
  await settle();
  const shown = () => view.container.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;
  const arrive = async () => {
    gate.open();
    // The frame's own modules (tooltips, toasts) are the real ones, loaded afresh for each page.
    await vi.waitFor(
      async () => {
        await settle();
        if (shown() === "loading" || shown() === null) throw new Error("the screen has not arrived");
      },
      { timeout: 15_000 },
    );
  };
  return { view, shown, arrive, relay, bridge };
}

beforeEach(() => localStorage.setItem("zelvon:v2:user:alice:settings", JSON.stringify({ version: 3, value: { onboardingCompleted: true } })));
afterEach(() => vi.restoreAllMocks());

describe("screens by window role", () => {
  it.each([
    // role, signed in, shown while the code loads, screens asked for, screen once loaded
    ["main", alice, null, ["PillWindow"], "PillWindow"],
    ["dashboard", alice, "loading", ["DashboardWindow", "DictationLanguagesDialog", "OnboardingSteps", "SignedOutRoot"], "DashboardWindow"],
    ["dashboard", null, "loading", ["DashboardWindow", "DictationLanguagesDialog", "OnboardingSteps", "SignedOutRoot"], "SignedOutRoot"],
    ["scratchpad", alice, "loading", ["ScratchpadWindow", "SignedOutRoot"], "ScratchpadWindow"],
  ] as const)("%s (signed in: %o) loads only its own screens", async (role, user, whileLoading, screens, loaded) => {
    const { shown, arrive } = await page(role, user);
    expect(shown()).toBe(whileLoading);
    expect([...requested].sort()).toEqual(screens);
    await arrive();
    expect(shown()).toBe(loaded);
    expect([...requested].sort()).toEqual(screens);
  });

  it("registers the shortcut and shows the pill before the pill's code has arrived", async () => {
    const { view, relay, bridge, arrive } = await page("main", alice);
    expect(view.container.innerHTML).toBe("");
    expect(relay.bridge.applyShortcut).toHaveBeenCalled();
    expect(relay.shortcutListeners.size).toBe(1);
    expect(bridge.showPill).toHaveBeenCalled();
    await arrive();
    expect(relay.shortcutListeners.size).toBe(1);
  });
});
