// The data-and-privacy section of the settings dialog: where the history is kept, content
// sync, app detection, and deleting history and cloud copies.
import { ExternalLink } from "lucide-react";
import { useState, type ReactNode } from "react";
import { toast } from "sonner";
import { siteUrl } from "../core/config";
import { cloudHistoryClearedEvent, emitPageEvent } from "../core/desktop-state";
import { clearHistoryCollection, withHistoryLock } from "../core/history";
import { hostedBackend, sessionChanged } from "../core/hosted-backend";
import { messagesForLanguage, type Messages } from "../core/messages";
import type { LocalDataStorage, Settings } from "../core/settings";
import { Button, Select, SkivCard, Switch } from "../core/ui";
import { ConfirmDialog } from "../core/collection-ui";
import { deleteAllCloudAudio, type ServiceSession } from "../dictation/dictation-service-client";
import { failureMessage, useSectionSave } from "./section-save";

export const privacySettingsToastId = "privacy-settings";
export const storageModes: readonly LocalDataStorage[] = ["cloud_sync", "store_locally", "session_only"];

/** What the section needs of the hosted backend (tests give their own). */
export interface PrivacyBackend extends ServiceSession {
  deleteAllCloudHistory(userId: string): Promise<unknown>;
}

export interface PrivacySettingsTabProps {
  formData: Settings;
  setFormData: (next: Settings) => void;
  onSave: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<void>;
  lang?: string;
  backend?: PrivacyBackend;
}

/** Deletes every cloud history row of the signed-in user and forgets the queued entries. */
export async function deleteCloudHistory(backend: PrivacyBackend): Promise<void> {
  const userId = backend.getCurrentUser()?.id;
  if (!userId) throw new Error(sessionChanged);
  // Under the history lock, so no synchronisation pushes entries back in between.
  await withHistoryLock(userId, async () => {
    await backend.deleteAllCloudHistory(userId);
    clearHistoryCollection(userId);
  });
  emitPageEvent(cloudHistoryClearedEvent, { userId });
}

type OpenDialog = "clear-history" | "cloud-audio" | "cloud-history" | null;

function Heading({ children, id }: { children: ReactNode; id?: string }) {
  return (
    <h3 id={id} className="text-sm font-semibold text-neutral-900">
      {children}
    </h3>
  );
}

