import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot } from "../../../web/app/app-root";
import { NativeBridge, type ShortcutEventPayload, type Unsubscribe, type WindowRole } from "../../../web/core/native-bridge";
import type { RecordingAction } from "../../../web/core/recording-state";
import { preloadRoleScreens } from "../../../web/app/role-screens";
import type { SignInState, SignedInUser } from "../../../web/core/sign-in";
import type { RelayBridge } from "../../../web/dictation/recording-relay";
import { dictationFixture } from "./dictation-fixture";
import { Waveform } from "../../../web/dictation/pill-capsule";
import { RecordingLevelProvider, RecordingStore } from "../../../web/core/recording-state";

// The screens stand in with the properties the root hands them kept.
const { screenProps, renders, recordedScreen } = vi.hoisted(() => {
  const screenProps = new Map<string, Record<string, unknown>>();
  const renders = new Map<string, number>();
  const recordedScreen = async (name: string) => {
    const { createElement } = await import("react");
    return {
      [name]: (props: Record<string, unknown>) => {
        screenProps.set(name, props);
        renders.set(name, (renders.get(name) ?? 0) + 1);
        return createElement("div", { "data-screen": name });
      },
    };
  };
  return { screenProps, renders, recordedScreen };
});
vi.mock("../../../web/dashboard/dashboard-window", () => recordedScreen("DashboardWindow"));
vi.mock("../../../web/dashboard/onboarding-steps", () => recordedScreen("OnboardingSteps"));
vi.mock("../../../web/dictation/pill-window", () => recordedScreen("PillWindow"));
vi.mock("../../../web/scratchpad/scratchpad-window", () => recordedScreen("ScratchpadWindow"));

const alice: SignedInUser = { id: "alice", email: "alice@example.com" };

function signedIn(user: SignedInUser | null) {
  const listeners = new Set<(user: SignedInUser | null) => void>();
  let current = user;
  const state: SignInState & { emit(next: SignedInUser | null): void } = {
    waitForInitialSession: async () => ({ user: current, error: null }),
    onAuthChange(listener) {
      listeners.add(listener);
      listener(current);
      return () => listeners.delete(listener);
    },
    fetchProfile: async () => null,
    emit(next) {
      current = next;
      act(() => listeners.forEach((listener) => listener(next)));
    },
  };
  return state;
}

function relayBridge() {
  const shortcut = new Set<(payload: ShortcutEventPayload) => void>();
  const state = new Set<(payload: unknown) => void>();
  const add =
    <T,>(set: Set<T>) =>
    async (listener: T): Promise<Unsubscribe> => {
      set.add(listener);
      return () => set.delete(listener);
    };
  const sent: { status: string; userId: string }[] = [];
  const bridge: RelayBridge = {
    applyShortcut: async (text) => text,
    onShortcutEvent: add(shortcut),
    onRecordingCommand: async () => () => {},
    onRecordingState: add(state) as RelayBridge["onRecordingState"],
    broadcastRecordingState: async (payload) => void sent.push(payload as { status: string; userId: string }),
  };
  return { bridge, shortcut, state, sent };
}

const onboarded = (id: string) =>
  localStorage.setItem(`zelvon:v2:user:${id}:settings`, JSON.stringify({ version: 3, value: { onboardingCompleted: true, autoPaste: true, localDataStorage: "store_locally" } }));

beforeEach(() => {
  vi.spyOn(NativeBridge, "showPill").mockResolvedValue(undefined);
  vi.spyOn(NativeBridge, "hidePill").mockResolvedValue(undefined);
  vi.spyOn(NativeBridge, "openDashboard").mockResolvedValue(undefined);
  screenProps.clear();
  renders.clear();
});
afterEach(() => vi.restoreAllMocks());

async function mount(role: WindowRole, user: SignedInUser | null = alice) {
  const fixture = dictationFixture();
  const relay = relayBridge();
  const signIn = signedIn(user);
  await preloadRoleScreens(role); // the code-split screens, loaded as the page does while the sign-in is read
  const view = render(<AppRoot signIn={signIn} probeRole={async () => role} dictationDeps={fixture.deps} relayBridge={relay.bridge} />);
  await act(async () => {});
  const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
  return { fixture, relay, signIn, view, settle };
}

