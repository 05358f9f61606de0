// The capsule's controls: the recording buttons by state, the waveform and the language widget.
import { AlertCircle, Check, ChevronLeft, ChevronRight, ChevronUp, Globe, History, LayoutDashboard, Loader2, Mic, NotebookPen, X } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { languageName } from "../core/languages";
import type { Messages } from "../core/messages";
import { useRecordingLevel, type RecordingStatus } from "../core/recording-state";
import { mergeClasses } from "../core/ui/merge-classes";
import { waveformScale } from "./pill-geometry";
import { prefersReducedMotion } from "./pill-presence";
import type { DockSide, TooltipContent } from "./pill-panels";

export function recordLabel(status: RecordingStatus, texts: Messages): string {
  if (status === "recording") return texts.ui_floatingpill_stop_dictation;
  if (status === "requesting_permission") return texts.ui_floatingpill_cancel_microphone_setup;
  if (status === "processing") return texts.ui_floatingpill_processing_dictation;
  return texts.ui_floatingpill_start_dictation;
}

/**
 * The level meter; without a given level it follows the page's recording level itself. The bars
 * are moved from here, once a frame: a level fed into CSS animations (custom properties their
 * keyframes read) made the engine keep megabytes of style per dictation.
 */
export function Waveform({ volume: given, vertical }: { volume?: number; vertical: boolean }) {
  const live = useRecordingLevel();
  const volume = given ?? live;
  const bars = useRef<(HTMLSpanElement | null)[]>([]);
  const level = useRef(volume);
  level.current = volume;
  const startedAt = useRef<number | null>(null);
  const paint = useCallback(() => {
    const now = performance.now();
    startedAt.current ??= now;
    const elapsed = prefersReducedMotion() ? null : now - startedAt.current;
    bars.current.forEach((bar, index) => {
      if (bar) bar.style.transform = `${vertical ? "scaleX" : "scaleY"}(${waveformScale(index, level.current, elapsed)})`;
    });
  }, [vertical]);
  useLayoutEffect(paint, [paint, volume]);
  useEffect(() => {
    if (prefersReducedMotion()) return;
    let frame = 0;
    const next = () => {
      paint();
      frame = requestAnimationFrame(next);
    };
    frame = requestAnimationFrame(next);
    return () => cancelAnimationFrame(frame);
  }, [paint]);
  return (
    <span className={mergeClasses("flex items-center justify-center gap-[2px]", vertical ? "flex-col" : "flex-row")} aria-hidden="true">
      {Array.from({ length: 11 }, (_, index) => (
        <span
          key={index}
          ref={(bar) => {
            bars.current[index] = bar;
          }}
          data-bar={index}
          className={mergeClasses("skiv-wave-bar rounded-full bg-white", vertical ? "h-[3px] w-[16px]" : "h-[16px] w-[3px]")}
        />
      ))}
    </span>
  );
}

const roundButton =
  "no-drag flex h-7 w-7 shrink-0 items-center justify-center rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50";

interface ControlsProps {
  status: RecordingStatus;
  volume?: number;
  vertical: boolean;
  side: DockSide;
  texts: Messages;
  historyOpen: boolean;
  scratchpadEnabled: boolean;
  recordTooltip: TooltipContent;
  language: { current: string; saving: boolean; open: boolean; active: boolean };
  chevronRef: (element: HTMLButtonElement | null) => void;
  chevronInteractive: boolean;
  onTooltip: (content: TooltipContent | null) => void;
  onToggleHistory: () => void;
  onOpenScratchpad: () => void;
  onToggleRecord: () => void;
  onOpenDashboard: () => void;
  onCancelRecord: () => void;
  onFinishRecord: () => void;
  onNextLanguage: () => void;
  onToggleLanguages: () => void;
  onLanguageHover: (hovered: boolean) => void;
  onLanguageFocus: (focused: boolean) => void;
}

/**
 * What the capsule's live region says for a status: kept outside the controls, which are inert
 * while the capsule is collapsed, so every change is announced whatever the pill shows.
 */
export function statusAnnouncement(status: string, texts: Messages): string {
  if (status === "requesting_permission") return texts.ui_floatingpill_preparing_microphone as string;
  if (status === "recording") return texts.scratchpad_recording_btn as string;
  if (status === "processing") return texts.ui_floatingpill_processing as string;
  return "";
}

function hoverTip(onTooltip: ControlsProps["onTooltip"], content: TooltipContent) {
  return { onPointerEnter: () => onTooltip(content), onPointerLeave: () => onTooltip(null) };
}

