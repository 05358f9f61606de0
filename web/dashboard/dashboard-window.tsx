import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface DashboardWindowProps extends Omit<RootRecordingState, "cancelUndoUntil"> {
  settings: Settings;
  history: readonly unknown[];
  onSwitchToPill: () => void;
}

export function DashboardWindow(_props: DashboardWindowProps) {
  return <ScreenPlaceholder screen="DashboardWindow" />;
}
