// The panels the pill opens beside its capsule, its tooltip, and the dock-drag overlay.
import { AlertCircle, Check, Copy, History, Play, Square, Trash2, Undo2, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode, type Ref } from "react";
import type { HistoryItem } from "../core/history";
import { languageName } from "../core/languages";
import { formatMessage, type Messages } from "../core/messages";
import { mergeClasses } from "../core/ui/merge-classes";
import { dockPresets, dockTargetBox, panelGapPx, type Viewport } from "./pill-geometry";
import { usePresence } from "./pill-presence";

export type DockSide = "left" | "right" | "bottom";

/** Beside the capsule, away from the docked edge, `gap` pixels off. */
export function besideCapsule(side: DockSide, gap: number): CSSProperties {
  const offset = `calc(100% + ${gap}px)`;
  if (side === "left") return { position: "absolute", left: offset, top: "50%", transform: "translateY(-50%)" };
  if (side === "right") return { position: "absolute", right: offset, top: "50%", transform: "translateY(-50%)" };
  return { position: "absolute", bottom: offset, left: "50%", transform: "translateX(-50%)" };
}

const markerValue = (on: boolean) => (on ? "true" : undefined);

export interface PanelPointer {
  onPointerEnter: (event: React.PointerEvent) => void;
  onPointerLeave: (event: React.PointerEvent) => void;
}

interface PillPanelProps extends PanelPointer {
  open: boolean;
  side: DockSide;
  name: string;
  panelRef?: Ref<HTMLDivElement>;
  /** Interactive only while open ("open") or as long as it is on screen ("screen"). */
  interactiveWhile: "open" | "screen";
  visualOnScreen?: boolean;
  className?: string;
  style?: CSSProperties;
  role?: string;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  ariaLive?: "polite";
  children: ReactNode;
}

export function PillPanel({ open, side, name, panelRef, interactiveWhile, visualOnScreen = false, className, style, role, ariaLabel, ariaLabelledBy, ariaLive, children, ...pointer }: PillPanelProps) {
  const { mounted, closing } = usePresence(open);
  if (!mounted) return null;
  return (
    <div style={besideCapsule(side, panelGapPx)} className="pointer-events-none">
      <div
        ref={panelRef}
        data-pill-panel={name}
        data-state={closing ? "closing" : "open"}
        data-pill-interactive={markerValue(interactiveWhile === "screen" || open)}
        data-pill-visual={markerValue(visualOnScreen)}
        role={role}
        aria-label={ariaLabel}
        aria-labelledby={ariaLabelledBy}
        aria-live={ariaLive}
        className={mergeClasses("skiv-panel no-drag", closing ? "pointer-events-none" : "pointer-events-auto", className)}
        style={style}
        onPointerEnter={closing ? undefined : pointer.onPointerEnter}
        onPointerLeave={closing ? undefined : pointer.onPointerLeave}
      >
        {children}
      </div>
    </div>
  );
}

export interface TooltipContent {
  label: string;
  sublabel?: string;
}

/** The capsule's one tooltip; it keeps its last text while fading out. */
export function PillTooltip({ content, shown, side }: { content: TooltipContent | null; shown: boolean; side: DockSide }) {
  const last = useRef<TooltipContent | null>(null);
  if (content) last.current = content;
  const text = content ?? last.current;
  if (!text) return null;
  return (
    <div style={besideCapsule(side, 8)} className="pointer-events-none">
      <div
        id="skiv-pill-tooltip"
        role="tooltip"
        data-state={shown ? "shown" : "hidden"}
        data-pill-visual={markerValue(shown)}
        className="skiv-pill-tooltip w-max max-w-[280px] rounded-lg bg-neutral-900 px-2.5 py-1.5 text-xs text-white shadow-lg"
      >
        <span>{text.label}</span>
        {text.sublabel && <span className="ml-2 font-mono text-[11px] text-neutral-300">{text.sublabel}</span>}
      </div>
    </div>
  );
}

// ---- languages flyout ----

