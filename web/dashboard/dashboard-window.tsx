import type { HistoryItem } from "../core/history";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";
import type { HistoryStats } from "./history-stats";

export interface DashboardWindowProps extends Omit<RootRecordingState, "cancelUndoUntil"> {
  settings: Settings;
  history: readonly HistoryItem[];
  /** All-time statistics of `history`; computed here when the host does not give them. */
  stats?: HistoryStats;
  /** Recording actions; without them the action is requested from the recording window. */
  onRetry?: () => void;
  onDiscard?: () => void;
  onToggleRecord?: () => void;
  onCancelRecord?: () => void;
  onDeleteHistoryItem: (id: string) => Promise<boolean>;
  onClearHistory: () => Promise<void>;
  onSaveSettings: (settings: Settings) => Promise<void>;
  onSwitchToPill: () => void;
}

export function DashboardWindow(_props: DashboardWindowProps) {
  return <div data-screen="DashboardWindow" className="h-full w-full" />;
}