describe("the recording window's root", () => {
  it("runs a whole dictation from the shortcut, commits the entry and shows each state in the pill", async () => {
    onboarded("alice");
    const { fixture, relay, settle } = await mount("main");
    expect(screenProps.get("PillWindow")?.status).toBe("idle");
    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    expect(screenProps.get("PillWindow")?.status).toBe("recording");
    expect(relay.sent.at(-1)).toMatchObject({ userId: "alice", status: "recording" });

    act(() => (screenProps.get("PillWindow")!.onFinishRecord as () => void)());
    await settle();
    const pill = screenProps.get("PillWindow")!;
    expect(pill.status).toBe("idle");
    expect(pill.lastCleanText).toBe("Halo dunia.");
    expect((pill.history as { id: string; pasteStatus: string }[]).map((item) => [item.id, item.pasteStatus])).toEqual([["req-1", "pasted"]]);
    expect(JSON.parse(localStorage.getItem("zelvon:v2:user:alice:history")!)[0]).toMatchObject({ id: "req-1", pasteStatus: "pasted" });
    expect(fixture.bridge.autoPaste).toHaveBeenCalledWith("Halo dunia.", 77);
    expect(relay.sent.at(-1)).toMatchObject({ status: "idle", lastCleanText: "Halo dunia." });
  });

  it("stops a dictation when another window writes the reset marker, and resets on sign-out", async () => {
    onboarded("alice");
    const { fixture, relay, signIn, settle } = await mount("main");
    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: "zelvon:v2:resetting:alice", newValue: String(Date.now()) }));
    });
    expect(screenProps.get("PillWindow")?.status).toBe("idle");
    expect(fixture.recorders[0].cancelled).toBe(true);

    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    expect(fixture.recorders).toHaveLength(2);
    signIn.emit(null);
    await settle();
    expect(fixture.recorders[1].cancelled).toBe(true);
    expect(fixture.requests).toHaveLength(0);
  });
});

describe("a dictation whose entry cannot be saved on the device", () => {
  it("ends idle with the history store's notice kept for every window to show", async () => {
    onboarded("alice");
    const { relay, settle } = await mount("main");
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === "zelvon:v2:user:alice:history") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      setItem.call(this, key, value);
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    act(() => (screenProps.get("PillWindow")!.onFinishRecord as () => void)());
    await settle();
    const notice = "Hasil tetap tersedia untuk sesi ini, tetapi riwayat lokal gagal disimpan ke perangkat.";
    expect(screenProps.get("PillWindow")).toMatchObject({ status: "idle", lastCleanText: "Halo dunia.", errorMessage: notice });
    expect((screenProps.get("PillWindow")!.history as { id: string }[]).map((item) => item.id)).toEqual(["req-1"]);
    expect(relay.sent.at(-1)).toMatchObject({ status: "idle", errorMessage: notice });

    // The next dictation starts without it.
    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    expect(screenProps.get("PillWindow")).toMatchObject({ status: "recording", errorMessage: "" });
  });
});

describe("another window's root", () => {
  it("mirrors the recording window's state and forwards its actions", async () => {
    onboarded("alice");
    const { fixture, relay } = await mount("dashboard");
    act(() => relay.state.forEach((listener) => listener({ userId: "alice", status: "error", errorMessage: "Gagal", retryUntil: 9 })));
    const dashboard = screenProps.get("DashboardWindow")!;
    expect(dashboard).toMatchObject({ status: "error", errorMessage: "Gagal", retryUntil: 9 });
    (dashboard.onRetry as () => void)();
    expect(fixture.bridge.requestRecordingAction).toHaveBeenCalledWith("retry" satisfies RecordingAction);
    // Dismissing the error changes this window's copy only.
    act(() => (dashboard.onCancelRecord as () => void)());
    expect(screenProps.get("DashboardWindow")?.status).toBe("idle");
    expect(fixture.bridge.requestRecordingAction).toHaveBeenCalledTimes(1);
    expect(relay.sent).toEqual([]);
  });

  it("hands the scratchpad its toggle", async () => {
    onboarded("alice");
    const { fixture } = await mount("scratchpad");
    (screenProps.get("ScratchpadWindow")!.onToggleRecord as () => void)();
    expect(fixture.bridge.requestRecordingAction).toHaveBeenCalledWith("toggle");
  });
});