export interface LanguagesFlyoutProps extends PanelPointer {
  open: boolean;
  side: DockSide;
  panelRef: Ref<HTMLDivElement>;
  texts: Messages;
  languages: readonly string[];
  autoDetect: boolean;
  activeLanguage: string;
  saving: boolean;
  error: string;
  onChoose: (code: string) => void;
  onAddMore: () => void;
  onEscape: () => void;
}

export function LanguagesFlyout(props: LanguagesFlyoutProps) {
  const { open, texts, languages, autoDetect, activeLanguage, saving, error } = props;
  const firstButton = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    if (open) firstButton.current?.focus();
  }, [open]);
  const row = "flex w-full items-center justify-between rounded-lg px-2.5 py-1.5 text-left text-sm text-neutral-800 hover:bg-neutral-100 disabled:opacity-50";
  return (
    <PillPanel
      open={open}
      side={props.side}
      name="languages"
      panelRef={props.panelRef}
      interactiveWhile="open"
      visualOnScreen
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
      role="dialog"
      ariaLabel={texts.ui_dictationlanguagesdialog_dictation_languages}
      className="w-[260px] max-w-[calc(100vw-24px)] rounded-2xl border border-neutral-200 bg-white p-2 shadow-xl"
    >
      <div
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          event.stopPropagation();
          props.onEscape();
        }}
      >
        <p className="px-2.5 pb-1 pt-1 text-[11px] font-semibold tracking-wide text-neutral-500">{texts.ui_floatingpill_dictation_language}</p>
        <button ref={firstButton} type="button" className={row} disabled={saving} onClick={() => props.onChoose("auto")}>
          <span>{texts.ui_dictationlanguagesdialog_auto_detect}</span>
          {autoDetect && <Check size={14} aria-hidden="true" />}
        </button>
        <div className="max-h-[192px] overflow-y-auto" role="list">
          {languages.map((code) => (
            <div role="listitem" key={code}>
              <button type="button" className={row} disabled={saving} aria-pressed={!autoDetect && code === activeLanguage} onClick={() => props.onChoose(code)}>
                <span>{languageName(code)}</span>
                {!autoDetect && code === activeLanguage && <Check size={14} aria-hidden="true" />}
              </button>
            </div>
          ))}
        </div>
        <button type="button" className={mergeClasses(row, "mt-1 border-t border-neutral-100 text-neutral-600")} onClick={props.onAddMore}>
          {texts.ui_floatingpill_add_more}
        </button>
        {error && (
          <p role="alert" className="px-2.5 pt-1 text-xs text-red-600">
            {error}
          </p>
        )}
      </div>
    </PillPanel>
  );
}

// ---- history flyout ----

/** A tooltip of a history button, drawn to its left: above it the scrolling list would clip it. */
function RowButton({ label, tooltip, onClick, children }: { label: string; tooltip: string; onClick: () => void; children: ReactNode }) {
  const [shown, setShown] = useState(false);
  return (
    <span className="relative inline-flex">
      <button
        type="button"
        aria-label={label}
        className="flex h-7 w-7 items-center justify-center rounded-full text-neutral-500 hover:bg-neutral-100 hover:text-neutral-900"
        onClick={onClick}
        onPointerEnter={() => setShown(true)}
        onPointerLeave={() => setShown(false)}
        onFocus={() => setShown(true)}
        onBlur={() => setShown(false)}
      >
        {children}
      </button>
      {shown && (
        <span
          role="tooltip"
          data-pill-visual="true"
          className="pointer-events-none absolute right-[calc(100%+4px)] top-1/2 z-10 w-max max-w-[200px] -translate-y-1/2 rounded-md bg-neutral-900 px-2 py-1 text-[11px] text-white"
        >
          {tooltip}
        </span>
      )}
    </span>
  );
}

