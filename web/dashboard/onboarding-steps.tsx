// The onboarding: microphone check, a first dictation, the recording shortcut and its practice,
// one page of a card per step. Signed in it stores the step in the user's settings; signed out
// it keeps the local choices and ends at the account step.
import { Check } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { messagesForLanguage } from "../core/messages";
import { NativeBridge, isInsideShell } from "../core/native-bridge";
import type { RecordingStatus } from "../core/recording-state";
import type { AuthMode } from "../core/onboarding-store";
import type { DictationMode, OnboardingStep, Settings } from "../core/settings";
import { formatShortcut, suggestedShortcuts } from "../core/shortcut";
import { useShortcutKeys } from "../core/use-shortcut-keys";
import { BrandLogo } from "../core/ui/brand";
import { Button } from "../core/ui/button";
import { Select } from "../core/ui/select";
import { AudioRecorder, type AudioDevice } from "../dictation/audio-recorder";
import { RecoveryNotice } from "../dictation/recovery-notice";
import { VoiceActivityMeter, microphoneErrorText, noSignalAfterMs } from "./microphone-check";
import { OnboardingArt } from "./onboarding-art";
import { ShortcutPractice } from "./shortcut-practice";

export const onboardingStepOrder: readonly OnboardingStep[] = ["welcome", "microphone", "practice", "ready", "shortcut", "account"];
export const pageTransitionMs = 250;
export const modifierPollMs = 40;

export interface OnboardingStepsProps {
  settings: Settings;
  onSaveSettings: (settings: Settings) => Promise<void>;
  localPractice?: boolean;
  onChooseAuth?: (mode: AuthMode) => void;
  status: RecordingStatus;
  volume?: number;
  errorMessage: string;
  lastCleanText: string;
  retryUntil: number;
  retryAt: number;
  onToggleRecord?: () => void;
  onCancelRecord?: () => void;
  onRetry?: () => void;
  onDiscard?: () => void;
}

type Phase = "idle" | "prepare" | "animate";
type Direction = "forward" | "back";

interface Slider {
  slots: [OnboardingStep | null, OnboardingStep | null];
  active: 0 | 1;
  incoming: 0 | 1 | null;
  phase: Phase;
  direction: Direction;
}


function isDictationBusy(status: RecordingStatus): boolean {
  return status === "requesting_permission" || status === "recording" || status === "processing";
}

/** The step the settings ask for, as this mode can show it. */
export function shownOnboardingStep(settings: Pick<Settings, "onboardingStep">, localPractice: boolean): OnboardingStep {
  const step = onboardingStepOrder.includes(settings.onboardingStep) ? settings.onboardingStep : "welcome";
  if (localPractice && step === "practice") return "ready";
  // Signed in there is no account step; its stored value means the shortcut was reached.
  if (!localPractice && step === "account") return "shortcut";
  return step;
}

/**
 * The four progress entries as this mode walks them: signed in, the dictation practice comes
 * before the shortcut, so its entry is listed second and the list never steps back.
 */
export function progressLabels(labels: readonly string[], localPractice: boolean): readonly string[] {
  return localPractice ? labels : [labels[0], labels[2], labels[1], labels[3]];
}

/** Which of the progress entries (in the order of `progressLabels`) a step belongs to. */
export function progressIndex(step: OnboardingStep, localPractice = true): number {
  if (step === "microphone") return 0;
  if (step === "account") return 3;
  if (!localPractice) return step === "practice" ? 1 : 2;
  if (step === "practice" || step === "shortcut") return 2;
  return 1;
}

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : typeof failure === "string" && failure ? failure : fallback;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

const requestAction = (action: "toggle" | "cancel" | "retry" | "discard") => () => void NativeBridge.requestRecordingAction(action);

