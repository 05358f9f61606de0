// The dashboard's settings dialog: one working copy of the settings, the sidebar and the active
// section. It saves nothing itself; the sections save through the root's apply operation.
import { X } from "lucide-react";
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import type { Settings } from "../core/settings";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui";
import { Hint } from "./auth-fields";
import { AccountSettingsTab } from "./account-settings-tab";
import { GeneralSettingsTab } from "./general-settings-tab";
import { PrivacySettingsTab } from "./privacy-settings-tab";
import { buildSettingsForm, mergeSettingsIntoForm, sectionFor } from "./settings-form";
import { SettingsSidebar, type SettingsSection } from "./settings-sidebar";
import { SystemSettingsTab } from "./system-settings-tab";

export interface SettingsModalProps {
  isOpen?: boolean;
  settings: Settings;
  dictationBusy?: boolean;
  onSave: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<void>;
  onClose: () => void;
  initialTab?: string;
}

export interface SettingsSectionProps {
  formData: Settings;
  setFormData: Dispatch<SetStateAction<Settings>>;
  onSave: (settings: Settings) => Promise<void>;
}

export function SettingsModal({ isOpen = true, settings, dictationBusy = false, onSave, onClearHistory, onClose, initialTab = "general" }: SettingsModalProps) {
  const [formData, setFormData] = useState<Settings>(() => buildSettingsForm(settings));
  const [active, setActive] = useState<SettingsSection>(() => sectionFor(initialTab));

  // Runs once after mounting too, as the settings may have moved on since the first render.
  useEffect(() => {
    setFormData((form) => mergeSettingsIntoForm(form, settings));
  }, [settings]);

  useEffect(() => {
    if (isOpen) setActive(sectionFor(initialTab));
  }, [isOpen, initialTab]);

  const lang: AppLanguage = formData.appLanguage === "en" ? "en" : "id";
  const texts = messagesForLanguage(lang);
  const closeSettings = texts.ui_settingsmodal_close_settings as string;
  const section: SettingsSectionProps = { formData, setFormData, onSave };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        overlayClassName="bg-black/50"
        className="flex h-[650px] max-h-[92vh] w-[calc(100vw-2rem)] max-w-[1024px] overflow-hidden rounded-3xl bg-white shadow-2xl"
        data-settings-section={active}
      >
        <DialogTitle className="sr-only">{texts.ui_settingsmodal_zelvon_settings as string}</DialogTitle>
        <DialogDescription className="sr-only">{texts.ui_settingsmodal_zelvon_settings as string}</DialogDescription>
        <SettingsSidebar activeSection={active} onSelectSection={setActive} lang={lang} />
        <div className="min-w-0 flex-1 overflow-y-auto px-8 py-7">
          {active === "general" && <GeneralSettingsTab key="general" {...section} lang={lang} />}
          {active === "system" && <SystemSettingsTab key="system" {...section} />}
          {active === "account" && <AccountSettingsTab key="account" dictationBusy={dictationBusy} {...section} />}
          {active === "privacy" && <PrivacySettingsTab key="privacy" {...section} onClearHistory={onClearHistory} lang={lang} />}
        </div>
        <Hint label={texts.ui_authmodal_close as string} side="left">
          <button
            type="button"
            aria-label={closeSettings}
            onClick={(event) => {
              event.stopPropagation();
              onClose();
            }}
            data-dialog-close=""
            className="absolute right-4 top-4 flex h-8 w-8 items-center justify-center rounded-full bg-neutral-100 text-neutral-600 hover:bg-neutral-200"
          >
            <X size={15} aria-hidden="true" />
          </button>
        </Hint>
      </DialogContent>
    </Dialog>
  );
}
