import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface DashboardWindowProps extends Omit<RootRecordingState, "cancelUndoUntil"> {
  settings: Settings;
  history: readonly unknown[];
  onDeleteHistoryItem: (id: string) => Promise<unknown>;
  onClearHistory: () => Promise<void>;
  onSaveSettings: (settings: Settings) => Promise<void>;
  onSwitchToPill: () => void;
}

export function DashboardWindow(_props: DashboardWindowProps) {
  return <ScreenPlaceholder screen="DashboardWindow" />;
}
