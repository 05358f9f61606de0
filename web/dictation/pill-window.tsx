import type { HistoryItem } from "../core/history";
import type { RecordingStatus } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface PillWindowProps {
  status: RecordingStatus;
  volume: number;
  durationSec?: number;
  lastCleanText?: string;
  errorMessage: string;
  retryUntil: number;
  retryAt: number;
  cancelUndoUntil: number;
  settings: Settings;
  history: readonly HistoryItem[];
  onToggleRecord?: () => void;
  onFinishRecord?: () => void;
  onCancelRecord?: () => void;
  onRetry?: () => void;
  onDiscard?: () => void;
  onUndoCancel?: () => void;
  onSaveSettings: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<unknown>;
  onDeleteHistoryItem: (id: string) => Promise<unknown>;
  onOpenDashboard: () => void;
  onOpenScratchpad: () => void;
  onOpenLanguages: () => void | Promise<void>;
}

export function PillWindow(_props: PillWindowProps) {
  return <div data-screen="PillWindow" />;
}
