import type { Dispatch, SetStateAction } from "react";
import type { AppLanguage } from "../core/messages";
import type { Settings } from "../core/settings";

export interface GeneralSettingsTabProps {
  formData: Settings;
  setFormData: Dispatch<SetStateAction<Settings>>;
  onSave: (settings: Settings) => Promise<void>;
  lang?: AppLanguage;
}

export function GeneralSettingsTab(_props: GeneralSettingsTabProps) {
  return <div data-section-body="general" />;
}
