import { act, render } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppRoot, accountDefaults, mergeProfile } from "../../../web/app/app-root";
import { audioCache } from "../../../web/core/audio-storage";
import { NativeBridge, type WindowRole } from "../../../web/core/native-bridge";
import { preloadRoleScreens } from "../../../web/app/role-screens";
import type { Profile, SignInState, SignedInUser } from "../../../web/core/sign-in";

// The screens of later modules, standing in with the properties the root hands them kept.
const { screenProps, recordedScreen } = vi.hoisted(() => {
  const screenProps = new Map<string, Record<string, unknown>>();
  const recordedScreen = async (name: string) => {
    const { createElement } = await import("react");
    return {
      [name]: (props: Record<string, unknown>) => {
        screenProps.set(name, props);
        return createElement("div", { "data-screen": name });
      },
    };
  };
  return { screenProps, recordedScreen };
});
vi.mock("../../../web/dashboard/dashboard-window", () => recordedScreen("DashboardWindow"));
vi.mock("../../../web/dashboard/onboarding-steps", () => recordedScreen("OnboardingSteps"));
vi.mock("../../../web/dictation/pill-window", () => recordedScreen("PillWindow"));
vi.mock("../../../web/account/dictation-languages-dialog", () => recordedScreen("DictationLanguagesDialog"));
vi.mock("../../../web/scratchpad/scratchpad-window", () => recordedScreen("ScratchpadWindow"));
// Counts how often the update reminder starts: once per page, whatever the page shows.
const reminder = vi.hoisted(() => ({ starts: 0, languages: [] as unknown[] }));
vi.mock("../../../web/account/system-settings-tab", async () => {
  const { useEffect } = await import("react");
  return {
    UpdateReminder: ({ appLanguage }: { appLanguage?: string }) => {
      reminder.languages.push(appLanguage);
      useEffect(() => {
        reminder.starts += 1;
      }, []);
      return null;
    },
  };
});

function fakeSignIn(initial: SignedInUser | null, profile: Profile | null = null) {
  const listeners = new Set<(user: SignedInUser | null) => void>();
  let user = initial;
  let release!: () => void;
  const ready = new Promise<void>((done) => (release = done));
  const state: SignInState & { emit(next: SignedInUser | null): void; release(): void; fetchProfile: ReturnType<typeof vi.fn> } = {
    waitForInitialSession: async () => {
      await ready;
      return { user, error: null };
    },
    onAuthChange(listener) {
      listeners.add(listener);
      listener(user);
      return () => listeners.delete(listener);
    },
    fetchProfile: vi.fn(async () => profile),
    emit(next) {
      user = next;
      act(() => listeners.forEach((listener) => listener(next)));
    },
    release,
  };
  return state;
}

const alice: SignedInUser = { id: "alice", email: "alice@example.com", user_metadata: { first_name: "Alice", last_name: "A" } };
const settingsKey = (id: string) => `zelvon:v2:user:${id}:settings`;
const onboarded = (id: string, extra: Record<string, unknown> = {}) =>
  localStorage.setItem(settingsKey(id), JSON.stringify({ version: 3, value: { onboardingCompleted: true, ...extra } }));

let bridge: Record<"showPill" | "hidePill" | "openDashboard", ReturnType<typeof vi.fn>>;
beforeEach(() => {
  bridge = {
    showPill: vi.spyOn(NativeBridge, "showPill").mockResolvedValue(undefined),
    hidePill: vi.spyOn(NativeBridge, "hidePill").mockResolvedValue(undefined),
    openDashboard: vi.spyOn(NativeBridge, "openDashboard").mockResolvedValue(undefined),
  } as never;
});
afterEach(() => vi.restoreAllMocks());

async function mount(role: WindowRole, signIn: ReturnType<typeof fakeSignIn>, { release = true } = {}) {
  // The role's screens are code-split: have them loaded first, as the page does while the sign-in is read.
  await preloadRoleScreens(role);
  const view = render(<AppRoot signIn={signIn} probeRole={async () => role} />);
  if (release) await act(async () => signIn.release());
  else await act(async () => {});
  return view;
}
const screen = (container: HTMLElement) => container.querySelector("[data-screen]")?.getAttribute("data-screen") ?? null;

