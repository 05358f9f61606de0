import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";

export interface ScratchpadWindowProps extends Pick<RootRecordingState, "status" | "scratchpadTarget" | "scratchpadDictation"> {
  settings: Settings;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
}

export function ScratchpadWindow(_props: ScratchpadWindowProps) {
  return <ScreenPlaceholder screen="ScratchpadWindow" />;
}