function clockTime(timestamp: number): string {
  const date = new Date(timestamp);
  if (Number.isNaN(date.getTime())) return "--:--";
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

export const historyFlyoutLimit = 15;

export interface HistoryFlyoutProps extends PanelPointer {
  open: boolean;
  side: DockSide;
  panelRef: Ref<HTMLDivElement>;
  texts: Messages;
  history: readonly HistoryItem[];
  actionError: string;
  playingId: string | null;
  copiedId: string | null;
  confirmOpen: boolean;
  preset: string;
  onClose: () => void;
  onAskClear: () => void;
  onCancelClear: () => void;
  onConfirmClear: () => void;
  onPlay: (item: HistoryItem) => void;
  onCopy: (item: HistoryItem) => void;
  onDelete: (item: HistoryItem) => void;
  onDock: (preset: string) => void;
}

export function HistoryFlyout(props: HistoryFlyoutProps) {
  const { texts, history, playingId, copiedId } = props;
  const count = history.length;
  const values = texts.floatingPill_positionValues as unknown as readonly string[];
  const labels = texts.floatingPill_positionLabels as unknown as readonly string[];
  return (
    <PillPanel
      open={props.open}
      side={props.side}
      name="history"
      panelRef={props.panelRef}
      interactiveWhile="screen"
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
      role="dialog"
      ariaLabel={texts.ui_floatingpill_history}
      className="relative flex max-h-[350px] w-[340px] flex-col rounded-2xl border border-neutral-200 bg-white shadow-xl"
    >
      <div className="flex items-center justify-between border-b border-neutral-100 px-3 py-2">
        <p className="flex items-center gap-1.5 text-sm font-semibold text-neutral-900">
          <History size={14} aria-hidden="true" />
          <span>{`${texts.ui_floatingpill_history} (${count})`}</span>
        </p>
        <div className="flex items-center gap-0.5">
          {count > 0 && (
            <RowButton label={texts.ui_floatingpill_clear_all_history} tooltip={texts.ui_floatingpill_clear_all_history} onClick={props.onAskClear}>
              <Trash2 size={14} aria-hidden="true" />
            </RowButton>
          )}
          <RowButton label={texts.ui_floatingpill_close_history} tooltip={texts.ui_authmodal_close} onClick={props.onClose}>
            <X size={14} aria-hidden="true" />
          </RowButton>
        </div>
      </div>
      {props.actionError && (
        <p role="alert" className="px-3 pt-2 text-xs text-red-600">
          {props.actionError}
        </p>
      )}
      <div className="max-h-[260px] overflow-y-auto px-1.5 py-1.5">
        {count === 0 ? (
          <p className="px-2 py-6 text-center text-sm text-neutral-500">{texts.ui_floatingpill_no_dictations_yet}</p>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {history.slice(0, historyFlyoutLimit).map((item) => {
              const playing = playingId === item.id;
              const playLabel = playing ? texts.ui_dictationfeedview_stop_playback : item.hasAudio ? texts.ui_floatingpill_play_recording : texts.ui_dictationfeedview_read_text_aloud;
              const copied = copiedId === item.id;
              return (
                <li key={item.id} data-history-id={item.id} className="rounded-xl px-2 py-1.5 hover:bg-neutral-50">
                  <div className="flex items-center justify-between gap-2">
                    <span className="text-[11px] text-neutral-500">
                      {clockTime(item.timestamp)} · {`${item.wordCount} ${texts.scratchpad_words}`}
                    </span>
                    <span className="flex items-center">
                      <RowButton label={playLabel} tooltip={playLabel} onClick={() => props.onPlay(item)}>
                        {playing ? <Square size={13} aria-hidden="true" /> : <Play size={13} aria-hidden="true" />}
                      </RowButton>
                      <RowButton label={texts.ui_floatingpill_copy_text} tooltip={copied ? texts.ui_floatingpill_copied : texts.ui_floatingpill_copy_text} onClick={() => props.onCopy(item)}>
                        {copied ? <Check size={13} aria-hidden="true" data-copied="true" /> : <Copy size={13} aria-hidden="true" />}
                      </RowButton>
                      <RowButton label={texts.ui_floatingpill_delete_item} tooltip={texts.ui_floatingpill_delete_item} onClick={() => props.onDelete(item)}>
                        <Trash2 size={13} aria-hidden="true" />
                      </RowButton>
                    </span>
                  </div>
                  <p className="line-clamp-2 text-sm text-neutral-800">{item.cleanText}</p>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <div className="flex items-center justify-between border-t border-neutral-100 px-3 py-2">
        <span className="text-xs text-neutral-500">{texts.ui_floatingpill_position}</span>
        <span className="flex gap-1">
          {dockPresets.map((preset, index) => (
            <button
              key={preset}
              type="button"
              aria-label={`${texts.ui_floatingpill_dock}${values[index]}`}
              aria-pressed={props.preset === preset}
              className={mergeClasses(
                "rounded-md px-2 py-0.5 text-xs",
                props.preset === preset ? "bg-neutral-900 text-white" : "text-neutral-600 hover:bg-neutral-100",
              )}
              onClick={() => props.onDock(preset)}
            >
              {labels[index]}
            </button>
          ))}
        </span>
      </div>
      {props.confirmOpen && (
        <div role="alertdialog" aria-label={texts.ui_floatingpill_clear_history} className="absolute inset-0 flex flex-col items-center justify-center gap-3 rounded-2xl bg-white p-5 text-center">
          <p className="text-sm font-semibold text-neutral-900">{texts.ui_floatingpill_clear_history}</p>
          <p className="text-xs text-neutral-600">{formatMessage(count === 1 ? texts.historyClearSingular : texts.historyClearPlural, { count })}</p>
          <div className="flex gap-2">
            <button type="button" className="rounded-lg border border-neutral-200 px-3 py-1.5 text-sm" onClick={props.onCancelClear}>
              {texts.dict_modal_cancel}
            </button>
            <button type="button" className="rounded-lg bg-red-600 px-3 py-1.5 text-sm text-white hover:bg-red-700" onClick={props.onConfirmClear}>
              {texts.ui_floatingpill_clear_history_2}
            </button>
          </div>
        </div>
      )}
    </PillPanel>
  );
}

// ---- error flyout ----

export interface ErrorFlyoutProps extends PanelPointer {
  open: boolean;
  side: DockSide;
  panelRef: Ref<HTMLDivElement>;
  texts: Messages;
  message: string;
  recoveryPending: boolean;
  secondsLeft: number;
  notice: ReactNode;
  onDismiss: () => void;
  onRetry: () => void;
}

export function ErrorFlyout(props: ErrorFlyoutProps) {
  const { texts, recoveryPending, secondsLeft } = props;
  // Named by the failure itself, which is what the flyout has to say.
  const messageId = useId();
  return (
    <PillPanel
      open={props.open}
      side={props.side}
      name="error"
      panelRef={props.panelRef}
      interactiveWhile="screen"
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
      role="alertdialog"
      ariaLabelledBy={messageId}
      className="relative max-h-[380px] w-[320px] overflow-hidden rounded-2xl bg-neutral-900 p-3 text-white shadow-xl"
    >
      <div className="flex items-start gap-2">
        <AlertCircle size={16} className="mt-0.5 shrink-0 text-red-400" aria-hidden="true" />
        <p id={messageId} className="max-h-[220px] overflow-y-auto text-sm leading-snug" data-error-text="true">
          {props.message}
        </p>
      </div>
      {props.notice}
      <div className="mt-3 flex justify-end gap-2">
        <button type="button" className="rounded-lg px-2.5 py-1 text-xs text-neutral-300 hover:bg-white/10" onClick={props.onDismiss}>
          {recoveryPending ? texts.ui_floatingpill_dismiss : `${texts.ui_floatingpill_dismiss} (${secondsLeft}s)`}
        </button>
        {!recoveryPending && (
          <button type="button" className="rounded-lg bg-white px-2.5 py-1 text-xs font-medium text-neutral-900 hover:bg-neutral-200" onClick={props.onRetry}>
            {texts.ui_floatingpill_retry}
          </button>
        )}
      </div>
      {!recoveryPending && (
        <div
          data-countdown-bar="true"
          className="absolute bottom-0 left-0 h-[3px] bg-red-400 transition-[width] duration-1000 ease-linear"
          style={{ width: `${(Math.max(0, secondsLeft) / 5) * 100}%` }}
        />
      )}
    </PillPanel>
  );
}

// ---- undo popover ----

export interface UndoPopoverProps extends PanelPointer {
  open: boolean;
  side: DockSide;
  panelRef: Ref<HTMLDivElement>;
  texts: Messages;
  cancelUndoUntil: number;
  onUndo: () => void;
}

export function UndoPopover(props: UndoPopoverProps) {
  const { texts, cancelUndoUntil } = props;
  // Restarted whenever the deadline changes.
  const [duration, setDuration] = useState(() => Math.max(0, cancelUndoUntil - Date.now()));
  useEffect(() => setDuration(Math.max(0, cancelUndoUntil - Date.now())), [cancelUndoUntil]);
  return (
    <PillPanel
      open={props.open}
      side={props.side}
      name="undo"
      panelRef={props.panelRef}
      interactiveWhile="open"
      visualOnScreen
      onPointerEnter={props.onPointerEnter}
      onPointerLeave={props.onPointerLeave}
      role="status"
      ariaLive="polite"
      className="relative flex w-max items-center gap-2 overflow-hidden rounded-full bg-neutral-900 py-1.5 pl-3 pr-1.5 text-white shadow-lg"
    >
      <X size={14} aria-hidden="true" className="text-neutral-400" />
      <span className="whitespace-nowrap text-xs">{texts.ui_floatingpill_dictation_cancelled}</span>
      <button type="button" className="flex items-center gap-1 rounded-full bg-white/15 px-2 py-0.5 text-xs font-medium hover:bg-white/25" onClick={props.onUndo}>
        <Undo2 size={12} aria-hidden="true" />
        {texts.ui_floatingpill_undo}
      </button>
      <span
        key={`${cancelUndoUntil}`}
        data-undo-bar="true"
        className="skiv-undo-bar absolute bottom-0 left-0 h-[2px] bg-white/60"
        style={{ animationDuration: `${duration}ms` }}
      />
    </PillPanel>
  );
}

// ---- dock-drag overlay ----
// Every part is opaque, and the window's shape keeps to the parts: the engine's image keeps
// whatever a clear pixel once showed, and without a compositing manager a clear pixel is black.

export function DockOverlay({ activeZone, preview, atTarget, viewport }: { activeZone: string | null; preview: { x: number; y: number }; atTarget: boolean; viewport: Viewport }) {
  const side = activeZone === "left-center" || activeZone === "right-center";
  const previewSize = side ? { width: 30, height: 54 } : { width: 54, height: 30 };
  const previewShown = preview.x >= 0 && preview.y >= 0;
  return (
    <div data-dock-overlay="true" className="pointer-events-none fixed inset-0">
      {dockPresets.map((zone) => {
        const box = dockTargetBox(zone, viewport)!;
        return (
          <div
            key={zone}
            data-dock-target={zone}
            data-active={activeZone === zone ? "true" : undefined}
            className={mergeClasses(
              "absolute rounded-2xl border-2 border-dashed",
              activeZone === zone ? "border-white bg-neutral-500" : "border-neutral-400 bg-neutral-800",
            )}
            style={{ left: box.left, top: box.top, width: box.right - box.left, height: box.bottom - box.top }}
          />
        );
      })}
      {previewShown && (
        <div
          data-dock-preview="true"
          className="absolute rounded-full bg-neutral-900"
          style={{
            left: preview.x - previewSize.width / 2,
            top: preview.y - previewSize.height / 2,
            width: previewSize.width,
            height: previewSize.height,
            opacity: atTarget ? 0 : 1,
          }}
        />
      )}
    </div>
  );
}