describe("rendering by role", () => {
  it.each([
    // role, signed-in user, onboarding completed, expected screen (null: nothing)
    ["main", null, false, null],
    ["dashboard", null, false, "SignedOutRoot"],
    ["scratchpad", null, false, "SignedOutRoot"],
    ["browser", null, false, "SignedOutRoot"],
    ["main", alice, false, null],
    ["dashboard", alice, false, "OnboardingSteps"],
    ["browser", alice, false, "OnboardingSteps"],
    ["scratchpad", alice, false, "ScratchpadWindow"],
    ["main", alice, true, "PillWindow"],
    ["dashboard", alice, true, "DashboardWindow"],
    ["browser", alice, true, "DashboardWindow"],
    ["scratchpad", alice, true, "ScratchpadWindow"],
  ] as const)("%s, user %j, onboarded %s → %s", async (role, user, done, expected) => {
    if (user && done) onboarded(user.id);
    const { container } = await mount(role, fakeSignIn(user));
    expect(screen(container)).toBe(expected);
    if (expected === null) expect(container.innerHTML).toBe("");
  });

  it.each([
    ["dashboard", "loading"],
    ["main", null],
  ] as const)("while the stored sign-in is read, %s shows %s", async (role, expected) => {
    const { container, getByRole } = await mount(role, fakeSignIn(alice), { release: false });
    expect(screen(container)).toBe(expected);
    if (expected) expect(getByRole("status").getAttribute("aria-label")).toBe("Memuat Zelvon");
  });

  it("shows the loading screen in every window until the role is known", async () => {
    const { container } = render(<AppRoot signIn={fakeSignIn(null)} probeRole={() => new Promise(() => {})} />);
    await act(async () => {});
    expect(screen(container)).toBe("loading");
  });
});

describe("the document's language", () => {
  it.each([
    // role, signed in, the user's interface language, the device's stored one, expected
    ["dashboard", true, "en", "id", "en"],
    ["scratchpad", true, "en", "id", "en"],
    ["main", true, "en", "id", "en"],
    ["dashboard", true, "id", "en", "id"],
    ["dashboard", false, null, "en", "en"],
    ["scratchpad", false, null, null, "id"],
  ] as const)("%s, signed in %s, language %s, device %s → lang %s", async (role, signedInUser, language, device, expected) => {
    document.documentElement.lang = expected === "en" ? "id" : "en";
    if (device) localStorage.setItem("zelvon:app_language", device);
    if (signedInUser) onboarded("alice", { appLanguage: language });
    await mount(role, fakeSignIn(signedInUser ? alice : null));
    expect(document.documentElement.lang).toBe(expected);
  });

  it("follows a change of the interface language", async () => {
    onboarded("alice", { appLanguage: "id" });
    await mount("dashboard", fakeSignIn(alice));
    expect(document.documentElement.lang).toBe("id");
    await act(async () => {
      await (screenProps.get("DashboardWindow")!.onSaveSettings as (s: unknown) => Promise<void>)({
        ...(screenProps.get("DashboardWindow")!.settings as object),
        appLanguage: "en",
      });
    });
    expect(document.documentElement.lang).toBe("en");
  });
});

describe("update reminder", () => {
  beforeEach(() => {
    reminder.starts = 0;
    reminder.languages = [];
  });

  it("runs once in the dashboard page, signed out and on through the sign-in", async () => {
    onboarded(alice.id, { appLanguage: "en" });
    const signIn = fakeSignIn(null);
    const { container } = await mount("dashboard", signIn);
    expect(screen(container)).toBe("SignedOutRoot");
    signIn.emit(alice);
    await act(async () => {});
    expect(screen(container)).toBe("DashboardWindow");
    expect(reminder.starts).toBe(1);
    expect(reminder.languages.at(-1)).toBe("en");
  });

  it.each([
    ["dashboard", true],
    ["browser", true],
    ["scratchpad", false],
  ] as const)("a toast raised in the signed-out %s page is shown: %s", async (role, shown) => {
    const { findByText, queryByText } = await mount(role, fakeSignIn(null));
    act(() => void toast("Zelvon 0.2.0 tersedia"));
    if (shown) expect(await findByText("Zelvon 0.2.0 tersedia")).toBeTruthy();
    else expect(queryByText("Zelvon 0.2.0 tersedia")).toBeNull();
    act(() => toast.dismiss());
  });

  it.each(["main", "scratchpad", "browser"] as const)("does not run in the %s page", async (role) => {
    await mount(role, fakeSignIn(alice));
    expect(reminder.starts).toBe(0);
  });
});

