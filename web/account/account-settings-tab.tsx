// The account section of the settings dialog: profile names and avatar, sign-in and sign-out,
// and the reset of the account's local data on this device.
import type { Settings } from "../core/settings";

export interface AccountSettingsTabProps {
  dictationBusy: boolean;
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
}

export function AccountSettingsTab(_props: AccountSettingsTabProps) {
  return <section data-screen="AccountSettingsTab" />;
}