export function CapsuleControls(props: ControlsProps) {
  const { status, texts, vertical } = props;
  const capturing = status === "recording" || status === "requesting_permission";
  if (capturing) {
    return (
      <>
        <button type="button" className={mergeClasses(roundButton, "text-neutral-300 hover:bg-white/10 hover:text-white")} aria-label={texts.ui_floatingpill_cancel_dictation} onClick={props.onCancelRecord}>
          <X size={15} aria-hidden="true" />
        </button>
        <span role="img" aria-label={status === "requesting_permission" ? texts.ui_floatingpill_preparing_microphone : texts.scratchpad_recording_btn} className="flex items-center justify-center px-1">
          {status === "requesting_permission" ? <Loader2 size={15} className="animate-spin text-white" aria-hidden="true" /> : <Waveform volume={props.volume} vertical={vertical} />}
        </span>
        <button
          type="button"
          className={mergeClasses(roundButton, "bg-white text-neutral-900 hover:bg-neutral-200")}
          aria-label={texts.ui_floatingpill_finish_dictation}
          disabled={status !== "recording"}
          onClick={props.onFinishRecord}
        >
          <Check size={15} aria-hidden="true" />
        </button>
      </>
    );
  }
  if (status === "processing") {
    return (
      <span className={mergeClasses("flex items-center justify-center", vertical ? "min-h-[111px] min-w-[22px]" : "min-h-[22px] min-w-[111px]")}>
        <button id="skiv-mic-button" type="button" className={mergeClasses(roundButton, "text-white")} aria-label={recordLabel(status, texts)} disabled>
          <Loader2 size={15} className="animate-spin" aria-hidden="true" />
        </button>
      </span>
    );
  }
  const error = status === "error";
  const wing = mergeClasses("flex items-center gap-1", vertical ? "flex-col" : "flex-row");
  const plain = mergeClasses(roundButton, "bg-white text-neutral-700 shadow-sm ring-1 ring-neutral-200 hover:bg-neutral-100");
  return (
    <>
      <span className={wing}>
        <button
          type="button"
          className={mergeClasses(plain, props.historyOpen && "bg-neutral-900 text-white hover:bg-neutral-800")}
          aria-label={texts.ui_floatingpill_history}
          aria-pressed={props.historyOpen}
          onClick={props.onToggleHistory}
          {...hoverTip(props.onTooltip, { label: texts.ui_floatingpill_history })}
        >
          <History size={14} aria-hidden="true" />
        </button>
        {props.scratchpadEnabled && (
          <button type="button" className={plain} aria-label={texts.ui_floatingpill_open_voice_scratchpad} onClick={props.onOpenScratchpad} {...hoverTip(props.onTooltip, { label: texts.scratchpad_title })}>
            <NotebookPen size={14} aria-hidden="true" />
          </button>
        )}
      </span>
      <button
        id="skiv-mic-button"
        type="button"
        className={mergeClasses(roundButton, "h-8 w-8", error ? "bg-red-50 text-red-600 ring-1 ring-red-200 hover:bg-red-100" : "bg-neutral-900 text-white hover:bg-neutral-800")}
        aria-label={recordLabel(status, texts)}
        data-icon={error ? "alert" : "mic"}
        onClick={props.onToggleRecord}
        {...hoverTip(props.onTooltip, props.recordTooltip)}
      >
        {error ? <AlertCircle size={15} aria-hidden="true" /> : <Mic size={15} aria-hidden="true" />}
      </button>
      <span className={wing}>
        <button type="button" className={plain} aria-label={texts.ui_floatingpill_open_main_dashboard} onClick={props.onOpenDashboard} {...hoverTip(props.onTooltip, { label: "Dashboard" })}>
          <LayoutDashboard size={14} aria-hidden="true" />
        </button>
        <LanguageWidget {...props} />
      </span>
    </>
  );
}

function LanguageWidget(props: ControlsProps) {
  const { texts, side, language } = props;
  const [within, setWithin] = useState(false);
  const current = language.current;
  const label = `${texts.ui_floatingpill_switch_dictation_language}: ${current === "auto" ? "Auto" : languageName(current)}`;
  const Chevron: (p: { size: number; "aria-hidden": "true" }) => ReactNode = side === "left" ? ChevronRight : side === "right" ? ChevronLeft : ChevronUp;
  const towardsLeft = side === "right";
  return (
    <span className="relative block h-8 w-8 shrink-0">
      <span
        data-language-widget="true"
        data-active={language.active ? "true" : undefined}
        className={mergeClasses(
          "absolute top-0 flex h-8 items-center overflow-hidden rounded-full bg-white shadow-sm ring-1 ring-neutral-200 transition-[width] duration-200",
          towardsLeft ? "right-0 flex-row-reverse" : "left-0 flex-row",
          language.active ? "w-14" : "w-8",
        )}
        onPointerEnter={() => {
          setWithin(true);
          props.onLanguageHover(true);
        }}
        onPointerLeave={() => {
          setWithin(false);
          props.onLanguageHover(false);
        }}
        onFocus={() => props.onLanguageFocus(true)}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget as Node | null)) props.onLanguageFocus(false);
        }}
      >
        <button
          id="skiv-language-toggle"
          type="button"
          className="no-drag flex h-8 w-8 shrink-0 items-center justify-center text-[11px] font-semibold text-neutral-800 disabled:opacity-50"
          aria-label={label}
          disabled={language.saving}
          onClick={props.onNextLanguage}
        >
          {current === "auto" ? <Globe size={14} aria-hidden="true" /> : current.toUpperCase()}
        </button>
        <button
          id="skiv-language-button"
          ref={props.chevronRef}
          type="button"
          data-pill-interactive={props.chevronInteractive ? "true" : undefined}
          className={mergeClasses("no-drag flex h-8 w-6 shrink-0 items-center justify-center text-neutral-500 transition-opacity disabled:opacity-50", language.active || within ? "opacity-100" : "opacity-0")}
          aria-label={texts.ui_dictationlanguagesdialog_dictation_languages}
          aria-expanded={language.open}
          disabled={language.saving}
          onClick={props.onToggleLanguages}
        >
          <Chevron size={13} aria-hidden="true" />
        </button>
      </span>
    </span>
  );
}