describe("account switch", () => {
  it("loads the user's settings with the account's names and the profile merged in", async () => {
    onboarded("alice", { hotkey: "F9" });
    const signIn = fakeSignIn(alice, { id: "alice", first_name: "Alicia", last_name: null, email: "x@y.z", avatar_url: null });
    await mount("dashboard", signIn);
    expect(signIn.fetchProfile).toHaveBeenCalledWith("alice");
    const saved = JSON.parse(localStorage.getItem(settingsKey("alice"))!).value;
    expect(saved).toMatchObject({ hotkey: "F9", firstName: "Alicia", lastName: "A", userName: "Alicia", email: "alice@example.com", avatarUrl: "" });
  });

  it("takes over the signed-out onboarding's choices for the first account", async () => {
    localStorage.setItem("zelvon:onboarding:v1", JSON.stringify({ authMode: "signup", hotkey: "F10", dictationMode: "push_to_talk" }));
    const { container } = await mount("dashboard", fakeSignIn(alice));
    expect(screen(container)).toBe("DashboardWindow");
    expect(JSON.parse(localStorage.getItem(settingsKey("alice"))!).value).toMatchObject({ hotkey: "F10", dictationMode: "push_to_talk", onboardingCompleted: true });
    expect(JSON.parse(localStorage.getItem("zelvon:onboarding:v1")!)).toMatchObject({ claimedBy: "alice", returning: true });
  });

  it("drops a profile that arrives after the user changed", async () => {
    let answer!: (row: Profile) => void;
    const signIn = fakeSignIn(alice);
    signIn.fetchProfile.mockImplementation(() => new Promise<Profile>((done) => (answer = done)));
    const { container } = await mount("dashboard", signIn);
    signIn.emit(null);
    await act(async () => answer({ id: "alice", first_name: "Late" }));
    expect(screen(container)).toBe("SignedOutRoot");
    expect(localStorage.getItem(settingsKey("alice"))).toBeNull();
  });

  it("signing out drops the user's screens", async () => {
    onboarded("alice");
    const signIn = fakeSignIn(alice);
    const { container } = await mount("scratchpad", signIn);
    expect(screen(container)).toBe("ScratchpadWindow");
    signIn.emit(null);
    expect(screen(container)).toBe("SignedOutRoot");
  });
  it("after sign-out the signed-out screens speak the language the user chose signed in, not the onboarding's old one", async () => {
    // The onboarding stored the language in force back then; the user later chose English.
    localStorage.setItem("zelvon:onboarding:v1", JSON.stringify({ onboardingStep: "account", appLanguage: "id", authMode: "signin", claimedBy: "alice", returning: true }));
    onboarded("alice", { appLanguage: "en" });
    localStorage.setItem("zelvon:app_language", "en");
    const signIn = fakeSignIn(alice);
    const { container } = await mount("dashboard", signIn);
    signIn.emit(null);
    expect(screen(container)).toBe("SignedOutRoot");
    expect(container.querySelector("h1")?.textContent).toBe("Welcome Back");
  });
});

describe("account fields", () => {
  it.each([
    ["metadata names", alice, { email: "alice@example.com", firstName: "Alice", lastName: "A", userName: "Alice" }],
    ["no metadata", { id: "b", email: "bob@example.com" }, { email: "bob@example.com", firstName: "", lastName: "", userName: "bob" }],
    ["no e-mail", { id: "c", email: null, user_metadata: { first_name: 7 } }, { email: "", firstName: "", lastName: "", userName: "" }],
  ])("defaults with %s", (_name, user, expected) => {
    expect(accountDefaults(user as SignedInUser)).toMatchObject(expected);
  });

  const current = { ...accountDefaults(alice), firstName: "Old", lastName: "Name", userName: "Old Name", avatarUrl: "data:image/webp;base64,AA" };
  it.each([
    ["a full row", { id: "alice", first_name: "Ann", last_name: "Lee", avatar_url: "data:x" }, { firstName: "Ann", lastName: "Lee", userName: "Ann Lee", avatarUrl: "data:x" }],
    ["null names and no avatar key", { id: "alice", first_name: null, last_name: null }, { firstName: "Old", lastName: "Name", userName: "alice", avatarUrl: "data:image/webp;base64,AA" }],
    ["an empty first name", { id: "alice", first_name: "", last_name: "Lee", avatar_url: null }, { firstName: "", lastName: "Lee", userName: "Lee", avatarUrl: "" }],
  ])("profile merge of %s", (_name, row, expected) => {
    expect(mergeProfile(current, row, alice)).toMatchObject({ ...expected, email: "alice@example.com" });
  });

  it("takes the row's e-mail only when the account has none", () => {
    expect(mergeProfile(current, { id: "x", email: "row@example.com" }, { id: "x", email: "" }).email).toBe("row@example.com");
  });
});

