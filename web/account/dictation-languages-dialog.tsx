// The dialog that picks the spoken languages dictation offers, whether the language is detected
// automatically, and otherwise which chosen language is active.
import { Check, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { dictationLanguageList, languageName, normalizeLanguageSettings, type LanguageSettings } from "../core/languages";
import { messagesForLanguage } from "../core/messages";
import type { Settings } from "../core/settings";
import { Dialog, DialogContent, DialogDescription, DialogTitle, Switch, mergeClasses } from "../core/ui";

export interface DictationLanguagesDialogProps {
  settings: Settings;
  onSave: (settings: Settings) => Promise<unknown>;
  onClose: () => void;
}

export const languagesDialogCloseMs = 180;

/** Changed: another auto-detection, another active language, or another set of languages. */
export function languageSettingsChanged(initial: LanguageSettings, current: LanguageSettings): boolean {
  if (initial.dictationAutoDetect !== current.dictationAutoDetect) return true;
  if (initial.dictationLanguage !== current.dictationLanguage) return true;
  const a = [...initial.dictationLanguages].sort();
  const b = [...current.dictationLanguages].sort();
  return a.length !== b.length || a.some((code, index) => code !== b[index]);
}

/** The languages whose English name, native name or code contains the search text. */
export function searchLanguages(query: string, locale: string) {
  const needle = query.trim().toLocaleLowerCase(locale);
  const list = dictationLanguageList();
  if (needle === "") return list;
  return list.filter((entry) => `${entry.name} ${entry.nativeName} ${entry.code}`.toLocaleLowerCase(locale).includes(needle));
}

type ToggleResult = { next: LanguageSettings } | { refusal: "last" | "active" };

/** Adds a language at the end, or removes it unless it is the last one or the active one. */
export function toggleLanguage(current: LanguageSettings, code: string): ToggleResult {
  if (!current.dictationLanguages.includes(code)) {
    return { next: normalizeLanguageSettings({ ...current, dictationLanguages: [...current.dictationLanguages, code] }) };
  }
  if (current.dictationLanguages.length === 1) return { refusal: "last" };
  if (!current.dictationAutoDetect && current.dictationLanguage === code) return { refusal: "active" };
  return { next: normalizeLanguageSettings({ ...current, dictationLanguages: current.dictationLanguages.filter((entry) => entry !== code) }) };
}

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "";
}