export function OnboardingSteps({
  settings,
  onSaveSettings,
  localPractice = false,
  onChooseAuth,
  status,
  errorMessage,
  lastCleanText,
  retryUntil,
  retryAt,
  onToggleRecord = requestAction("toggle"),
  onCancelRecord = requestAction("cancel"),
  onRetry = requestAction("retry"),
  onDiscard = requestAction("discard"),
}: OnboardingStepsProps) {
  const language = settings.appLanguage ?? "id";
  const english = language === "en";
  const texts = messagesForLanguage(language);
  const shown = shownOnboardingStep(settings, localPractice);
  const dictationBusy = isDictationBusy(status);
  const pushToTalk = settings.dictationMode === "push_to_talk";

  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  // ---- page slider ----
  const [slider, setSlider] = useState<Slider>(() => ({ slots: [shown, null], active: 0, incoming: null, phase: "idle", direction: "forward" }));
  const sliderRef = useRef(slider);
  sliderRef.current = slider;
  const [pageHeight, setPageHeight] = useState<number | null>(null);
  const pageRefs = [useRef<HTMLDivElement>(null), useRef<HTMLDivElement>(null)];
  const scroller = useRef<HTMLDivElement>(null);
  const transitioning = slider.phase !== "idle";

  useEffect(() => {
    const now = sliderRef.current;
    const displayed = now.incoming !== null ? now.slots[now.incoming] : now.slots[now.active];
    if (displayed === shown) return;
    if (prefersReducedMotion()) {
      setSlider({ slots: now.active === 0 ? [shown, null] : [null, shown], active: now.active, incoming: null, phase: "idle", direction: "forward" });
      return;
    }
    const other: 0 | 1 = now.active === 0 ? 1 : 0;
    const from = now.slots[now.active] ?? "welcome";
    const slots: [OnboardingStep | null, OnboardingStep | null] = [...now.slots];
    slots[other] = shown;
    const direction: Direction = onboardingStepOrder.indexOf(shown) < onboardingStepOrder.indexOf(from) ? "back" : "forward";
    setSlider({ slots, active: now.active, incoming: other, phase: "prepare", direction });
  }, [shown]);

  useLayoutEffect(() => {
    if (slider.phase === "prepare") {
      const incoming = slider.incoming;
      // Lay the incoming page out in its starting place before it starts to move.
      void pageRefs[incoming ?? slider.active].current?.offsetHeight;
      const frame = requestAnimationFrame(() =>
        setSlider((current) => (current.phase === "prepare" && current.incoming !== null ? { ...current, active: current.incoming, incoming: null, phase: "animate" } : current)),
      );
      return () => cancelAnimationFrame(frame);
    }
    if (slider.phase === "animate") {
      const timer = setTimeout(
        () =>
          setSlider((current) => {
            if (current.phase !== "animate") return current;
            const slots: [OnboardingStep | null, OnboardingStep | null] = [...current.slots];
            slots[current.active === 0 ? 1 : 0] = null;
            return { ...current, slots, phase: "idle" };
          }),
        pageTransitionMs,
      );
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [slider.phase]);

  const activeStep = slider.slots[slider.active];

  // Focus and scroll follow the page that became active.
  useEffect(() => {
    const page = pageRefs[slider.active].current;
    page?.querySelector<HTMLElement>("[data-step-heading]")?.focus({ preventScroll: true });
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [slider.active, activeStep]);

  // The card's height follows the active page's content.
  useLayoutEffect(() => {
    const page = pageRefs[slider.active].current;
    if (!page) return undefined;
    setPageHeight(page.offsetHeight || null);
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(() => setPageHeight(page.offsetHeight || null));
    observer.observe(page);
    return () => observer.disconnect();
  }, [slider.active, activeStep]);

  // ---- saving and navigation ----
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const [generalError, setGeneralError] = useState("");

  const save = useCallback(
    async (next: Settings): Promise<boolean> => {
      if (savingRef.current) return false;
      savingRef.current = true;
      setSaving(true);
      setGeneralError("");
      try {
        await onSaveSettings(next);
        return true;
      } catch (failure) {
        setGeneralError(failureText(failure, messagesForLanguage(next.appLanguage ?? "id").ui_onboardingflow_could_not_save_settings as string));
        return false;
      } finally {
        savingRef.current = false;
        setSaving(false);
      }
    },
    [onSaveSettings],
  );

  // ---- microphone test ----
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [listening, setListening] = useState(false);
  const [calibrating, setCalibrating] = useState(false);
  const [soundDetected, setSoundDetected] = useState(false);
  const [opened, setOpened] = useState(false);
  const [noSignal, setNoSignal] = useState(false);
  const [testError, setTestError] = useState("");
  const testGeneration = useRef(0);
  const testRecorder = useRef<AudioRecorder | null>(null);
  const testTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const readDevices = useCallback(async () => {
    setDevices(await AudioRecorder.getAudioDevices());
  }, []);

  const stopTest = useCallback(() => {
    testGeneration.current += 1;
    if (testTimer.current !== null) clearTimeout(testTimer.current);
    testTimer.current = null;
    testRecorder.current?.cancel();
    testRecorder.current = null;
    setListening(false);
  }, []);

  const startTest = useCallback(async () => {
    stopTest();
    setTestError("");
    setNoSignal(false);
    setOpened(false);
    setSoundDetected(false);
    setListening(true);
    testGeneration.current += 1;
    const mine = testGeneration.current;
    const current = () => testGeneration.current === mine;
    const lang = settingsRef.current.appLanguage ?? "id";
    const recorder = new AudioRecorder();
    testRecorder.current = recorder;
    const meter = new VoiceActivityMeter();
    setCalibrating(true);
    const onEnded = () => {
      if (!current()) return;
      stopTest();
      setOpened(false);
      setTestError(messagesForLanguage(lang).ui_onboardingflow_microphone_disconnected_reconnect_it_and_test_again as string);
    };
    const onBlock = (level: number, ms: number) => {
      if (!current()) return;
      const voiced = meter.add(level, ms);
      setCalibrating(meter.calibrating);
      if (voiced) {
        setOpened(true);
        setSoundDetected(true);
        stopTest();
      }
    };
    try {
      await recorder.start(null, settingsRef.current.selectedAudioDeviceId ?? "", onEnded, true, onBlock);
    } catch (failure) {
      if (!current()) {
        recorder.cancel();
        return;
      }
      stopTest();
      setOpened(false);
      setTestError(microphoneErrorText(failure, lang));
      return;
    }
    if (!current()) {
      recorder.cancel();
      return;
    }
    setOpened(true);
    void readDevices();
    testTimer.current = setTimeout(() => {
      if (!current()) return;
      stopTest();
      setNoSignal(true);
    }, noSignalAfterMs);
  }, [stopTest, readDevices]);

  const chooseMicrophone = (deviceId: string) => {
    stopTest();
    setOpened(false);
    setSoundDetected(false);
    setNoSignal(false);
    setTestError("");
    void save({ ...settingsRef.current, selectedAudioDeviceId: deviceId });
  };

  // ---- shortcut capture ----
  const [capturing, setCapturing] = useState(false);
  const capturingRef = useRef(false);
  const [captured, setCaptured] = useState("");
  const keyCapture = useRef(false);

  const endCapture = useCallback(async (quiet = false) => {
    if (!capturingRef.current) return;
    capturingRef.current = false;
    setCapturing(false);
    try {
      await NativeBridge.setShortcutCapture(false);
    } catch (failure) {
      if (!quiet) setGeneralError(failureText(failure, ""));
    }
  }, []);

  const startCapture = async () => {
    setGeneralError("");
    try {
      await NativeBridge.setShortcutCapture(true);
    } catch (failure) {
      setGeneralError(failureText(failure, ""));
      return;
    }
    setCaptured("");
    keyCapture.current = false;
    capturingRef.current = true;
    setCapturing(true);
  };

  const capturePanel = useRef<HTMLDivElement | null>(null);
  const captureButton = useRef<HTMLButtonElement | null>(null);
  useShortcutKeys(capturing, settings.appLanguage ?? "id", {
    onEscape: () => void endCapture(),
    onShortcut: (normalized, withKey) => {
      setCaptured(normalized);
      setGeneralError("");
      keyCapture.current = withKey;
    },
    onInvalid: setGeneralError,
  }, { panel: capturePanel, restore: captureButton });

  // Modifier-only chords never reach the page as one key press; the shell reports them.
  useEffect(() => {
    if (!capturing) return undefined;
    let poll: ReturnType<typeof setInterval> | null = null;
    if (isInsideShell()) {
      poll = setInterval(() => {
        NativeBridge.getPressedModifierShortcut().then(
          (chord) => {
            if (chord !== null && capturingRef.current && !keyCapture.current) {
              setCaptured(chord);
              setGeneralError("");
            }
          },
          () => {},
        );
      }, modifierPollMs);
    }
    return () => {
      if (poll !== null) clearInterval(poll);
    };
  }, [capturing]);

  const saveCaptured = async () => {
    if (captured === "" || savingRef.current) return;
    if (await save({ ...settingsRef.current, hotkey: captured })) await endCapture();
  };

  // ---- dictation practice (signed in) ----
  const [practiceStarted, setPracticeStarted] = useState(false);
  const [copied, setCopied] = useState(false);
  const practiceComplete = !localPractice && practiceStarted && lastCleanText.trim() !== "" && !dictationBusy;
  const [, setRecoveryTick] = useState(0);
  const recoveryPending = retryUntil > Date.now();
  // Render again when the held recording expires, so that a new dictation may start.
  useEffect(() => {
    const left = retryUntil - Date.now();
    if (left <= 0) return undefined;
    const timer = setTimeout(() => setRecoveryTick((tick) => tick + 1), left + 1);
    return () => clearTimeout(timer);
  }, [retryUntil]);
  const mayStartDictation = !dictationBusy && !recoveryPending && !saving;

  useEffect(() => {
    if (shown === "practice" && (dictationBusy || (status === "error" && retryUntil > Date.now()))) setPracticeStarted(true);
  }, [shown, dictationBusy, status, retryUntil]);

  const goTo = (step: OnboardingStep) => {
    if (sliderRef.current.phase !== "idle" || savingRef.current) return;
    stopTest();
    if (capturingRef.current) void endCapture();
    if (shown === "microphone" && step === "practice") setPracticeStarted(false);
    const next: Settings = { ...settingsRef.current, onboardingStep: step };
    if (shown === "practice" && step === "ready") next.onboardingPracticeSkipped = !practiceComplete;
    void save(next);
  };

  const toggleDictation = () => {
    setPracticeStarted(true);
    if (status !== "recording") setCopied(false);
    onToggleRecord();
  };

  const copyText = async () => {
    try {
      await NativeBridge.copyText(lastCleanText);
      setCopied(true);
    } catch (failure) {
      setGeneralError(failureText(failure, texts.ui_onboardingflow_could_not_copy_text as string));
    }
  };

  // ---- finishing ----
  const finishing = useRef(false);
  const finish = async () => {
    if (dictationBusy || savingRef.current || finishing.current) return;
    if (localPractice) {
      goTo("account");
      return;
    }
    finishing.current = true;
    try {
      await endCapture();
      try {
        await NativeBridge.applyShortcut(settingsRef.current.hotkey);
      } catch (failure) {
        setGeneralError(failureText(failure, texts.ui_onboardingflow_could_not_activate_this_shortcut_choose_another as string));
        return;
      }
      await save({ ...settingsRef.current, onboardingStep: "ready", onboardingCompleted: true });
    } finally {
      finishing.current = false;
    }
  };

  // ---- mount and unmount ----
  useEffect(() => {
    void readDevices();
    const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
    const onDeviceChange = () => void readDevices();
    media?.addEventListener?.("devicechange", onDeviceChange);
    return () => {
      media?.removeEventListener?.("devicechange", onDeviceChange);
      stopTest();
      void endCapture(true);
    };
  }, [readDevices, stopTest, endCapture]);

  // ---- pages ----
  const errorLine = generalError !== "" && (
    <p role="alert" className="text-sm text-red-600">
      {generalError}
    </p>
  );
  const dictationErrorLine = status === "error" && errorMessage !== "" && (
    <p role="alert" className="text-center text-sm text-red-600">
      {errorMessage}
    </p>
  );
  const heading = (children: ReactNode) => (
    <h1 data-step-heading tabIndex={-1} className="text-center text-2xl font-semibold tracking-tight text-neutral-950 outline-none">
      {children}
    </h1>
  );
  const lead = (children: ReactNode) => <p className="text-center text-sm text-neutral-600">{children}</p>;
  const t = (key: string) => texts[key] as string;

  const renderPage = (step: OnboardingStep, isActive: boolean): ReactNode => {
    switch (step) {
      case "welcome":
        return (
          <>
            <OnboardingArt scene="voice" active={isActive} />
            {heading(
              <>
                {t("onboardingWelcomeLine1")}
                <br />
                {t("onboardingWelcomeLine2")}
              </>,
            )}
            {lead(t("ui_onboardingflow_from_a_quick_reply_to_your_next"))}
            {errorLine}
            <div className="flex flex-col items-center gap-2">
              <Button type="button" size="lg" disabled={saving} onClick={() => goTo("microphone")}>
                {t("ui_onboardingflow_try_zelvon")}
              </Button>
              <Button type="button" variant="link" size="sm" disabled={saving} onClick={() => (localPractice ? onChooseAuth?.("signin") : goTo("microphone"))}>
                {t("ui_onboardingflow_already_have_an_account_sign_in")}
              </Button>
            </div>
          </>
        );
      case "microphone": {
        const heard = soundDetected || (opened && noSignal);
        const mainLabel = saving
          ? texts.ui_dictationlanguagesdialog_saving
          : listening
            ? t("ui_onboardingflow_listening")
            : soundDetected
              ? t("ui_onboardingflow_continue")
              : opened && noSignal
                ? t("ui_onboardingflow_continue_without_signal")
                : testError !== ""
                  ? t("ui_onboardingflow_try_again")
                  : t("ui_onboardingflow_test_microphone");
        const options = [
          { value: "", label: texts.ui_onboardingflow_system_default },
          ...devices.filter((d) => d.deviceId !== "").map((d, i) => ({ value: d.deviceId, label: d.label || `${t("ui_onboardingflow_microphone_2")} ${i + 1}` })),
        ];
        return (
          <>
            <OnboardingArt scene="microphone" active={isActive} />
            {heading(t("ui_onboardingflow_check_your_microphone"))}
            {lead(t("ui_onboardingflow_choose_a_microphone_and_say_hello"))}
            <div className="flex flex-col gap-1.5">
              <label htmlFor="onboarding-microphone" className="text-xs font-semibold text-neutral-700">
                {texts.ui_onboardingflow_microphone}
              </label>
              <Select id="onboarding-microphone" options={options} value={settings.selectedAudioDeviceId ?? ""} disabled={saving} onValueChange={chooseMicrophone} />
            </div>
            <div role="status" aria-live="polite" className="flex min-h-5 items-center justify-center gap-2 text-sm text-neutral-700">
              {listening && (
                <>
                  <span aria-hidden className="h-2 w-2 animate-pulse rounded-full bg-sky-500" />
                  {calibrating ? t("ui_onboardingflow_stay_quiet_for_a_moment") : t("ui_onboardingflow_say_hello_for_a_second")}
                </>
              )}
              {!listening && soundDetected && (
                <>
                  <Check aria-hidden className="h-4 w-4 text-green-600" />
                  {t("ui_onboardingflow_sound_detected")}
                </>
              )}
              {!listening && !soundDetected && noSignal && t("ui_onboardingflow_no_sound_yet_check_your_microphone_or")}
            </div>
            {testError !== "" && (
              <p role="alert" className="text-center text-sm text-red-600">
                {testError}
              </p>
            )}
            {errorLine}
            <div className="flex items-center justify-between gap-3">
              <Button type="button" variant="outline" disabled={listening || saving} onClick={() => goTo("welcome")}>
                {t("ui_onboardingflow_back")}
              </Button>
              <div className="flex items-center gap-2">
                {(soundDetected || noSignal) && (
                  <Button type="button" variant="ghost" disabled={saving} onClick={() => void startTest()}>
                    {t("ui_onboardingflow_test_again")}
                  </Button>
                )}
                <Button type="button" disabled={listening || saving} onClick={() => (heard ? goTo(localPractice ? "ready" : "practice") : void startTest())}>
                  {mainLabel}
                </Button>
              </div>
            </div>
          </>
        );
      }
      case "practice": {
        const mainLabel =
          status === "requesting_permission"
            ? t("ui_onboardingflow_preparing")
            : status === "recording"
              ? t("ui_onboardingflow_finish_recording")
              : status === "processing"
                ? texts.ui_onboardingflow_processing
                : t("ui_onboardingflow_start_recording");
        const mainDisabled = status === "requesting_permission" || status === "processing" || (!dictationBusy && !mayStartDictation);
        return (
          <>
            <OnboardingArt scene="voice" active={isActive} />
            {heading(t("ui_onboardingflow_try_a_dictation"))}
            {lead(t("ui_onboardingflow_speak_as_you_normally_would_finish_recording"))}
            <p className="text-center text-xs text-neutral-500">{t("ui_onboardingflow_try_hello_this_is_my_first_dictation")}</p>
            <div role="status" aria-live="polite" className="flex min-h-5 items-center justify-center gap-2 text-sm text-neutral-700">
              {status === "recording" && (
                <>
                  <span aria-hidden className="h-2 w-2 animate-pulse rounded-full bg-red-500" />
                  {t("ui_onboardingflow_recording")}
                </>
              )}
              {status === "processing" && (
                <>
                  <span aria-hidden className="h-2 w-2 rounded-full bg-neutral-400" />
                  {t("ui_onboardingflow_turning_speech_into_text")}
                </>
              )}
            </div>
            {practiceComplete && (
              <div className="rounded-2xl border border-neutral-200 bg-neutral-50 p-4">
                <p className="text-xs font-semibold text-neutral-500">{t("ui_onboardingflow_your_text")}</p>
                <p className="mt-1 whitespace-pre-wrap text-sm text-neutral-900">{lastCleanText}</p>
                <Button type="button" variant="link" size="xs" className="mt-1 px-0" onClick={() => void copyText()}>
                  {copied ? texts.ui_onboardingflow_copied : texts.ui_floatingpill_copy_text}
                </Button>
              </div>
            )}
            {dictationErrorLine}
            <RecoveryNotice retryUntil={retryUntil} retryAt={retryAt} onRetry={onRetry} onDiscard={onDiscard} english={english} busy={status === "processing"} />
            {errorLine}
            <div className="flex flex-col items-center gap-2">
              {practiceComplete ? (
                <Button type="button" variant="outline" disabled={!mayStartDictation} onClick={toggleDictation}>
                  {t("ui_onboardingflow_try_again")}
                </Button>
              ) : (
                <div className="flex items-center gap-2">
                  <Button type="button" size="lg" disabled={mainDisabled} onClick={toggleDictation}>
                    {mainLabel}
                  </Button>
                  {status === "recording" && (
                    <Button type="button" variant="ghost" onClick={onCancelRecord}>
                      {texts.dict_modal_cancel}
                    </Button>
                  )}
                </div>
              )}
            </div>
            <div className="flex items-center justify-between gap-3">
              <Button type="button" variant="outline" disabled={dictationBusy || saving} onClick={() => goTo("microphone")}>
                {t("ui_onboardingflow_back")}
              </Button>
              {practiceComplete ? (
                <Button type="button" disabled={saving} onClick={() => goTo("ready")}>
                  {t("ui_onboardingflow_continue")}
                </Button>
              ) : (
                !dictationBusy && (
                  <Button type="button" variant="ghost" disabled={saving} onClick={() => goTo("ready")}>
                    {t("ui_onboardingflow_skip_practice")}
                  </Button>
                )
              )}
            </div>
          </>
        );
      }
      case "ready": {
        const mode: DictationMode = settings.dictationMode === "push_to_talk" ? "push_to_talk" : "toggle";
        return (
          <>
            <OnboardingArt scene="shortcut" active={isActive} />
            {heading(t("ui_onboardingflow_your_recording_shortcut"))}
            <div className="flex flex-col items-center gap-1">
              <p className="text-xs text-neutral-500">{t("ui_onboardingflow_your_shortcut")}</p>
              <kbd className="rounded-lg border border-neutral-300 bg-white px-3 py-1 font-mono text-sm text-neutral-900 shadow-sm">{formatShortcut(settings.hotkey)}</kbd>
              <p className="text-xs text-neutral-500">
                {pushToTalk ? t("ui_onboardingflow_hold_to_speak_release_to_finish") : t("ui_onboardingflow_press_to_start_press_again_to_finish")}
              </p>
            </div>
            <details className="rounded-2xl border border-neutral-200 bg-white p-3">
              <summary className="cursor-pointer text-sm font-semibold text-neutral-800">{t("ui_onboardingflow_adjust_shortcut_or_recording_mode")}</summary>
              <div className="mt-3 flex flex-col gap-3">
                <p className="text-xs font-semibold text-neutral-700">{t("ui_onboardingflow_shortcut")}</p>
                <div className="grid grid-cols-2 gap-2">
                  {suggestedShortcuts.map((shortcut) => (
                    <Button
                      key={shortcut}
                      type="button"
                      variant={settings.hotkey === shortcut ? "default" : "outline"}
                      aria-pressed={settings.hotkey === shortcut}
                      disabled={saving || capturing}
                      onClick={() => void save({ ...settingsRef.current, hotkey: shortcut })}
                    >
                      {formatShortcut(shortcut)}
                    </Button>
                  ))}
                </div>
                {capturing ? (
                  <div
                    ref={capturePanel}
                    tabIndex={-1}
                    role="group"
                    aria-label={texts.ui_onboardingflow_capture_shortcut}
                    className="flex flex-col gap-2 rounded-xl border border-sky-300 bg-sky-50 p-3 outline-none focus-visible:ring-2 focus-visible:ring-sky-400"
                  >
                    <p className="text-xs text-neutral-600">{t("ui_onboardingflow_press_a_key_combination_esc_to_cancel")}</p>
                    <p data-testid="captured-shortcut" className="font-mono text-sm text-neutral-900">
                      {captured !== "" ? formatShortcut(captured) : texts.ui_onboardingflow_waiting_for_keys}
                    </p>
                    <div className="flex gap-2">
                      <Button type="button" size="sm" disabled={captured === "" || saving} onClick={() => void saveCaptured()}>
                        {texts.ui_onboardingflow_save_shortcut}
                      </Button>
                      <Button type="button" size="sm" variant="outline" onClick={() => void endCapture()}>
                        {texts.dict_modal_cancel}
                      </Button>
                    </div>
                  </div>
                ) : (
                  <Button ref={captureButton} type="button" variant="link" size="xs" className="self-start px-0" disabled={saving} onClick={() => void startCapture()}>
                    {t("ui_onboardingflow_use_a_custom_shortcut")}
                  </Button>
                )}
                <p className="text-xs font-semibold text-neutral-700">{t("ui_onboardingflow_recording_mode")}</p>
                <div className="grid grid-cols-2 gap-2">
                  {(["toggle", "push_to_talk"] as const).map((choice) => (
                    <Button
                      key={choice}
                      type="button"
                      variant={mode === choice ? "default" : "outline"}
                      aria-pressed={mode === choice}
                      disabled={saving}
                      onClick={() => void save({ ...settingsRef.current, dictationMode: choice })}
                    >
                      {choice === "toggle" ? t("ui_onboardingflow_press_to_start_stop") : t("ui_onboardingflow_hold_to_talk")}
                    </Button>
                  ))}
                </div>
              </div>
            </details>
            {dictationErrorLine}
            {errorLine}
            <div className="flex items-center justify-between gap-3">
              <Button type="button" variant="outline" disabled={saving || capturing} onClick={() => goTo(localPractice ? "microphone" : "practice")}>
                {t("ui_onboardingflow_back")}
              </Button>
              <Button type="button" disabled={saving || capturing} onClick={() => goTo("shortcut")}>
                {t("ui_onboardingflow_try_shortcut")}
              </Button>
            </div>
          </>
        );
      }
      case "shortcut":
        return (
          <>
            <ShortcutPractice
              settings={settings}
              needsAccount={localPractice}
              active={isActive && !transitioning && shown === "shortcut"}
              onDone={() => void finish()}
              onBack={() => goTo("ready")}
            />
            {errorLine}
          </>
        );
      case "account":
        return (
          <>
            <OnboardingArt scene="voice" active={isActive} />
            {heading(t("ui_onboardingflow_make_room_for_your_ideas"))}
            {lead(t("ui_onboardingflow_create_an_account_or_sign_in_to"))}
            {errorLine}
            <div className="flex flex-col items-center gap-2">
              <Button type="button" size="lg" onClick={() => onChooseAuth?.("signup")}>
                {t("ui_onboardingflow_create_an_account")}
              </Button>
              <Button type="button" variant="link" size="sm" onClick={() => onChooseAuth?.("signin")}>
                {t("ui_onboardingflow_already_have_an_account_sign_in")}
              </Button>
            </div>
          </>
        );
    }
  };

  const slotStyle = (slot: 0 | 1): CSSProperties => {
    const isActive = slot === slider.active;
    const shift = slider.direction === "forward" ? 8 : -8;
    if (slider.phase === "prepare" && slot === slider.incoming) return { opacity: 0, transform: `translateX(${shift}px)`, filter: "blur(3px)" };
    if (slider.phase === "animate") {
      const motion = `opacity ${pageTransitionMs}ms ease, transform ${pageTransitionMs}ms ease, filter ${pageTransitionMs}ms ease`;
      return isActive
        ? { opacity: 1, transform: "translateX(0)", filter: "blur(0)", transition: motion }
        : { opacity: 0, transform: `translateX(${-shift}px)`, filter: "blur(3px)", transition: motion };
    }
    return {};
  };

  const labels = progressLabels(texts.onboarding_stepLabels as unknown as readonly string[], localPractice);
  const current = progressIndex(activeStep ?? shown, localPractice);
  const wide = (activeStep ?? shown) === "welcome";

  return (
    <div ref={scroller} data-screen="OnboardingSteps" data-step={shown} className="fixed inset-0 overflow-y-auto bg-[#f7f7f6]">
      <div className={`mx-auto flex min-h-full w-full flex-col items-center gap-6 px-5 py-10 transition-[max-width] duration-300 ${wide ? "max-w-[640px]" : "max-w-[520px]"}`}>
        <BrandLogo mode="landscape" height={32} />
        {(activeStep ?? shown) !== "welcome" && (
          <ol aria-label={texts.ui_onboardingflow_onboarding_progress as string} className="flex w-full items-center justify-between gap-2 text-xs">
            {labels.map((label, index) => (
              <li
                key={label}
                aria-current={index === current ? "step" : undefined}
                className={index <= current ? "font-semibold text-neutral-950" : "text-neutral-400"}
              >
                {`${index + 1}. ${label}`}
              </li>
            ))}
          </ol>
        )}
        {/* Clipped only while pages slide, so an open list (the microphones) may reach past the card. */}
        <div
          className={`relative w-full rounded-3xl border border-neutral-200 bg-white shadow-sm transition-[height] duration-300 ${transitioning ? "overflow-hidden" : "overflow-visible"}`}
          style={pageHeight !== null ? { height: pageHeight } : undefined}
        >
          {([0, 1] as const).map((slot) => {
            const step = slider.slots[slot];
            if (step === null) return null;
            const isActive = slot === slider.active;
            return (
              <div
                key={slot}
                ref={pageRefs[slot]}
                data-onboarding-page={step}
                data-active={isActive}
                inert={!isActive}
                aria-hidden={!isActive}
                className={`flex flex-col gap-5 p-7 ${isActive ? "relative" : "absolute inset-x-0 top-0"} ${transitioning ? "pointer-events-none" : ""}`}
                style={slotStyle(slot)}
              >
                {renderPage(step, isActive)}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
