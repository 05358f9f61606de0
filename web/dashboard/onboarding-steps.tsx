import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface OnboardingStepsProps extends Pick<RootRecordingState, "status" | "volume" | "lastCleanText" | "errorMessage" | "retryUntil" | "retryAt"> {
  settings: Settings;
  onSaveSettings: (settings: Settings) => Promise<void>;
}

export function OnboardingSteps(_props: OnboardingStepsProps) {
  return <ScreenPlaceholder screen="OnboardingSteps" />;
}
