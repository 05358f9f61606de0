// The onboarding's last practice: read a sample sentence aloud using the real recording
// shortcut; the user goes on once the transcript matches it.
import { useEffect, useRef, useState } from "react";
import { messagesForFlag } from "../core/messages";
import { NativeBridge, type ShortcutEventPayload } from "../core/native-bridge";
import type { Settings } from "../core/settings";
import { formatShortcut } from "../core/shortcut";
import { Button } from "../core/ui/button";
import { OnboardingArt } from "./onboarding-art";
import { practiceTextMatches, usePracticeRecorder, type PracticeStatus } from "./practice-recorder";

export interface PracticeExample {
  label: string;
  text: string;
}

export interface ShortcutPracticeProps {
  settings: Settings;
  active?: boolean;
  needsAccount?: boolean;
  onDone: () => void;
  onBack: () => void;
}

export function practiceExamples(english: boolean): readonly PracticeExample[] {
  return messagesForFlag(english).shortcutPractice_examples as unknown as readonly PracticeExample[];
}

const isBusy = (status: PracticeStatus) => status !== "idle";

export function ShortcutPractice({ settings, active = true, needsAccount = false, onDone, onBack }: ShortcutPracticeProps) {
  const english = settings.appLanguage === "en";
  const texts = messagesForFlag(english);
  const pushToTalk = settings.dictationMode === "push_to_talk";
  const hotkey = settings.hotkey;
  const recorder = usePracticeRecorder(settings.selectedAudioDeviceId ?? "", english, settings.apiUrl);
  const examples = practiceExamples(english);

  const [exampleIndex, setExampleIndex] = useState(0);
  const [passed, setPassed] = useState(false);
  const [ready, setReady] = useState(false);
  const [shortcutError, setShortcutError] = useState("");
  const heading = useRef<HTMLHeadingElement>(null);

  const example = examples[exampleIndex % examples.length];
  const matched = recorder.complete && practiceTextMatches(recorder.transcript, example.text);
  const mismatch = recorder.complete && !matched;
  const busy = isBusy(recorder.status);

  useEffect(() => {
    if (matched) setPassed(true);
  }, [matched]);

  // What the shortcut handler reads: always the latest, without re-subscribing.
  const live = useRef({ matched, pushToTalk, hotkey, recorder });
  live.current = { matched, pushToTalk, hotkey, recorder };

  useEffect(() => {
    if (!active) return undefined;
    let listening = true;
    let unsubscribe: (() => void) | null = null;
    setReady(false);
    setShortcutError("");
    const onEvent = (payload: ShortcutEventPayload) => {
      const now = live.current;
      if (!listening || payload?.shortcut !== now.hotkey || document.hidden || !document.hasFocus() || now.matched) return;
      if (now.pushToTalk) {
        if (payload.state === "Pressed") void now.recorder.start();
        else if (payload.state === "Released") void now.recorder.finish();
      } else if (payload.state === "Pressed") now.recorder.toggle();
    };
    (async () => {
      await NativeBridge.applyShortcut(hotkey);
      const stop = await NativeBridge.onShortcutEvent(onEvent);
      if (!listening) {
        stop();
        return;
      }
      unsubscribe = stop;
      setReady(true);
    })().catch((failure: unknown) => {
      console.warn("[ShortcutPractice] shortcut unavailable:", failure);
      if (listening) setShortcutError(texts.ui_shortcutpractice_this_shortcut_is_unavailable_go_back_and as string);
    });
    return () => {
      listening = false;
      unsubscribe?.();
      live.current.recorder.cancel();
    };
    // The interface language and mode restart the listening as well as the shortcut itself.
  }, [active, english, pushToTalk, hotkey]);

  useEffect(() => {
    if (active) heading.current?.focus();
  }, [active, exampleIndex]);

  const tryAnother = () => {
    recorder.reset();
    setExampleIndex((index) => (index + 1) % examples.length);
  };

  let statusText: string;
  let statusTone = "text-neutral-600";
  if (matched) {
    statusText = texts.ui_shortcutpractice_example_passed as string;
    statusTone = "text-green-700";
  } else if (mismatch) {
    statusText = texts.ui_shortcutpractice_not_quite_read_the_full_example_again as string;
    statusTone = "text-amber-700";
  } else if (recorder.status === "processing") statusText = texts.ui_shortcutpractice_transcribing as string;
  else if (recorder.status === "recording") {
    statusText = (pushToTalk ? texts.ui_shortcutpractice_listening_release_the_shortcut_when_done : texts.ui_shortcutpractice_listening_press_the_shortcut_again_to_finish) as string;
  } else if (recorder.status === "requesting_permission") statusText = texts.ui_shortcutpractice_opening_microphone as string;
  else if (ready) statusText = texts.ui_shortcutpractice_use_the_shortcut_to_start as string;
  else statusText = texts.ui_shortcutpractice_preparing_shortcut as string;

  const shownError = shortcutError || recorder.error;
  const mayFinish = (passed || matched) && !busy;

  return (
    <div className="flex flex-col items-center gap-4 text-center" data-practice-status={recorder.status}>
      <OnboardingArt scene="shortcut" active={active} />
      <h2 ref={heading} data-step-heading tabIndex={-1} className="text-2xl font-semibold text-neutral-950 outline-none">
        {texts.ui_shortcutpractice_read_this_aloud as string}
      </h2>
      <div className="flex flex-col items-center gap-1">
        <kbd className="rounded-lg border border-neutral-300 bg-white px-3 py-1 font-mono text-sm text-neutral-900 shadow-sm">{formatShortcut(hotkey)}</kbd>
        <p className="text-xs text-neutral-500">
          {(pushToTalk ? texts.ui_shortcutpractice_hold_to_speak_release_to_finish : texts.ui_shortcutpractice_press_to_start_press_again_to_finish) as string}
        </p>
      </div>
      <div className="w-full rounded-2xl border border-neutral-200 bg-neutral-50 p-4 text-left">
        <p className="text-xs font-semibold uppercase tracking-wide text-neutral-500">{example.label}</p>
        <p data-testid="practice-example" className="mt-1 text-base text-neutral-900">
          “{example.text}”
        </p>
      </div>
      <p role="status" className={`text-sm font-medium ${statusTone}`}>
        {statusText}
      </p>
      {recorder.transcript !== "" && (
        <div aria-live="polite" className="w-full rounded-2xl border border-neutral-200 bg-white p-3 text-left">
          <p className="text-xs font-semibold text-neutral-500">{texts.ui_shortcutpractice_what_you_said as string}</p>
          <p className="mt-1 text-sm text-neutral-800">{recorder.transcript}</p>
        </div>
      )}
      {(recorder.error !== "" || mismatch) && (
        <Button type="button" variant="outline" size="sm" onClick={() => void recorder.start()}>
          {texts.ui_shortcutpractice_record_again as string}
        </Button>
      )}
      {shownError !== "" && (
        <p role="alert" className="text-sm text-red-600">
          {shownError}
        </p>
      )}
      {matched && (
        <Button type="button" variant="link" size="sm" onClick={tryAnother}>
          {texts.ui_shortcutpractice_try_another_example as string}
        </Button>
      )}
      {busy && (
        <Button type="button" variant="ghost" size="sm" onClick={recorder.cancel}>
          {texts.dict_modal_cancel}
        </Button>
      )}
      <div className="flex w-full items-center justify-between gap-3 pt-2">
        <Button type="button" variant="outline" disabled={busy} onClick={onBack}>
          {texts.ui_onboardingflow_back as string}
        </Button>
        <Button type="button" disabled={!mayFinish} onClick={onDone}>
          {(needsAccount ? texts.ui_shortcutpractice_continue_to_account : texts.ui_shortcutpractice_finish_setup) as string}
        </Button>
      </div>
      <p className="text-[11px] text-neutral-500">{texts.ui_shortcutpractice_pass_one_example_to_continue_audio_is as string}</p>
    </div>
  );
}