export function PrivacySettingsTab({ formData, setFormData, onSave, onClearHistory, lang = "id", backend = hostedBackend }: PrivacySettingsTabProps) {
  const messages: Messages = messagesForLanguage(lang);
  const say = (key: string) => {
    const value = messages[key];
    return typeof value === "string" ? value : "";
  };
  const { saving, saveField } = useSectionSave({
    formData,
    setFormData,
    onSave,
    toastId: privacySettingsToastId,
    savedText: messages.actionToast.preferenceSaved,
    failedText: messages.actionToast.saveFailed,
  });
  const [dialog, setDialog] = useState<OpenDialog>(null);

  const mode: LocalDataStorage = storageModes.includes(formData.localDataStorage) ? formData.localDataStorage : "cloud_sync";
  const cloudMode = mode === "cloud_sync";
  const modeLabels: Record<LocalDataStorage, string> = {
    cloud_sync: say("ui_privacytab_cloud_sync"),
    store_locally: say("ui_privacytab_store_locally"),
    session_only: say("ui_privacytab_session_only"),
  };
  const storageTitle = say("ui_privacytab_text_history_storage");
  const contentSwitches = [
    { id: "scratchpad-cloud-sync", field: "privateCloudSync", label: say("ui_privacytab_sync_scratchpad") },
    { id: "snippets-cloud-sync", field: "snippetsCloudSync", label: say("ui_privacytab_sync_snippets") },
  ] as const;
  const detectionLabel = say("privacyAppDetection");

  /** Runs a destructive action with its toasts; a failure goes on to the dialog, which shows it. */
  const destructive = (action: () => Promise<unknown>, doneText: string) => async () => {
    try {
      await action();
      toast.success(doneText);
    } catch (error) {
      toast.error(messages.actionToast.saveFailed);
      throw error instanceof Error ? error : new Error(failureMessage(error, messages.actionToast.saveFailed));
    }
  };

  const privacyAddress = `${siteUrl}/privacy`;

  return (
    <section data-screen="PrivacySettingsTab" className="space-y-5">
      <div>
        <h2 className="text-xl font-bold text-neutral-950">{say("ui_privacytab_data_and_privacy")}</h2>
        <p className="mt-1 text-sm text-neutral-500">{say("ui_privacytab_control_local_storage_and_understand_how_audio")}</p>
      </div>

      <SkivCard className="divide-y divide-neutral-100">
        <div className="flex items-start justify-between gap-4 px-5 py-4">
          <div>
            <Heading>{say("ui_privacytab_audio_processing")}</Heading>
            <p className="mt-0.5 text-xs text-neutral-500">{say("ui_privacytab_recordings_up_to_5_minutes_are_saved")}</p>
          </div>
          <span className="shrink-0 rounded-full border border-sky-200 bg-sky-50 px-2 py-0.5 text-[11px] font-semibold text-sky-700">{say("ui_privacytab_cloud_badge")}</span>
        </div>
        <div className="flex items-center justify-between gap-4 px-5 py-4">
          <div>
            <Heading>{storageTitle}</Heading>
            <p className="mt-0.5 text-xs text-neutral-500">{say("ui_privacytab_choose_whether_dictation_results_stay_on_this")}</p>
          </div>
          <Select
            aria-label={storageTitle}
            className="min-w-44 shrink-0"
            disabled={saving}
            value={mode}
            options={storageModes.map((value) => ({ value, label: modeLabels[value] }))}
            onValueChange={(value) => {
              if (value !== mode && storageModes.includes(value as LocalDataStorage)) void saveField("localDataStorage", value as LocalDataStorage);
            }}
          />
        </div>
        <div className="flex items-center justify-between gap-4 px-5 py-4">
          <div>
            <Heading>{say(cloudMode ? "ui_privacytab_clear_synced_history" : "ui_privacytab_clear_local_history")}</Heading>
            <p className="mt-0.5 text-xs text-neutral-500">
              {say(cloudMode ? "ui_privacytab_synced_history_summary" : "ui_privacytab_remove_every_dictation_result_stored_on_this")}
            </p>
          </div>
          <Button variant="danger" size="sm" onClick={() => setDialog("clear-history")}>
            {say("ui_floatingpill_clear_history_2")}
          </Button>
        </div>
      </SkivCard>

      <SkivCard className="flex items-center justify-between gap-4 px-5 py-4">
        <div>
          <label htmlFor="app-detection" className="text-sm font-semibold text-neutral-900">
            {detectionLabel}
          </label>
          <p className="mt-0.5 text-xs text-neutral-500">{say("privacyAppDetectionBody")}</p>
        </div>
        <Switch
          id="app-detection"
          aria-label={detectionLabel}
          checked={formData.contextAwareness !== false}
          disabled={saving}
          onCheckedChange={(on) => void saveField("contextAwareness", on)}
        />
      </SkivCard>

      <SkivCard role="region" aria-labelledby="content-sync-heading" className="px-5 py-4">
        <Heading id="content-sync-heading">{say("ui_privacytab_content_sync")}</Heading>
        <div className="mt-3 space-y-3">
          {contentSwitches.map(({ id, field, label }) => (
            <div key={id} className="flex items-center justify-between gap-4">
              <label htmlFor={id} className="text-sm text-neutral-800">
                {label}
              </label>
              <Switch id={id} aria-label={label} checked={formData[field] !== false} disabled={saving} onCheckedChange={(on) => void saveField(field, on)} />
            </div>
          ))}
        </div>
        <p className="mt-3 text-xs text-neutral-500">{say("ui_privacytab_content_sync_explainer")}</p>
      </SkivCard>

      <SkivCard className="space-y-4 px-5 py-4">
        <div>
          <Heading>{say("ui_privacytab_original_audio_in_the_cloud")}</Heading>
          <p className="mt-0.5 text-xs text-neutral-500">{say("ui_privacytab_clear_all_saved_recordings_including_audio_from")}</p>
          <Button variant="danger" size="sm" className="mt-2" onClick={() => setDialog("cloud-audio")}>
            {say("ui_privacytab_delete_all_cloud_audio")}
          </Button>
        </div>
        <div>
          <Heading>{say("ui_privacytab_cloud_data")}</Heading>
          <p className="mt-0.5 text-xs text-neutral-500">{say("ui_privacytab_new_dictation_history_stays_on_this_device")}</p>
          {!cloudMode && (
            <Button variant="danger" size="sm" className="mt-2" onClick={() => setDialog("cloud-history")}>
              {say("ui_privacytab_delete_legacy_cloud_history")}
            </Button>
          )}
        </div>
        <p className="text-xs text-neutral-400">{say("ui_privacytab_these_actions_keep_your_account_profile_and")}</p>
      </SkivCard>

      <a href={privacyAddress} target="_blank" rel="noopener noreferrer" className="inline-flex items-center gap-1.5 text-xs font-semibold text-neutral-700 underline-offset-4 hover:underline">
        {say("ui_privacytab_read_our_privacy_policy")}
        <ExternalLink aria-hidden className="h-3.5 w-3.5" />
      </a>

      <ConfirmDialog
        isOpen={dialog === "clear-history"}
        title={say("ui_privacytab_clear_all_history")}
        description={say(cloudMode ? "ui_privacytab_clear_synced_history_description" : "ui_privacytab_all_dictations_and_saved_audio_on_this")}
        confirmLabel={say("ui_floatingpill_clear_history_2")}
        cancelLabel={say("dict_modal_cancel")}
        closeLabel={say("ui_authmodal_close")}
        onClose={() => setDialog(null)}
        onConfirm={destructive(() => onClearHistory(), messages.actionToast.historyCleared)}
      />
      <ConfirmDialog
        isOpen={dialog === "cloud-audio"}
        title={say("ui_privacytab_delete_all_cloud_audio_2")}
        description={say("ui_privacytab_permanently_deletes_this_account_s_original_recordings")}
        confirmLabel={say("ui_privacytab_delete_audio")}
        cancelLabel={say("dict_modal_cancel")}
        closeLabel={say("ui_authmodal_close")}
        onClose={() => setDialog(null)}
        onConfirm={destructive(() => deleteAllCloudAudio(formData, backend), messages.actionToast.cloudAudioDeleted)}
      />
      <ConfirmDialog
        isOpen={dialog === "cloud-history"}
        title={say("ui_privacytab_delete_legacy_cloud_history_2")}
        description={say("ui_privacytab_permanently_deletes_this_account_s_dictation_history")}
        confirmLabel={say("ui_privacytab_delete_cloud_history")}
        cancelLabel={say("dict_modal_cancel")}
        closeLabel={say("ui_authmodal_close")}
        onClose={() => setDialog(null)}
        onConfirm={destructive(() => deleteCloudHistory(backend), messages.actionToast.cloudHistoryDeleted)}
      />
    </section>
  );
}