export function DictationLanguagesDialog({ settings, onSave, onClose }: DictationLanguagesDialogProps) {
  const texts = messagesForLanguage(settings.appLanguage);
  const [initial] = useState(() => normalizeLanguageSettings(settings));
  const [working, setWorking] = useState<LanguageSettings>(initial);
  const [open, setOpen] = useState(true);
  const [confirming, setConfirming] = useState(false);
  const [search, setSearch] = useState("");
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const savingRef = useRef(false);
  const closingRef = useRef(false);
  const confirmingRef = useRef(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchField = useRef<HTMLInputElement | null>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(
    () => () => {
      if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    },
    [],
  );

  const matches = useMemo(() => searchLanguages(search, texts.numberLocale), [search, texts.numberLocale]);

  const showConfirmation = (shown: boolean) => {
    confirmingRef.current = shown;
    setConfirming(shown);
  };
  const close = () => {
    if (closingRef.current) return;
    closingRef.current = true;
    showConfirmation(false);
    setOpen(false);
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      onCloseRef.current();
    }, languagesDialogCloseMs);
  };
  const askClose = () => {
    if (savingRef.current || confirmingRef.current || closingRef.current) return;
    if (languageSettingsChanged(initial, working)) showConfirmation(true);
    else close();
  };
  const save = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setError("");
    try {
      await onSave({ ...settings, ...normalizeLanguageSettings({ ...working }) });
      toast.success(texts.actionToast.languageSaved);
      close();
    } catch (failure) {
      setError(errorText(failure) || texts.ui_dictationlanguagesdialog_could_not_save_try_again);
      toast.error(texts.actionToast.saveFailed);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };
  const toggle = (code: string) => {
    setError("");
    const result = toggleLanguage(working, code);
    if ("next" in result) setWorking(result.next);
    else
      setError(
        result.refusal === "last"
          ? texts.ui_dictationlanguagesdialog_keep_at_least_one_language_in_your
          : texts.ui_dictationlanguagesdialog_choose_another_active_language_before_removing_this,
      );
  };
  const setAutoDetect = (autoDetect: boolean) => {
    setError("");
    setWorking((current) => normalizeLanguageSettings({ ...current, dictationAutoDetect: autoDetect }));
  };
  const setActive = (code: string) => {
    setError("");
    setWorking((current) => normalizeLanguageSettings({ ...current, dictationLanguage: code }));
  };

  const chosen = new Set(working.dictationLanguages);
  const removeLabel = texts.ui_dictationlanguagesdialog_remove;

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next) askClose();
      }}
    >
      <DialogContent
        overlayClassName="z-[300]"
        className="z-[301] flex h-[560px] max-h-[90vh] w-[calc(100vw-2rem)] max-w-[896px] flex-col overflow-hidden rounded-2xl bg-white shadow-2xl"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          searchField.current?.focus();
        }}
      >
        <div className="flex items-start justify-between gap-4 border-b border-neutral-100 px-6 py-4">
          <div>
            <DialogTitle>{texts.ui_dictationlanguagesdialog_dictation_languages}</DialogTitle>
            <DialogDescription>{texts.ui_dictationlanguagesdialog_your_languages_ready_when_you_speak_choose}</DialogDescription>
          </div>
          <button
            type="button"
            aria-label={texts.ui_authmodal_close}
            disabled={saving}
            onClick={askClose}
            className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-neutral-500 hover:bg-neutral-100 disabled:opacity-50"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        {error && !confirming && (
          <p role="alert" className="mx-6 mt-3 rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700">
            {error}
          </p>
        )}
        <div className="flex min-h-0 flex-1 flex-col gap-4 p-6 md:flex-row">
          <div className="flex min-h-0 flex-1 flex-col gap-3">
            <input
              ref={searchField}
              type="search"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder={texts.ui_dictationlanguagesdialog_search_languages}
              aria-label={texts.ui_dictationlanguagesdialog_search_languages_2}
              className="h-10 w-full rounded-xl border border-neutral-200 px-3 text-sm outline-none focus:border-neutral-400"
            />
            <div className="min-h-0 flex-1 overflow-y-auto">
              {matches.length === 0 ? (
                <p className="py-8 text-center text-sm text-neutral-500">{texts.ui_dictationlanguagesdialog_no_languages_found}</p>
              ) : (
                <div className="grid grid-cols-2 gap-2 lg:grid-cols-3">
                  {matches.map((entry) => {
                    const selected = chosen.has(entry.code);
                    return (
                      <button
                        key={entry.code}
                        type="button"
                        aria-pressed={selected}
                        disabled={saving}
                        data-language-card={entry.code}
                        onClick={() => toggle(entry.code)}
                        className={mergeClasses(
                          "relative flex flex-col items-start rounded-xl border px-3 py-2 text-left transition-colors disabled:opacity-50",
                          selected ? "border-neutral-900 bg-neutral-50" : "border-neutral-200 hover:border-neutral-300",
                        )}
                      >
                        <span className="text-sm font-medium text-neutral-900">{entry.name}</span>
                        <span lang={entry.code} className="text-xs text-neutral-500">
                          {entry.nativeName}
                        </span>
                        {selected && <Check size={14} aria-hidden="true" className="absolute right-2 top-2 text-neutral-900" />}
                      </button>
                    );
                  })}
                </div>
              )}
            </div>
          </div>
          <div className="flex min-h-0 w-full shrink-0 flex-col gap-3 max-md:max-h-[45%] md:w-[190px]">
            <div className="rounded-xl border border-neutral-200 p-3">
              <div className="flex items-center justify-between gap-2">
                <span className="text-sm font-medium">{texts.ui_dictationlanguagesdialog_auto_detect}</span>
                <Switch checked={working.dictationAutoDetect} onCheckedChange={setAutoDetect} disabled={saving} aria-label={texts.ui_dictationlanguagesdialog_auto_detect} />
              </div>
              <p className="mt-1 text-xs text-neutral-500">
                {working.dictationAutoDetect ? texts.ui_dictationlanguagesdialog_recognize_any_supported_language : texts.ui_dictationlanguagesdialog_use_your_active_language}
              </p>
            </div>
            <p className="text-xs font-semibold uppercase tracking-wide text-neutral-500">
              {texts.ui_dictationlanguagesdialog_selected} ({working.dictationLanguages.length})
            </p>
            {!working.dictationAutoDetect && <p className="text-xs text-neutral-500">{texts.ui_dictationlanguagesdialog_select_your_active_language_below}</p>}
            <div
              className="min-h-0 flex-1 overflow-y-auto"
              role={working.dictationAutoDetect ? "list" : "radiogroup"}
              aria-label={working.dictationAutoDetect ? undefined : texts.ui_dictationlanguagesdialog_active_language}
            >
              {working.dictationLanguages.map((code) => {
                const name = languageName(code);
                return (
                  <div key={code} role={working.dictationAutoDetect ? "listitem" : undefined} className="flex items-center justify-between gap-2 py-1">
                    {working.dictationAutoDetect ? (
                      <span className="text-sm text-neutral-800">{name}</span>
                    ) : (
                      <label className="flex items-center gap-2 text-sm text-neutral-800">
                        <input
                          type="radio"
                          name="dictation-active-language"
                          value={code}
                          checked={working.dictationLanguage === code}
                          disabled={saving}
                          onChange={() => setActive(code)}
                        />
                        <span>{name}</span>
                      </label>
                    )}
                    <button
                      type="button"
                      aria-label={`${removeLabel} ${name}`}
                      disabled={saving}
                      onClick={() => toggle(code)}
                      className="flex h-6 w-6 items-center justify-center rounded-full text-neutral-400 hover:bg-neutral-100 hover:text-neutral-800 disabled:opacity-50"
                    >
                      <X size={12} aria-hidden="true" />
                    </button>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
        <div className="flex justify-end border-t border-neutral-100 px-6 py-3">
          <button
            type="button"
            disabled={saving}
            onClick={() => void save()}
            className="rounded-xl bg-neutral-900 px-4 py-2 text-sm font-medium text-white hover:bg-neutral-800 disabled:opacity-50"
          >
            {saving ? texts.ui_dictationlanguagesdialog_saving : texts.ui_dictationlanguagesdialog_save_and_close}
          </button>
        </div>
      </DialogContent>

      <Dialog
        open={confirming}
        onOpenChange={(next) => {
          if (!next && !savingRef.current) showConfirmation(false);
        }}
      >
        <DialogContent overlayClassName="z-[310]" className="z-[311] w-[calc(100vw-2rem)] max-w-[384px] rounded-2xl bg-white p-5 shadow-2xl">
          <div className="flex items-start justify-between gap-3">
            <DialogTitle>{texts.ui_dictationlanguagesdialog_apply_your_changes}</DialogTitle>
            <button
              type="button"
              aria-label={texts.ui_dictationlanguagesdialog_keep_editing}
              disabled={saving}
              onClick={() => showConfirmation(false)}
              className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-neutral-500 hover:bg-neutral-100 disabled:opacity-50"
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
          <DialogDescription className="mt-2">{texts.ui_dictationlanguagesdialog_your_language_preferences_have_changed_apply_them}</DialogDescription>
          {error && (
            <p role="alert" className="mt-3 rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700">
              {error}
            </p>
          )}
          <div className="mt-4 flex justify-end gap-2">
            <button type="button" disabled={saving} onClick={close} className="rounded-xl border border-neutral-200 px-3 py-2 text-sm disabled:opacity-50">
              {texts.ui_dictationlanguagesdialog_discard_changes}
            </button>
            <button
              type="button"
              disabled={saving}
              onClick={() => void save()}
              className="rounded-xl bg-neutral-900 px-3 py-2 text-sm font-medium text-white hover:bg-neutral-800 disabled:opacity-50"
            >
              {saving ? texts.ui_dictationlanguagesdialog_applying : texts.ui_dictationlanguagesdialog_apply_changes}
            </button>
          </div>
        </DialogContent>
      </Dialog>
    </Dialog>
  );
}
