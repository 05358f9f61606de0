import { describe, expect, it } from "vitest";
import { OnboardingStore } from "../../web/core/onboarding-store";
import { defaultSettings } from "../../web/core/settings";

const KEY = "zelvon:onboarding:v1";
const put = (value: unknown) => localStorage.setItem(KEY, typeof value === "string" ? value : JSON.stringify(value));
const state = () => JSON.parse(localStorage.getItem(KEY)!);

describe("OnboardingStore", () => {
  it.each([
    [undefined, { onboardingStep: "welcome", dictationMode: "toggle", selectedAudioDeviceId: "", returning: false }],
    ["{broken", { onboardingStep: "welcome" }],
    [
      { onboardingStep: "nowhere", hotkey: "Shift+D", dictationMode: "walkie", selectedAudioDeviceId: 3, appLanguage: "fr", authMode: "x", claimedBy: 1, returning: "yes" },
      { onboardingStep: "welcome", dictationMode: "toggle", selectedAudioDeviceId: "", returning: false },
    ],
    [
      { onboardingStep: "shortcut", hotkey: "F9", dictationMode: "push_to_talk", selectedAudioDeviceId: "mic", appLanguage: "en", authMode: "signup", claimedBy: "u1", returning: true },
      { onboardingStep: "shortcut", hotkey: "F9", dictationMode: "push_to_talk", selectedAudioDeviceId: "mic", appLanguage: "en", authMode: "signup", claimedBy: "u1", returning: true },
    ],
  ])("reads %j", (stored, expected) => {
    if (stored !== undefined) put(stored);
    expect(OnboardingStore.read()).toEqual(expected);
  });

  it("load lays the choices over a record and never answers a completed onboarding", () => {
    put({ onboardingStep: "practice", hotkey: "D", dictationMode: "push_to_talk", appLanguage: "en" });
    const loaded = OnboardingStore.load({ ...defaultSettings, onboardingCompleted: true, hotkey: "F8" });
    expect(loaded).toMatchObject({ onboardingStep: "practice", hotkey: "F8", dictationMode: "push_to_talk", appLanguage: "en", onboardingCompleted: false });
  });

  it("save keeps what it does not set and replaces authMode only when given", () => {
    put({ authMode: "signin", returning: true });
    OnboardingStore.save({ ...defaultSettings, onboardingStep: "ready", hotkey: "F10" });
    expect(state()).toMatchObject({ authMode: "signin", returning: true, onboardingStep: "ready", hotkey: "F10" });
    OnboardingStore.save({ ...defaultSettings }, "signup");
    expect(state().authMode).toBe("signup");
  });

  it("hands the choices to the first account only", () => {
    put({ authMode: "signup", hotkey: "F9", dictationMode: "push_to_talk", selectedAudioDeviceId: "mic", appLanguage: "en" });
    const first = OnboardingStore.applyToAccount("u1", { ...defaultSettings });
    expect(first).toMatchObject({ hotkey: "F9", dictationMode: "push_to_talk", selectedAudioDeviceId: "mic", appLanguage: "en", onboardingCompleted: true, onboardingStep: "account" });
    expect(state()).toMatchObject({ claimedBy: "u1", returning: true });

    const other = { ...defaultSettings };
    expect(OnboardingStore.applyToAccount("u2", other)).toBe(other);
    expect(OnboardingStore.applyToAccount("u1", { ...defaultSettings }).onboardingCompleted).toBe(true);
  });

  it.each([
    ["no account step reached", { hotkey: "F9" }, { ...defaultSettings }],
    ["already onboarded", { authMode: "signin", hotkey: "F9" }, { ...defaultSettings, onboardingCompleted: true }],
  ])("answers the record unchanged when %s", (_name, stored, record) => {
    put(stored);
    expect(OnboardingStore.applyToAccount("u1", record)).toBe(record);
  });

  it("ignores a refused stored shortcut when handing over", () => {
    put({ authMode: "signin", hotkey: "Shift+D" });
    expect(OnboardingStore.applyToAccount("u1", { ...defaultSettings, hotkey: "F8" }).hotkey).toBe("F8");
  });

  it("markReturning keeps the rest of the state", () => {
    put({ authMode: "signup", onboardingStep: "account" });
    OnboardingStore.markReturning();
    expect(state()).toMatchObject({ authMode: "signup", onboardingStep: "account", returning: true });
  });
});
