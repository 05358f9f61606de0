import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface PillWindowProps extends Omit<RootRecordingState, "scratchpadTarget" | "scratchpadDictation"> {
  settings: Settings;
  history: readonly unknown[];
  onSaveSettings: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<void>;
  onDeleteHistoryItem: (id: string) => Promise<unknown>;
  onOpenDashboard: () => void;
  onOpenLanguages: () => void;
  onOpenScratchpad: () => void;
}

export function PillWindow(_props: PillWindowProps) {
  return <ScreenPlaceholder screen="PillWindow" />;
}