describe("operations handed to the screens", () => {
  it.each([
    ["dashboard", true, "DashboardWindow"],
    ["browser", true, "DashboardWindow"],
    ["main", true, "PillWindow"],
    ["dashboard", false, "OnboardingSteps"],
  ] as const)("%s (onboarded %s): %s saves settings through the root's apply", async (role, done, name) => {
    if (done) onboarded("alice");
    await mount(role, fakeSignIn(alice));
    const props = screenProps.get(name)!;
    const settings = props.settings as Record<string, unknown>;
    await act(async () => (props.onSaveSettings as (next: unknown) => Promise<void>)({ ...settings, soundEffects: false }));
    expect(JSON.parse(localStorage.getItem(settingsKey("alice"))!).value.soundEffects).toBe(false);
    expect((screenProps.get(name)!.settings as Record<string, unknown>).soundEffects).toBe(false);
  });

  it("rejects a save with the apply's text", async () => {
    onboarded("alice");
    await mount("dashboard", fakeSignIn(alice));
    const props = screenProps.get("DashboardWindow")!;
    const save = props.onSaveSettings as (next: unknown) => Promise<void>;
    await expect(act(async () => save({ ...(props.settings as object), hotkey: "D" }))).rejects.toThrow(
      "Gunakan tombol fungsi, minimal dua modifier, atau modifier dengan satu tombol utama.",
    );
  });

  it.each(["DashboardWindow", "PillWindow"])("%s deletes a history entry through the root", async (name) => {
    onboarded("alice", { localDataStorage: "store_locally" });
    const entry = { id: "h1", timestamp: 1, rawText: "a", cleanText: "a" };
    localStorage.setItem("zelvon:v2:user:alice:history", JSON.stringify([entry]));
    await mount(name === "PillWindow" ? "main" : "dashboard", fakeSignIn(alice));
    expect(screenProps.get(name)!.history).toEqual([entry]);
    await act(async () => void (await (screenProps.get(name)!.onDeleteHistoryItem as (id: string) => Promise<unknown>)("h1")));
    expect(screenProps.get(name)!.history).toEqual([]);
    expect(JSON.parse(localStorage.getItem("zelvon:v2:user:alice:history")!)).toEqual([]);
    expect(typeof screenProps.get(name)!.onClearHistory).toBe("function");
  });

  it("gives the languages dialog the same save", async () => {
    onboarded("alice");
    localStorage.setItem("zelvon:dictation-language-dialog", JSON.stringify({ userId: "alice", time: Date.now() }));
    await mount("dashboard", fakeSignIn(alice));
    const dialog = screenProps.get("DictationLanguagesDialog")!;
    await act(async () => (dialog.onSave as (next: unknown) => Promise<void>)({ ...(dialog.settings as object), dictationLanguages: ["fr"] }));
    expect(JSON.parse(localStorage.getItem(settingsKey("alice"))!).value.dictationLanguages).toEqual(["fr"]);
  });

  it("stops playback of a recording when the account changes", async () => {
    onboarded("alice");
    const signIn = fakeSignIn(alice);
    await mount("dashboard", signIn);
    const stop = vi.spyOn(audioCache, "stopCurrentAudio");
    signIn.emit(null);
    expect(stop).toHaveBeenCalled();
  });
});

