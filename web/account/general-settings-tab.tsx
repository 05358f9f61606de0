// The "General" section of the settings dialog: how the user dictates (shortcut, mode,
// formatting, auto-paste, microphone, languages, interface language) and the custom vocabulary.
// Every settings control saves at once.
import { Keyboard, Mic, Pencil, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type Dispatch, type FormEvent, type ReactNode, type SetStateAction } from "react";
import { toast } from "sonner";
import { migrateVocabulary, vocabularyAdapter } from "../core/collections";
import type { VocabularyItem } from "../core/hosted-backend";
import { languageName, normalizeLanguageSettings } from "../core/languages";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { isInsideShell, NativeBridge } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { defaultShortcut, formatShortcut, maxTermLength, maxTerms, normalizeText, textKey } from "../core/shortcut";
import { useShortcutKeys } from "../core/use-shortcut-keys";
import { Button, Input, Select, Switch, mergeClasses } from "../core/ui";
import { SaveStatus } from "../core/collection-ui";
import { useCollection } from "../core/use-collection";
import { AudioRecorder, type AudioDevice } from "../dictation/audio-recorder";
import { DictationLanguagesDialog } from "./dictation-languages-dialog";

export interface GeneralSettingsTabProps {
  formData: Settings;
  setFormData: Dispatch<SetStateAction<Settings>>;
  onSave: (settings: Settings) => Promise<void>;
  lang?: AppLanguage;
}

export const modifierPollMs = 40;
export const settingsToastId = "general-settings";
export const fixedShortcuts = [defaultShortcut, "F8", "F9", "F10", "Alt+Space"] as const;

/** The select's shortcuts: the fixed five and the current one, each once. */
export function shortcutChoices(hotkey: string): string[] {
  const choices: string[] = [...fixedShortcuts];
  if (hotkey !== "" && !choices.includes(hotkey)) choices.push(hotkey);
  return choices;
}

export function languageSummary(settings: Settings, autoDetectLabel: string): string {
  const languages = normalizeLanguageSettings(settings);
  const head = languages.dictationAutoDetect ? autoDetectLabel : languageName(languages.dictationLanguage);
  return `${head} · ${languages.dictationLanguages.map(languageName).join(", ")}`;
}

function errorMessage(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "";
}

function Row({ title, line, control, children }: { title: ReactNode; line?: ReactNode; control?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-col gap-3 px-5 py-4">
      <div className="flex items-center justify-between gap-4">
        <div className="min-w-0">
          <div className="text-sm font-semibold text-neutral-900">{title}</div>
          {line && <div className="mt-0.5 text-xs text-neutral-500">{line}</div>}
        </div>
        {control && <div className="shrink-0">{control}</div>}
      </div>
      {children}
    </div>
  );
}

interface SelectRowProps {
  title: string;
  line?: string;
  /** The least width of the select; it grows to its longest choice. */
  width: string;
  value: string;
  options: Array<{ value: string; label: string }>;
  disabled: boolean;
  onChange: (value: string) => void;
}

/** A row whose control is a select named by the row's title. */
function SelectRow({ title, line, width, value, options, disabled, onChange }: SelectRowProps) {
  return (
    <Row
      title={title}
      line={line}
      control={<Select className={width} aria-label={title} value={value} disabled={disabled} options={options} onValueChange={onChange} />}
    />
  );
}

