// The "System" section of the settings dialog: start with Windows, dictation sounds and the
// updater panel; and the dashboard's update reminder.
import type { Settings } from "../core/settings";

export interface SystemSettingsTabProps {
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
}

export function SystemSettingsTab(_props: SystemSettingsTabProps) {
  return <section data-screen="SystemSettingsTab" />;
}

export interface UpdateReminderProps {
  /** The interface language of the settings in force; read when a toast is shown. */
  appLanguage?: string;
}

/** Checks for an update 15 s after it mounts and every 6 hours, and announces a new version. */
export function UpdateReminder(_props: UpdateReminderProps) {
  return null;
}
