import type { Settings } from "../core/settings";

export interface DictationLanguagesDialogProps {
  settings: Settings;
  onSave: (settings: Settings) => Promise<unknown>;
  onClose: () => void;
}

export function DictationLanguagesDialog(_props: DictationLanguagesDialogProps) {
  return <div data-screen="DictationLanguagesDialog" className="hidden" />;
}