describe("pill visibility", () => {
  it("opens the dashboard when signed out, shows the pill once onboarded", async () => {
    const signIn = fakeSignIn(null);
    await mount("main", signIn);
    expect(bridge.hidePill).toHaveBeenCalledTimes(1);
    expect(bridge.openDashboard).toHaveBeenCalledTimes(1);
    expect(bridge.showPill).not.toHaveBeenCalled();
    onboarded("alice");
    signIn.emit(alice);
    expect(bridge.showPill).toHaveBeenCalledTimes(1);
  });

  it("is not applied again when the backend reports the same user anew", async () => {
    onboarded("alice");
    const signIn = fakeSignIn(alice);
    await mount("main", signIn);
    expect(bridge.showPill).toHaveBeenCalledTimes(1);
    // A refreshed sign-in: a new user object for the same account, e.g. when a window is shown.
    signIn.emit({ ...alice });
    signIn.emit({ ...alice, email: "alice@example.com" });
    expect(bridge.showPill).toHaveBeenCalledTimes(1);
    expect(bridge.hidePill).not.toHaveBeenCalled();
    signIn.emit(null);
    expect(bridge.hidePill).toHaveBeenCalled();
    expect(bridge.openDashboard).toHaveBeenCalled();
  });

  it.each(["dashboard", "scratchpad", "browser"] as const)("is never applied in the %s window", async (role) => {
    await mount(role, fakeSignIn(null));
    expect(bridge.hidePill).not.toHaveBeenCalled();
    expect(bridge.openDashboard).not.toHaveBeenCalled();
  });
});

describe("a stored shortcut the rules refuse", () => {
  it("gives way to the default everywhere, and the dashboard tells the user once", async () => {
    const warning = vi.spyOn(toast, "warning");
    onboarded("alice", { hotkey: "Shift+D", appLanguage: "en" });
    // The pill's page loads the record first; the dashboard's page tells.
    const pill = await mount("main", fakeSignIn(alice));
    expect(screenProps.get("PillWindow")?.settings).toMatchObject({ hotkey: "CommandOrControl+Shift+D" });
    expect(warning).not.toHaveBeenCalled();
    pill.unmount();
    const dashboard = await mount("dashboard", fakeSignIn(alice));
    expect(warning).toHaveBeenCalledTimes(1);
    expect(warning.mock.calls[0][0]).toBe("Your saved shortcut (Shift + D) can no longer be used. It is now Ctrl + Shift + D; you can change it in Settings.");
    dashboard.unmount();
    await mount("dashboard", fakeSignIn(alice));
    expect(warning).toHaveBeenCalledTimes(1);

    // Other settings can be changed again.
    const save = screenProps.get("DashboardWindow")?.onSaveSettings as (s: Record<string, unknown>) => Promise<void>;
    const current = screenProps.get("DashboardWindow")?.settings as Record<string, unknown>;
    await act(async () => save({ ...current, soundEffects: false }));
    expect(JSON.parse(localStorage.getItem(settingsKey("alice"))!).value).toMatchObject({ soundEffects: false, hotkey: "CommandOrControl+Shift+D" });
  });
});

describe("language-dialog hand-off", () => {
  const note = (userId: string, age: number) => localStorage.setItem("zelvon:dictation-language-dialog", JSON.stringify({ userId, time: Date.now() - age }));
  const dialogShown = (container: HTMLElement) => container.querySelector('[data-screen="DictationLanguagesDialog"]') !== null;

  it.each([
    ["a fresh note opens the dialog", "alice", 1_000, true, false],
    ["a 31 s old note is removed without opening", "alice", 31_000, false, false],
    ["another user's note is left alone", "bob", 1_000, false, true],
  ])("%s", async (_name, owner, age, opens, kept) => {
    onboarded("alice");
    note(owner, age);
    const { container } = await mount("dashboard", fakeSignIn(alice));
    expect(dialogShown(container)).toBe(opens);
    expect(localStorage.getItem("zelvon:dictation-language-dialog") !== null).toBe(kept);
  });

  it("reacts to a note written by another window", async () => {
    onboarded("alice");
    const { container } = await mount("dashboard", fakeSignIn(alice));
    expect(dialogShown(container)).toBe(false);
    note("alice", 0);
    await act(async () => window.dispatchEvent(new StorageEvent("storage", { key: "zelvon:dictation-language-dialog" })));
    expect(dialogShown(container)).toBe(true);
  });

  it("ignores a note that is not JSON and leaves it", async () => {
    onboarded("alice");
    localStorage.setItem("zelvon:dictation-language-dialog", "{oops");
    await mount("dashboard", fakeSignIn(alice));
    expect(localStorage.getItem("zelvon:dictation-language-dialog")).toBe("{oops");
  });
});
