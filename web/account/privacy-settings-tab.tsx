// The data-and-privacy section of the settings dialog: where the history is kept, content
// sync, app detection, and deleting history and cloud copies.
import type { Settings } from "../core/settings";

export interface PrivacySettingsTabProps {
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<void>;
  lang?: string;
}

export function PrivacySettingsTab(_props: PrivacySettingsTabProps) {
  return <section data-screen="PrivacySettingsTab" />;
}