export function GeneralSettingsTab({ formData, setFormData, onSave, lang = "id" }: GeneralSettingsTabProps) {
  const texts = messagesForLanguage(lang);
  const t = (key: string) => texts[key] as string;
  const [errorText, setErrorText] = useState("");
  const [saving, setSaving] = useState(false);
  const [capturing, setCapturing] = useState(false);
  const [captured, setCaptured] = useState("");
  // The captured key's label in the current layout, where it differs from the key's name.
  const [capturedLabels, setCapturedLabels] = useState<Record<string, string>>({});
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [languageDialogOpen, setLanguageDialogOpen] = useState(false);
  const [testing, setTesting] = useState(false);
  const [level, setLevel] = useState(0);
  const [termInput, setTermInput] = useState("");
  const [editingId, setEditingId] = useState<string | null>(null);

  const mounted = useRef(true);
  const savingRef = useRef(false);
  const keyLock = useRef(false);
  // Which capture an asynchronous answer belongs to; 0 while none runs.
  const captureRun = useRef(0);
  const captureCount = useRef(0);
  const testRecorder = useRef<AudioRecorder | null>(null);
  const vocabulary = useCollection<VocabularyItem>("vocabulary", vocabularyAdapter, true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // ---- saving ----------------------------------------------------------------------------

  const save = async (next: Settings): Promise<boolean> => {
    if (savingRef.current) return false;
    savingRef.current = true;
    setSaving(true);
    setErrorText("");
    try {
      await onSave(next);
      setFormData(next);
      const savedIn = messagesForLanguage(next.appLanguage === "en" ? "en" : "id");
      toast.success(savedIn.actionToast.preferenceSaved, { id: settingsToastId });
      return true;
    } catch (error) {
      toast.error(errorMessage(error) || texts.actionToast.saveFailed, { id: settingsToastId });
      return false;
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };
  const saveField = (field: keyof Settings, value: unknown) => save({ ...formData, [field]: value });

  // ---- shortcut capture ------------------------------------------------------------------

  const startCapture = async () => {
    if (captureRun.current !== 0) return;
    try {
      await NativeBridge.setShortcutCapture(true);
    } catch {
      if (mounted.current) setErrorText(t("ui_generaltab_stop_dictation_before_changing_the_shortcut"));
      return;
    }
    if (!mounted.current) return;
    keyLock.current = false;
    captureCount.current += 1;
    captureRun.current = captureCount.current;
    setCaptured("");
    setCapturedLabels({});
    setErrorText("");
    setCapturing(true);
  };

  const endCapture = useCallback(async () => {
    captureRun.current = 0;
    setCapturing(false);
    try {
      await NativeBridge.setShortcutCapture(false);
    } catch (error) {
      if (mounted.current) setErrorText(errorMessage(error));
    }
  }, []);

  const capturePanel = useRef<HTMLDivElement | null>(null);
  const captureButton = useRef<HTMLButtonElement | null>(null);
  useShortcutKeys(capturing, lang, {
    onEscape: () => void endCapture(),
    onShortcut: (normalized, withKey, labels) => {
      keyLock.current = withKey;
      setCaptured(normalized);
      setCapturedLabels(labels);
      setErrorText("");
    },
    onInvalid: setErrorText,
  }, { panel: capturePanel, restore: captureButton });

  // Modifier-only chords never reach the page as one key press; the shell reports them.
  useEffect(() => {
    if (!capturing || !isInsideShell()) return undefined;
    const run = captureRun.current;
    const timer = setInterval(() => {
      NativeBridge.getPressedModifierShortcut()
        .then((chord) => {
          if (captureRun.current !== run || !mounted.current || !chord || keyLock.current) return;
          setCaptured(chord);
          setCapturedLabels({});
          setErrorText("");
        })
        .catch(() => {});
    }, modifierPollMs);
    return () => clearInterval(timer);
  }, [capturing, lang]);

  const saveCaptured = async () => {
    if (captured === "") return;
    if (await save({ ...formData, hotkey: captured })) await endCapture();
  };

  // ---- microphone ------------------------------------------------------------------------

  const stopTest = useCallback(() => {
    const recorder = testRecorder.current;
    testRecorder.current = null;
    recorder?.cleanup();
    if (mounted.current) {
      setTesting(false);
      setLevel(0);
    }
  }, []);

  const startTest = async () => {
    const recorder = new AudioRecorder();
    testRecorder.current = recorder;
    setTesting(true);
    setErrorText("");
    const mine = () => testRecorder.current === recorder;
    try {
      await recorder.start(
        (value) => mine() && mounted.current && setLevel(value),
        formData.selectedAudioDeviceId ?? "",
        () => mine() && stopTest(),
      );
      if (!mine()) recorder.cleanup();
    } catch {
      // A test stopped or replaced meanwhile has nothing left to report.
      if (!mine()) {
        recorder.cleanup();
        return;
      }
      stopTest();
      if (mounted.current) setErrorText(t("ui_generaltab_microphone_unavailable_check_windows_microphone_permissions_an"));
    }
  };

  useEffect(() => {
    let alive = true;
    const read = () =>
      void AudioRecorder.getAudioDevices()
        .then((list) => alive && setDevices(list))
        .catch(() => alive && setDevices([]));
    read();
    const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    media?.addEventListener?.("devicechange", read);
    window.addEventListener("blur", stopTest);
    return () => {
      alive = false;
      media?.removeEventListener?.("devicechange", read);
      window.removeEventListener("blur", stopTest);
    };
  }, [stopTest]);

  // Leaving the section: the shell resumes the shortcut and the microphone is released.
  useEffect(
    () => () => {
      captureRun.current = 0;
      void NativeBridge.setShortcutCapture(false).catch(() => {});
      const recorder = testRecorder.current;
      testRecorder.current = null;
      recorder?.cleanup();
    },
    [],
  );

  // ---- vocabulary ------------------------------------------------------------------------

  const legacyVocabulary = useRef(formData.vocabulary);
  const refreshVocabulary = useRef(vocabulary.refresh);
  refreshVocabulary.current = vocabulary.refresh;
  useEffect(() => {
    const userId = vocabulary.userId;
    if (!userId) return;
    migrateVocabulary(userId, legacyVocabulary.current)
      .then(() => refreshVocabulary.current())
      .catch(() => mounted.current && setErrorText(t("ui_generaltab_could_not_load_saved_vocabulary")));
    // Shown once per signed-in user; the language of a later failure text is of no concern.
  }, [vocabulary.userId]);

  const leaveEditing = () => {
    setEditingId(null);
    setTermInput("");
  };

  const submitTerm = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const word = normalizeText(termInput);
    setErrorText("");
    if (word === "" || word.length > maxTermLength) {
      setErrorText(t("ui_generaltab_use_1_64_characters_per_term"));
      return;
    }
    const key = textKey(word);
    if (vocabulary.items.some((item) => item.id !== editingId && textKey(item.word) === key)) {
      setErrorText(t("ui_generaltab_this_term_is_already_saved"));
      return;
    }
    const edited = editingId === null ? undefined : vocabulary.items.find((item) => item.id === editingId);
    if (editingId === null && vocabulary.items.length >= maxTerms) {
      setErrorText(t("ui_generaltab_maximum_50_terms_edit_or_remove_a"));
      return;
    }
    const item: VocabularyItem = {
      id: edited?.id ?? editingId ?? crypto.randomUUID(),
      word,
      category: "General",
      createdAt: edited?.createdAt ?? Date.now(),
    };
    if (vocabulary.put(item)) {
      leaveEditing();
      toast.success(texts.actionToast.termSaved);
    } else {
      toast.error(texts.actionToast.termSaveFailed);
    }
  };

  const deleteTerm = (item: VocabularyItem) => {
    if (vocabulary.remove(item.id)) {
      toast.success(texts.actionToast.termDeleted);
      if (editingId === item.id) leaveEditing();
    } else {
      toast.error(texts.actionToast.termDeleteFailed);
    }
  };

  // ---- rendering -------------------------------------------------------------------------

  const hotkey = formData.hotkey || defaultShortcut;
  const pushToTalk = formData.dictationMode === "push_to_talk";
  const disabled = saving;
  const deviceOptions = [
    { value: "", label: t("ui_onboardingflow_system_default") },
    ...devices.flatMap((device, index) => (device.deviceId === "" ? [] : [{ value: device.deviceId, label: device.label || `Mic ${index + 1}` }])),
  ];

  return (
    <div className="flex flex-col gap-5">
      <div>
        <h2 className="text-lg font-bold tracking-tight text-neutral-950">{t("ui_generaltab_general")}</h2>
        <p className="mt-1 text-xs text-neutral-500">{t("ui_generaltab_choose_how_you_record_and_use_your")}</p>
      </div>

      {errorText !== "" && (
        <div role="alert" className="rounded-xl border border-red-200 bg-red-50 px-3 py-2 text-xs text-red-700">
          {errorText}
        </div>
      )}
      {saving && <p className="text-xs text-neutral-500">{t("ui_dictationlanguagesdialog_saving")}</p>}

      <div className="divide-y divide-neutral-200 rounded-2xl border border-neutral-200 bg-white" data-settings-card="general">
        <Row
          title={t("ui_generaltab_shortcuts")}
          line={pushToTalk ? t("ui_generaltab_hold_to_record") : t("ui_generaltab_press_to_start_press_again_to_finish")}
          control={<kbd className="rounded-lg border border-neutral-200 bg-neutral-50 px-2 py-1 font-mono text-xs font-semibold">{formatShortcut(hotkey)}</kbd>}
        >
          <div className="flex items-center gap-2">
            <Select
              className="flex-1"
              aria-label={t("ui_generaltab_global_trigger_key")}
              value={hotkey}
              disabled={disabled || capturing}
              options={shortcutChoices(hotkey).map((value) => ({ value, label: formatShortcut(value) }))}
              onValueChange={(value) => void saveField("hotkey", value)}
            />
            <Button ref={captureButton} variant="outline" disabled={disabled || capturing} onClick={() => void startCapture()}>
              <Keyboard size={14} aria-hidden="true" />
              {t("ui_generaltab_custom_shortcut")}
            </Button>
          </div>
          {capturing && (
            <div
              ref={capturePanel}
              tabIndex={-1}
              role="group"
              aria-label={t("ui_onboardingflow_capture_shortcut")}
              className="flex flex-col gap-3 rounded-xl border border-dashed border-neutral-300 bg-neutral-50 p-4 outline-none focus-visible:ring-2 focus-visible:ring-neutral-400"
            >
              <p className="text-xs text-neutral-600">{t("ui_generaltab_press_a_function_key_a_key_combination")}</p>
              <div aria-live="polite" className="font-mono text-sm font-semibold text-neutral-900">
                {captured !== "" ? formatShortcut(captured, undefined, capturedLabels) : t("ui_onboardingflow_waiting_for_keys")}
              </div>
              <div className="flex gap-2">
                <Button disabled={disabled || captured === ""} onClick={() => void saveCaptured()}>
                  {t("ui_onboardingflow_save_shortcut")}
                </Button>
                <Button variant="outline" onClick={() => void endCapture()}>
                  {t("dict_modal_cancel")}
                </Button>
              </div>
            </div>
          )}
        </Row>

        <SelectRow
          title={t("ui_generaltab_dictation_mode")}
          width="min-w-64"
          value={pushToTalk ? "push_to_talk" : "toggle"}
          disabled={disabled}
          options={[
            { value: "toggle", label: t("ui_generaltab_toggle_press_to_start_stop") },
            { value: "push_to_talk", label: t("ui_generaltab_push_to_talk_hold_the_shortcut") },
          ]}
          onChange={(value) => void saveField("dictationMode", value)}
        />

        <SelectRow
          title={t("ui_generaltab_text_formatting")}
          line={t("ui_generaltab_raw_keeps_the_transcript_auto_cleans_up")}
          width="min-w-32"
          value={formData.formattingMode === "raw" ? "raw" : "auto"}
          disabled={disabled}
          options={[
            { value: "raw", label: "Raw" },
            { value: "auto", label: "Auto" },
          ]}
          onChange={(value) => void saveField("formattingMode", value)}
        />

        <Row
          title={t("ui_generaltab_auto_paste")}
          line={t("ui_generaltab_insert_into_the_active_app_when_off")}
          control={<Switch aria-label={t("ui_generaltab_auto_paste")} checked={formData.autoPaste === true} disabled={disabled} onCheckedChange={(checked) => void saveField("autoPaste", checked)} />}
        />

        <Row title={t("ui_onboardingflow_microphone")}>
          <div className="flex items-center gap-2">
            <Select
              className="flex-1"
              aria-label={t("ui_onboardingflow_microphone")}
              value={formData.selectedAudioDeviceId ?? ""}
              disabled={disabled}
              options={deviceOptions}
              onValueChange={(value) => {
                stopTest();
                void saveField("selectedAudioDeviceId", value);
              }}
            />
            <Button variant="outline" disabled={disabled} onClick={() => (testing ? stopTest() : void startTest())}>
              <Mic size={14} aria-hidden="true" />
              {testing ? t("ui_generaltab_stop_test") : t("ui_generaltab_test_microphone")}
            </Button>
          </div>
          {testing && <meter aria-label={t("ui_generaltab_input_level")} min={0} max={1} value={level} className="h-2 w-full" />}
        </Row>

        <Row
          title={t("ui_generaltab_dictation_languages")}
          line={languageSummary(formData, t("ui_dictationlanguagesdialog_auto_detect"))}
          control={
            <Button variant="outline" disabled={disabled} onClick={() => setLanguageDialogOpen(true)}>
              {t("ui_generaltab_change")}
            </Button>
          }
        />

        <SelectRow
          title={t("ui_generaltab_app_language")}
          width="min-w-40"
          value={lang}
          disabled={disabled}
          options={[
            { value: "id", label: "Indonesia" },
            { value: "en", label: "English" },
          ]}
          onChange={(value) => void saveField("appLanguage", value)}
        />
      </div>

      <div className="flex flex-col gap-3 rounded-2xl border border-neutral-200 bg-white p-5" data-settings-card="vocabulary">
        <div>
          <h3 className="text-sm font-semibold text-neutral-900">
            {t("ui_generaltab_custom_vocabulary")} <span className="font-mono text-xs text-neutral-500">{`${vocabulary.items.length}/${maxTerms}`}</span>
          </h3>
          <p className="mt-0.5 text-xs text-neutral-500">{t("ui_generaltab_names_and_terms_help_transcription_in_raw")}</p>
        </div>
        <SaveStatus state={vocabulary.saveState} english={lang === "en"} onRetry={() => void vocabulary.refresh()} />
        <form onSubmit={submitTerm} className="flex gap-2">
          <Input
            aria-label={t("ui_generaltab_custom_term")}
            maxLength={maxTermLength}
            placeholder={t("ui_generaltab_add_a_name_or_term")}
            value={termInput}
            onChange={(event) => setTermInput(event.target.value)}
          />
          <Button type="submit" disabled={termInput.trim() === ""}>
            {editingId !== null ? t("ui_generaltab_save_term") : t("ui_generaltab_add")}
          </Button>
          {editingId !== null && (
            <Button type="button" variant="outline" onClick={leaveEditing}>
              {t("dict_modal_cancel")}
            </Button>
          )}
        </form>
        {vocabulary.items.length > 0 && (
          <ul className="max-h-56 overflow-y-auto rounded-xl border border-neutral-200">
            {vocabulary.items.map((item) => (
              <li key={item.id} className={mergeClasses("flex items-center justify-between gap-2 border-b border-neutral-100 px-3 py-2 last:border-b-0", editingId === item.id && "bg-neutral-50")}>
                <span className="min-w-0 truncate text-sm text-neutral-900">{item.word}</span>
                <span className="flex shrink-0 gap-1">
                  <Button variant="ghost" size="iconSm" aria-label={`${t("ui_generaltab_edit")} ${item.word}`} onClick={() => {
                    setEditingId(item.id);
                    setTermInput(item.word);
                  }}>
                    <Pencil size={13} aria-hidden="true" />
                  </Button>
                  <Button variant="ghost" size="iconSm" aria-label={`${t("delete")} ${item.word}`} onClick={() => deleteTerm(item)}>
                    <Trash2 size={13} aria-hidden="true" />
                  </Button>
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>

      {languageDialogOpen && (
        <DictationLanguagesDialog
          settings={formData}
          onSave={async (next: Settings) => {
            await onSave(next);
            setFormData(next);
          }}
          onClose={() => setLanguageDialogOpen(false)}
        />
      )}
    </div>
  );
}
