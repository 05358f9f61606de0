// What the dashboard and scratchpad windows show while no one is signed in: the onboarding with
// its local practice, then the sign-in or sign-up screen.
import { useCallback, useRef, useState } from "react";
import { AuthScreen } from "../account/auth-screen";
import { NativeBridge } from "../core/native-bridge";
import { OnboardingStore, type AuthMode } from "../core/onboarding-store";
import type { Settings } from "../core/settings";
import { validateShortcut } from "../core/shortcut";
import { OnboardingSteps } from "./onboarding-steps";

export interface SignedOutRootProps {
  defaults: Settings;
}

function initialAuthMode(): AuthMode | null {
  const stored = OnboardingStore.read();
  if (stored.returning) return "signin";
  return stored.authMode ?? null;
}

export function SignedOutRoot({ defaults }: SignedOutRootProps) {
  // The signed-out screens offer no language choice: the language the onboarding stored is only
  // the one in force back then, and the device's own (in the defaults) wins over it.
  const [settings, setSettings] = useState<Settings>(() => ({ ...OnboardingStore.load(defaults), appLanguage: defaults.appLanguage }));
  const [authMode, setAuthMode] = useState<AuthMode | null>(initialAuthMode);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const adopt = (next: Settings) => {
    settingsRef.current = next;
    setSettings(next);
  };

  const onChooseAuth = useCallback((mode: AuthMode) => {
    const next: Settings = { ...settingsRef.current, onboardingStep: "account" };
    try {
      OnboardingStore.save(next, mode);
    } catch (error) {
      console.error("[Onboarding] could not store the local choices:", error);
    }
    adopt(next);
    setAuthMode(mode);
  }, []);

  const onSaveSettings = useCallback(async (next: Settings) => {
    const checked = validateShortcut(next.hotkey, next.appLanguage ?? "id");
    if (!checked.valid) throw new Error(checked.message);
    if (checked.normalized !== settingsRef.current.hotkey) await NativeBridge.applyShortcut(checked.normalized);
    const stored: Settings = { ...next, hotkey: checked.normalized };
    OnboardingStore.save(stored);
    adopt(stored);
  }, []);

  return (
    <div data-screen="SignedOutRoot" className="contents">
      {authMode !== null ? (
        <AuthScreen initialMode={authMode} lang={settings.appLanguage ?? "id"} />
      ) : (
        <OnboardingSteps
          settings={settings}
          onSaveSettings={onSaveSettings}
          localPractice
          onChooseAuth={onChooseAuth}
          status="idle"
          errorMessage=""
          lastCleanText=""
          retryUntil={0}
          retryAt={0}
        />
      )}
    </div>
  );
}