describe("the state a recording sends many times a second", () => {
  const state = (fields: Record<string, unknown>) => ({ userId: "alice", status: "recording", scratchpadDictation: { id: "h1", text: "Halo" }, ...fields });

  it.each([["dashboard", "DashboardWindow"], ["scratchpad", "ScratchpadWindow"]] as const)(
    "re-renders no screen of the %s window for a new level or duration, and re-renders for any other change",
    async (role, screen) => {
      onboarded("alice");
      const { relay } = await mount(role);
      const send = (fields: Record<string, unknown>) => act(() => relay.state.forEach((listener) => listener(state(fields))));
      send({ volume: 0.1 });
      const before = renders.get(screen)!;
      // Every broadcast carries a fresh copy of the scratchpad record; the same content is no change.
      for (let i = 1; i <= 30; i += 1) send({ volume: (i % 10) / 10, durationSec: i / 10 });
      expect(renders.get(screen)).toBe(before);
      send({ volume: 0.3, durationSec: 3, errorMessage: "Gagal" });
      expect(renders.get(screen)).toBe(before + 1);
      send({ volume: 0.3, durationSec: 3, errorMessage: "Gagal", scratchpadDictation: { id: "h2", text: "Halo" } });
      expect(renders.get(screen)).toBe(before + 2);
      expect(screenProps.get(screen)).toMatchObject({ scratchpadDictation: { id: "h2", text: "Halo" } });
    },
  );

  it("hands the screens the same operations on every render, so that what they keep from re-rendering stays so", async () => {
    onboarded("alice");
    const { relay } = await mount("dashboard");
    const operations = ["onDeleteHistoryItem", "onClearHistory", "onSaveSettings", "onToggleRecord"] as const;
    const before = operations.map((name) => screenProps.get("DashboardWindow")![name]);
    act(() => relay.state.forEach((listener) => listener(state({ status: "processing" }))));
    expect(screenProps.get("DashboardWindow")!.status).toBe("processing");
    expect(operations.map((name) => screenProps.get("DashboardWindow")![name])).toEqual(before);
    operations.forEach((name, i) => expect(screenProps.get("DashboardWindow")![name]).toBe(before[i]));
  });

  it("in the recording window, re-renders not the pill but sends every level to the other windows", async () => {
    onboarded("alice");
    const { fixture, relay, settle } = await mount("main");
    relay.shortcut.forEach((listener) => listener({ shortcut: "CommandOrControl+Shift+D", state: "Pressed" }));
    await settle();
    const before = renders.get("PillWindow")!;
    const sentBefore = relay.sent.length;
    for (let i = 1; i <= 20; i += 1) {
      act(() => fixture.recorders[0].onLevel!(i / 20));
      await act(async () => {});
    }
    expect(renders.get("PillWindow")).toBe(before);
    expect(relay.sent.length - sentBefore).toBe(20);
    expect(relay.sent.at(-1)).toMatchObject({ status: "recording", volume: 1 });
  });

  it("lets the level meter follow the level by itself", () => {
    const store = new RecordingStore();
    const view = render(
      <RecordingLevelProvider store={store}>
        <Waveform vertical={false} />
      </RecordingLevelProvider>,
    );
    vi.spyOn(performance, "now").mockReturnValue(1000);
    const bar = () => (view.container.querySelector('[data-bar="5"]') as HTMLElement).style.transform;
    const silent = bar();
    act(() => store.set({ volume: 0.9 }));
    expect(bar()).not.toBe(silent);
  });
});
