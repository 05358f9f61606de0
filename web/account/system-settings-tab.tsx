// The "System" section of the settings dialog: start with Windows, dictation sounds and the
// updater panel; and the dashboard's update reminder.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { formatMessage, messagesForFlag, messagesForLanguage, type Messages } from "../core/messages";
import type { Settings } from "../core/settings";
import { Button, SkivCard, Switch } from "../core/ui";
import { soundPlayer } from "../dictation/sound-effects";
import { useSectionSave } from "./section-save";
import { checkForUpdate, installUpdate, readAppVersion, shellUpdater, useUpdateState, type UpdateState } from "./updater";

export { checkForUpdate, installUpdate, useUpdateState, type UpdateState } from "./updater";

export const systemSettingsToastId = "system-settings";
export const appUpdateToastId = "app-update";
export const reminderFirstDelayMs = 15_000;
export const reminderIntervalMs = 21_600_000;

const say = (messages: Messages, key: string): string => {
  const value = messages[key];
  return typeof value === "string" ? value : "";
};

export interface SystemSettingsTabProps {
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
}

function Row({ title, description, children }: { title: string; description?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 border-b border-neutral-100 px-5 py-4 last:border-b-0">
      <div className="min-w-0">
        <p className="text-sm font-semibold text-neutral-900">{title}</p>
        {description !== undefined && <div className="mt-0.5 text-xs text-neutral-500">{description}</div>}
      </div>
      <div className="flex shrink-0 items-center gap-3">{children}</div>
    </div>
  );
}

export function SystemSettingsTab({ formData, setFormData, onSave }: SystemSettingsTabProps) {
  const messages = messagesForLanguage(formData.appLanguage || "id");
  const { saving, saveField } = useSectionSave({
    formData,
    setFormData,
    onSave,
    toastId: systemSettingsToastId,
    savedText: messages.actionToast.preferenceSaved,
    failedText: say(messages, "ui_systemtab_could_not_save_settings"),
  });
  const launchTitle = say(messages, "ui_systemtab_launch_app_at_login");
  const soundsTitle = say(messages, "ui_systemtab_dictation_sounds");

  return (
    <section data-screen="SystemSettingsTab" className="space-y-5">
      <div>
        <h2 className="text-xl font-bold text-neutral-950">{say(messages, "ui_settingssidebar_system")}</h2>
        {saving && (
          <p role="status" className="mt-1 text-xs text-neutral-500">
            {say(messages, "ui_dictationlanguagesdialog_saving")}
          </p>
        )}
      </div>
      <SkivCard>
        <Row title={launchTitle} description={say(messages, "ui_systemtab_start_zelvon_automatically_when_you_sign_in")}>
          <Switch aria-label={launchTitle} checked={formData.startOnBoot === true} disabled={saving} onCheckedChange={(on) => void saveField("startOnBoot", on)} />
        </Row>
        <Row title={soundsTitle} description={say(messages, "ui_systemtab_play_sounds_when_recording_starts_finishes_or")}>
          <Button variant="outline" size="sm" onClick={() => soundPlayer.playSuccess(true)}>
            {say(messages, "ui_systemtab_test_sound")}
          </Button>
          <Switch aria-label={soundsTitle} checked={formData.soundEffects !== false} disabled={saving} onCheckedChange={(on) => void saveField("soundEffects", on)} />
        </Row>
        <UpdaterPanel english={formData.appLanguage === "en"} />
      </SkivCard>
    </section>
  );
}

export function updateStatusLine(state: UpdateState, version: string | null, messages: Messages): string {
  switch (state.status) {
    case "checking":
      return say(messages, "ui_updater_checking");
    case "up-to-date":
      return say(messages, "ui_updater_up_to_date");
    case "available":
      return `${formatMessage(say(messages, "ui_updater_available"), { version: state.version })}. ${say(messages, "ui_updater_restart_hint")}`;
    case "downloading":
      return formatMessage(say(messages, "ui_updater_downloading"), { progress: state.progress === null ? "" : `${state.progress}%` });
    case "installing":
      return say(messages, "ui_updater_installing");
    case "error":
      return say(messages, "ui_updater_failed");
    case "idle":
      return version ? formatMessage(say(messages, "ui_updater_current_version"), { version }) : "";
  }
}

export interface UpdaterPanelProps {
  english: boolean;
}

export function UpdaterPanel({ english }: UpdaterPanelProps) {
  const messages = messagesForFlag(english);
  const state = useUpdateState();
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    void readAppVersion().then((read) => {
      if (active) setVersion(read);
    });
    return () => {
      active = false;
    };
  }, []);

  const available = shellUpdater.available();
  const checkDisabled = !available || state.status === "checking" || state.status === "downloading" || state.status === "installing";

  return (
    <Row title={say(messages, "ui_updater_title")} description={<span role="status">{updateStatusLine(state, version, messages)}</span>}>
      {state.status === "available" ? (
        <Button variant="primary" size="sm" onClick={() => void installUpdate()}>
          {say(messages, "ui_updater_install")}
        </Button>
      ) : (
        <Button variant="outline" size="sm" disabled={checkDisabled} onClick={() => void checkForUpdate()}>
          {say(messages, "ui_updater_check")}
        </Button>
      )}
    </Row>
  );
}

// The version announced last during this page's life: a remount of the reminder (for example
// after an account switch) does not announce it again.
let lastAnnouncedVersion = "";

/** Test hook: forget the version announced last. */
export function resetUpdateReminder(): void {
  lastAnnouncedVersion = "";
}

/** The reminder's toast; an object so tests can watch what it shows. */
export const updateToast = {
  show: (title: string, options: Parameters<typeof toast>[1]) => {
    toast(title, options);
  },
};

async function remind(language: () => string): Promise<void> {
  const state = await checkForUpdate();
  if (state.status !== "available" || state.version === lastAnnouncedVersion) return;
  lastAnnouncedVersion = state.version;
  const messages = messagesForLanguage(language());
  updateToast.show(formatMessage(say(messages, "ui_updater_available"), { version: state.version }), {
    id: appUpdateToastId,
    description: say(messages, "ui_updater_restart_hint"),
    duration: Number.POSITIVE_INFINITY,
    action: { label: say(messages, "ui_updater_install"), onClick: () => void installUpdate() },
    cancel: { label: say(messages, "ui_updater_later"), onClick: () => {} },
  });
}

export interface UpdateReminderProps {
  /** The interface language of the settings in force; read when a toast is shown. */
  appLanguage?: string;
}

/** Checks for an update 15 s after it mounts and every 6 hours, and announces a new version. */
export function UpdateReminder({ appLanguage }: UpdateReminderProps) {
  const language = useRef(appLanguage ?? "id");
  language.current = appLanguage || "id";

  useEffect(() => {
    if (!shellUpdater.available()) return;
    const read = () => language.current;
    const first = setTimeout(() => void remind(read), reminderFirstDelayMs);
    const every = setInterval(() => void remind(read), reminderIntervalMs);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, []);

  return null;
}
