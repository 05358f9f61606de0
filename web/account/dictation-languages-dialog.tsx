import { ScreenPlaceholder } from "../core/screen-placeholder";
import type { Settings } from "../core/settings";

export interface DictationLanguagesDialogProps {
  settings: Settings;
  onSaveSettings: (settings: Settings) => Promise<void>;
  onClose: () => void;
}

export function DictationLanguagesDialog(_props: DictationLanguagesDialogProps) {
  return <ScreenPlaceholder screen="DictationLanguagesDialog" className="hidden" />;
}
