// The signed-out onboarding's choices, kept device-wide until the first account takes them over.
import type { AppLanguage } from "./messages";
import { onboardingSteps, type DictationMode, type OnboardingStep, type Settings } from "./settings";
import { validateShortcut } from "./shortcut";
import { onboardingKey } from "./storage-keys";

export type AuthMode = "signin" | "signup";

export interface OnboardingState {
  onboardingStep?: OnboardingStep;
  hotkey?: string;
  dictationMode?: DictationMode;
  selectedAudioDeviceId?: string;
  appLanguage?: AppLanguage;
  authMode?: AuthMode;
  claimedBy?: string;
  returning?: boolean;
}

function parse(raw: unknown): OnboardingState {
  const source = typeof raw === "object" && raw !== null && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const state: OnboardingState = {
    onboardingStep: onboardingSteps.includes(source.onboardingStep as OnboardingStep) ? (source.onboardingStep as OnboardingStep) : "welcome",
    dictationMode: source.dictationMode === "push_to_talk" ? "push_to_talk" : "toggle",
    selectedAudioDeviceId: typeof source.selectedAudioDeviceId === "string" ? source.selectedAudioDeviceId : "",
    returning: source.returning === true,
  };
  if (typeof source.hotkey === "string" && validateShortcut(source.hotkey).valid) state.hotkey = source.hotkey;
  if (source.appLanguage === "id" || source.appLanguage === "en") state.appLanguage = source.appLanguage;
  if (source.authMode === "signin" || source.authMode === "signup") state.authMode = source.authMode;
  if (typeof source.claimedBy === "string") state.claimedBy = source.claimedBy;
  return state;
}

function write(state: OnboardingState): void {
  window.localStorage.setItem(onboardingKey, JSON.stringify(state));
}

export const OnboardingStore = {
  read(): OnboardingState {
    const text = window.localStorage.getItem(onboardingKey);
    if (text === null) return parse({});
    try {
      return parse(JSON.parse(text));
    } catch {
      return { onboardingStep: "welcome" };
    }
  },

  load(settings: Settings): Settings {
    const state = OnboardingStore.read();
    const result: Settings = {
      ...settings,
      onboardingStep: state.onboardingStep ?? "welcome",
      dictationMode: state.dictationMode ?? "toggle",
      selectedAudioDeviceId: state.selectedAudioDeviceId ?? "",
      onboardingCompleted: false,
    };
    if (state.hotkey !== undefined) result.hotkey = state.hotkey;
    if (state.appLanguage !== undefined) result.appLanguage = state.appLanguage;
    return result;
  },

  save(settings: Settings, authMode?: AuthMode): void {
    const state: OnboardingState = {
      ...OnboardingStore.read(),
      onboardingStep: settings.onboardingStep,
      hotkey: settings.hotkey,
      dictationMode: settings.dictationMode,
      selectedAudioDeviceId: settings.selectedAudioDeviceId,
      appLanguage: settings.appLanguage,
    };
    if (authMode !== undefined) state.authMode = authMode;
    write(state);
  },

  applyToAccount(userId: string, settings: Settings): Settings {
    const state = OnboardingStore.read();
    if (settings.onboardingCompleted === true || state.authMode === undefined || (state.claimedBy !== undefined && state.claimedBy !== userId)) {
      return settings;
    }
    const result: Settings = {
      ...settings,
      hotkey: state.hotkey ?? settings.hotkey,
      dictationMode: state.dictationMode ?? "toggle",
      selectedAudioDeviceId: state.selectedAudioDeviceId ?? "",
      appLanguage: state.appLanguage ?? settings.appLanguage,
      onboardingCompleted: true,
      onboardingStep: "account",
    };
    write({ ...state, claimedBy: userId, returning: true });
    return result;
  },

  markReturning(): void {
    write({ ...OnboardingStore.read(), returning: true });
  },
};
