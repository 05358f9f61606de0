// The recording window's whole content: a capsule docked at a screen edge showing the dictation
// state, its panels, and the page's half of the window-region, click-through and dock-drag
// contract with the shell.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { audioCache } from "../core/audio-storage";
import type { HistoryItem } from "../core/history";
import { listen } from "../core/ipc";
import { normalizeLanguageSettings } from "../core/languages";
import { messagesForFlag } from "../core/messages";
import { NativeBridge, isInsideShell, type Unsubscribe } from "../core/native-bridge";
import type { RecordingActions, RecordingStatus } from "../core/recording-state";
import type { Settings } from "../core/settings";
import { formatShortcut } from "../core/shortcut";
import { mergeClasses } from "../core/ui/merge-classes";
import { CapsuleControls, recordLabel, statusAnnouncement } from "./pill-capsule";
import {
  afterLayout,
  capsuleEdgeGapPx,
  collectPaintedRects,
  collectPillRegions,
  currentViewport,
  dockPollMs,
  dockSide,
  dragDistance,
  dragThresholdPx,
  isAtDockTarget,
  isVerticalPreset,
  leaveGraceMs,
  pointerInsideCapsule,
  pointerInsideFlyout,
  readDockPreset,
  storeDockPreset,
  type Point,
} from "./pill-geometry";
import { currentLanguage, nextLanguage, withLanguageChoice } from "./pill-language";
import { DockOverlay, ErrorFlyout, HistoryFlyout, LanguagesFlyout, PillTooltip, UndoPopover, type DockSide, type TooltipContent } from "./pill-panels";
import { prefersReducedMotion } from "./pill-presence";
import { ApiError, fetchCloudAudio } from "./dictation-service-client";
import { RecoveryNotice } from "./recovery-notice";
import "./pill-window.css";

export interface PillWindowProps extends RecordingActions {
  status: RecordingStatus;
  /** The level shown; without it the level meter follows the page's recording state itself. */
  volume?: number;
  durationSec?: number;
  lastCleanText?: string;
  errorMessage: string;
  retryUntil: number;
  retryAt: number;
  cancelUndoUntil: number;
  settings: Settings;
  history: readonly HistoryItem[];
  onSaveSettings: (settings: Settings) => Promise<void>;
  onClearHistory: () => Promise<unknown>;
  onDeleteHistoryItem: (id: string) => Promise<unknown>;
  onOpenDashboard: () => void;
  onOpenScratchpad: () => void;
  onOpenLanguages: () => void | Promise<void>;
}

export type FlyoutName = "languages" | "history" | "error";

export interface DockDragPayload {
  x: number;
  y: number;
  preset: string;
  finished: boolean;
  reveal: boolean;
}

export const pillEvents = {
  dismiss: "zelvon://pill-dismiss",
  shown: "zelvon://pill-shown",
  monitorChanged: "zelvon://pill-monitor-changed",
  dockDrag: "zelvon://dock-drag",
} as const;

export const dragFailedMessage = "Drag failed. Please try again.";
const openSettingsFailed = "Could not open settings.";
const errorCountdownStart = 5;
const copiedTickMs = 1500;
const initialControlsSize = { width: 130, height: 28 };

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "";
}

function asDockDrag(payload: unknown): DockDragPayload | null {
  if (!payload || typeof payload !== "object") return null;
  const value = payload as Partial<DockDragPayload>;
  if (typeof value.x !== "number" || typeof value.y !== "number" || typeof value.preset !== "string") return null;
  return { x: value.x, y: value.y, preset: value.preset, finished: value.finished === true, reveal: value.reveal === true };
}

function capsulePlacement(side: DockSide): CSSProperties {
  if (side === "left") return { position: "absolute", left: capsuleEdgeGapPx, top: "50%", transform: "translateY(-50%)" };
  if (side === "right") return { position: "absolute", right: capsuleEdgeGapPx, top: "50%", transform: "translateY(-50%)" };
  return { position: "absolute", bottom: capsuleEdgeGapPx, left: "50%", transform: "translateX(-50%)" };
}

export function PillWindow(props: PillWindowProps) {
  const { status, volume, errorMessage, retryUntil, retryAt, cancelUndoUntil, settings, history } = props;
  const english = settings.appLanguage === "en";
  const texts = messagesForFlag(english);

  const [flyout, setFlyoutState] = useState<FlyoutName | null>(null);
  const [hovered, setHovered] = useState(false);
  const [tooltip, setTooltip] = useState<TooltipContent | null>(null);
  const [actionError, setActionError] = useState("");
  const [languageError, setLanguageError] = useState("");
  const [languageSaving, setLanguageSaving] = useState(false);
  const [playingId, setPlayingId] = useState<string | null>(null);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [confirmClear, setConfirmClearState] = useState(false);
  const [countdown, setCountdown] = useState(errorCountdownStart);
  const [countdownPaused, setCountdownPaused] = useState(false);
  const [controlsSize, setControlsSize] = useState(initialControlsSize);
  const [preset, setPresetState] = useState(() => readDockPreset());
  const [overlay, setOverlay] = useState(false);
  const [activeZone, setActiveZone] = useState<string | null>(null);
  const [preview, setPreview] = useState({ x: -1, y: -1 });
  const [atTarget, setAtTarget] = useState(false);
  const [monitorChanges, setMonitorChanges] = useState(0);
  const [languageHover, setLanguageHover] = useState(false);
  const [languageFocus, setLanguageFocus] = useState(false);

  // Handlers registered once read the current values through these.
  const propsRef = useRef(props);
  propsRef.current = props;
  const flyoutRef = useRef<FlyoutName | null>(null);
  const presetRef = useRef(preset);
  const confirmRef = useRef(false);
  const savingRef = useRef(false);
  const draggingRef = useRef(false);
  const dragStartedRef = useRef(false);
  const armedRef = useRef<Point | null>(null);
  const pointerRef = useRef<Point | null>(null);
  // What moved the focus last: a key press or a press of the pointer.
  const lastInputRef = useRef<"keyboard" | "pointer">("pointer");
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reportFrame = useRef(0);
  const revealCancel = useRef<(() => void) | null>(null);
  const overlayShown = useRef(false);
  overlayShown.current = overlay;
  const paintedSent = useRef("null");
  // The overlay is laid out for the window's size: a resize lays it out again.
  const [, setOverlayLayouts] = useState(0);
  const languageActiveRef = useRef(false);

  const capsuleEl = useRef<HTMLDivElement | null>(null);
  const controlsEl = useRef<HTMLDivElement | null>(null);
  const chevronEl = useRef<HTMLButtonElement | null>(null);
  const undoEl = useRef<HTMLDivElement | null>(null);
  const panelEls = useRef<Record<FlyoutName, HTMLDivElement | null>>({ languages: null, history: null, error: null });

  const capturing = status === "recording" || status === "requesting_permission";
  const processing = status === "processing";
  const surface = capturing ? "capture" : processing ? "processing" : "ready";
  const expanded = hovered || flyout !== null || capturing || processing;
  const undoVisible = cancelUndoUntil > 0 && status === "idle";
  const vertical = isVerticalPreset(preset);
  const side = dockSide(preset);
  const languages = normalizeLanguageSettings(settings);
  const language = currentLanguage(settings);
  const languageActive = languageHover || languageFocus || flyout === "languages";
  languageActiveRef.current = languageActive;
  const tooltipShown = tooltip !== null && flyout === null && !overlay && expanded;

  // ---- flyouts ----
  const setFlyout = (name: FlyoutName | null) => {
    flyoutRef.current = name;
    setFlyoutState(name);
  };
  const setConfirmClear = (open: boolean) => {
    confirmRef.current = open;
    setConfirmClearState(open);
  };
  const clearLeave = () => {
    if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
    leaveTimer.current = null;
  };
  const openFlyout = (name: FlyoutName) => {
    if (draggingRef.current) return;
    clearLeave();
    setFlyout(name);
    setTooltip(null);
    setLanguageError("");
    if (name === "error") {
      setCountdown(errorCountdownStart);
      setCountdownPaused(false);
    }
    void NativeBridge.openPillFlyout();
  };
  const closeFlyout = () => {
    setFlyout(null);
    setTooltip(null);
    setCountdown(errorCountdownStart);
    setCountdownPaused(false);
    setConfirmClear(false);
    void NativeBridge.closePillFlyout();
  };
  const dismiss = () => {
    closeFlyout();
    setActionError("");
    setHovered(false);
    if (propsRef.current.status === "error") propsRef.current.onCancelRecord();
  };

  // ---- pointer, hover and click-through ----
  const box = (element: Element | null) => element?.getBoundingClientRect() ?? null;
  const openPanel = () => (flyoutRef.current ? panelEls.current[flyoutRef.current] : null);
  const insideCapsule = () =>
    pointerInsideCapsule(pointerRef.current, {
      capsule: box(capsuleEl.current),
      undo: box(undoEl.current),
      chevron: box(chevronEl.current),
      languageWidgetActive: languageActiveRef.current,
    });
  const insideFlyout = () => pointerInsideFlyout(pointerRef.current, box(openPanel()));
  // Only focus the keyboard put there holds a panel open: a click focuses the button it hits too,
  // and that focus would keep the panel over other windows until Escape.
  const focusInOpenFlyout = () => {
    const panel = openPanel();
    return lastInputRef.current === "keyboard" && !!panel && panel.contains(document.activeElement);
  };
  const scheduleLeave = () => {
    clearLeave();
    leaveTimer.current = setTimeout(() => {
      leaveTimer.current = null;
      if (insideCapsule() || insideFlyout() || draggingRef.current || focusInOpenFlyout()) return;
      closeFlyout();
      setHovered(false);
      setTooltip(null);
      void NativeBridge.setCursorPassthrough(true);
    }, leaveGraceMs);
  };
  const record = (event: { clientX: number; clientY: number }) => {
    pointerRef.current = { x: event.clientX, y: event.clientY };
  };

  const onCapsuleEnter = (event: React.PointerEvent) => {
    record(event);
    clearLeave();
    setHovered(true);
    const current = propsRef.current;
    if (current.status === "error" && current.errorMessage && flyoutRef.current === null) openFlyout("error");
    void NativeBridge.setCursorPassthrough(false);
  };
  const onCapsuleLeave = (event: React.PointerEvent) => {
    record(event);
    scheduleLeave();
  };
  const onCapsulePointerDown = (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest("button, .no-drag")) return;
    armedRef.current = { x: event.screenX, y: event.screenY };
  };
  const panelPointer = (name: FlyoutName | "undo") => ({
    onPointerEnter: (event: React.PointerEvent) => {
      record(event);
      clearLeave();
      if (name === "error") setCountdownPaused(true);
    },
    onPointerLeave: (event: React.PointerEvent) => {
      record(event);
      if (name === "error") setCountdownPaused(false);
      if (name === "history" && confirmRef.current) return;
      scheduleLeave();
    },
  });

  // ---- region reports ----
  // Where nothing composites the window, and over the dock-drag overlay, whose picture moves,
  // the shell is told what is painted, and the window shows only that.
  const reportPainted = () => {
    if (!NativeBridge.canShapeToPaint()) return;
    const keep = overlayShown.current || document.documentElement.dataset.composited === "false";
    const rects = keep ? collectPaintedRects(document.body) : null;
    const text = JSON.stringify(rects);
    if (text === paintedSent.current) return;
    paintedSent.current = text;
    void NativeBridge.setPaintedShape(rects);
  };
  const reportRegions = () => {
    reportPainted();
    if (draggingRef.current) return;
    const found = collectPillRegions(document.body, currentViewport());
    if (found) void NativeBridge.setPillInteractionRegions(found.regions, found.visualRegions);
  };
  const scheduleReport = () => {
    if (reportFrame.current) cancelAnimationFrame(reportFrame.current);
    reportFrame.current = requestAnimationFrame(() => {
      reportFrame.current = 0;
      reportRegions();
    });
  };

  // ---- dock drag ----
  const setPreset = (next: string) => {
    presetRef.current = next;
    setPresetState(next);
    storeDockPreset(next);
  };
  const cancelReveal = () => {
    revealCancel.current?.();
    revealCancel.current = null;
  };
  const scheduleReveal = () => {
    cancelReveal();
    revealCancel.current = afterLayout(() => {
      revealCancel.current = null;
      void NativeBridge.revealDockDragOverlay();
    });
  };
  const endDrag = (next: string) => {
    draggingRef.current = false;
    dragStartedRef.current = false;
    armedRef.current = null;
    cancelReveal();
    setPreset(next || presetRef.current);
    setOverlay(false);
    setHovered(false);
  };
  const startDrag = () => {
    draggingRef.current = true;
    dragStartedRef.current = false;
    clearLeave();
    closeFlyout();
    setTooltip(null);
    setActiveZone(null);
    setPreview({ x: -1, y: -1 });
    setAtTarget(false);
    setOverlay(true);
    NativeBridge.startDockDrag().then(
      () => {
        if (draggingRef.current) dragStartedRef.current = true;
      },
      (error) => {
        console.warn("[Pill] Dock drag could not start:", error);
        draggingRef.current = false;
        setOverlay(false);
        setActionError(dragFailedMessage);
        ops.current.openFlyout("error");
      },
    );
  };
  const onDockDrag = (payload: unknown) => {
    const event = asDockDrag(payload);
    if (!event) return;
    setPreview({ x: event.x, y: event.y });
    setActiveZone(event.preset);
    setAtTarget(isAtDockTarget(event.preset, event.x, event.y, currentViewport()));
    if (event.finished) endDrag(event.preset);
    else if (event.reveal && revealCancel.current === null && draggingRef.current) scheduleReveal();
  };
  const dockAtPreset = async (next: string) => {
    closeFlyout();
    setHovered(false);
    await NativeBridge.dockPillPosition(next);
    setPreset(next);
  };
  const onMonitorChanged = () => {
    clearLeave();
    closeFlyout();
    setHovered(false);
    setMonitorChanges((count) => count + 1);
  };

  const onWindowPointerMove = (event: PointerEvent) => {
    record(event);
    if (draggingRef.current) return;
    const inside = insideCapsule() || insideFlyout();
    if (inside) clearLeave();
    // The clear-history question stays until it is answered, wherever the pointer goes.
    else if (!(flyoutRef.current === "history" && confirmRef.current)) scheduleLeave();
    void NativeBridge.setCursorPassthrough(!inside);
    const armed = armedRef.current;
    if (armed && dragDistance(armed, { x: event.screenX, y: event.screenY }) >= dragThresholdPx) startDrag();
  };
  const onWindowKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.repeat || event.defaultPrevented) return;
    dismiss();
  };

  const ops = useRef({ openFlyout, closeFlyout, dismiss, reportRegions, reportPainted, scheduleReport, scheduleReveal, onDockDrag, onMonitorChanged, onWindowPointerMove, onWindowKeyDown, endDrag });
  ops.current = { openFlyout, closeFlyout, dismiss, reportRegions, reportPainted, scheduleReport, scheduleReveal, onDockDrag, onMonitorChanged, onWindowPointerMove, onWindowKeyDown, endDrag };

  // ---- start-up, subscriptions and window listeners ----
  useEffect(() => {
    let active = true;
    const subscriptions: Unsubscribe[] = [];
    let shownLayout: (() => void) | null = null;
    if (isInsideShell()) {
      subscriptions.push(listen(pillEvents.dismiss, () => ops.current.dismiss()));
      subscriptions.push(
        listen(pillEvents.shown, () => {
          shownLayout?.();
          shownLayout = afterLayout(() => ops.current.reportRegions());
        }),
      );
      subscriptions.push(listen(pillEvents.monitorChanged, () => ops.current.onMonitorChanged()));
      subscriptions.push(listen(pillEvents.dockDrag, (payload) => ops.current.onDockDrag(payload)));
    }
    void (async () => {
      await NativeBridge.dockPillPosition(presetRef.current);
      if (!active) return;
      ops.current.reportRegions();
      await NativeBridge.setCursorPassthrough(true);
    })();

    const onMove = (event: PointerEvent) => ops.current.onWindowPointerMove(event);
    const disarm = () => {
      armedRef.current = null;
    };
    const onKey = (event: KeyboardEvent) => ops.current.onWindowKeyDown(event);
    const byKeyboard = () => {
      lastInputRef.current = "keyboard";
    };
    const byPointer = () => {
      lastInputRef.current = "pointer";
    };
    window.addEventListener("keydown", byKeyboard, true);
    window.addEventListener("pointerdown", byPointer, true);
    window.addEventListener("pointermove", onMove, true);
    window.addEventListener("pointerup", disarm);
    window.addEventListener("pointercancel", disarm);
    window.addEventListener("blur", disarm);
    window.addEventListener("keydown", onKey);
    // The shell says on the root whether a compositing manager runs; the shape follows.
    const composited = new MutationObserver(() => ops.current.scheduleReport());
    composited.observe(document.documentElement, { attributes: true, attributeFilter: ["data-composited"] });
    return () => {
      active = false;
      composited.disconnect();
      if (paintedSent.current !== "null") void NativeBridge.setPaintedShape(null);
      for (const unsubscribe of subscriptions) unsubscribe();
      shownLayout?.();
      window.removeEventListener("keydown", byKeyboard, true);
      window.removeEventListener("pointerdown", byPointer, true);
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", disarm);
      window.removeEventListener("pointercancel", disarm);
      window.removeEventListener("blur", disarm);
      window.removeEventListener("keydown", onKey);
      if (leaveTimer.current !== null) clearTimeout(leaveTimer.current);
      if (copyTimer.current !== null) clearTimeout(copyTimer.current);
      if (reportFrame.current) cancelAnimationFrame(reportFrame.current);
      revealCancel.current?.();
      draggingRef.current = false;
      audioCache.stopCurrentAudio();
    };
  }, []);

  // The shell's Escape handling and fallback hover shapes follow the expanded state.
  useEffect(() => {
    void NativeBridge.setPillExpanded(expanded);
  }, [expanded]);

  // Every change that can move or resize a marked element observes anew and reports once.
  useEffect(() => {
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(() => ops.current.scheduleReport()) : null;
    for (const element of [capsuleEl.current, undoEl.current, flyout ? panelEls.current[flyout] : null]) if (element) resize?.observe(element);
    const mutations = new MutationObserver((records) => {
      if (records.some((entry) => entry.addedNodes.length > 0 || entry.removedNodes.length > 0)) ops.current.scheduleReport();
    });
    mutations.observe(document.body, { childList: true, subtree: true });
    const onResize = () => ops.current.scheduleReport();
    window.addEventListener("resize", onResize);
    // A panel opens scaled down; its box is final only once the animation has ended.
    document.addEventListener("animationend", onResize);
    ops.current.scheduleReport();
    return () => {
      resize?.disconnect();
      mutations.disconnect();
      window.removeEventListener("resize", onResize);
      document.removeEventListener("animationend", onResize);
    };
  }, [expanded, flyout, preset, overlay, tooltip, errorMessage, actionError, monitorChanges, undoVisible]);

  // The controls' measured size gives the expanded capsule its box.
  useLayoutEffect(() => {
    const element = controlsEl.current;
    if (!element) return;
    const measure = () => {
      const width = element.offsetWidth;
      const height = element.offsetHeight;
      if (width > 0 && height > 0) setControlsSize((size) => (size.width === width && size.height === height ? size : { width, height }));
    };
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [overlay]);

  // The overlay's picture changes with every event of the drag: its shape goes with each frame.
  useLayoutEffect(() => {
    if (overlay) ops.current.reportPainted();
  });

  // The overlay: revealed after layout, again after each resize, polled while shown.
  useEffect(() => {
    if (!overlay) return;
    ops.current.scheduleReveal();
    const onResize = () => {
      setOverlayLayouts((count) => count + 1);
      ops.current.scheduleReveal();
    };
    window.addEventListener("resize", onResize);
    const poll = setInterval(() => {
      NativeBridge.getPillDockState().then(
        ([running, answered]) => {
          // An answer from before the shell took the drag says nothing about its end.
          if (!running && draggingRef.current && dragStartedRef.current) ops.current.endDrag(answered);
        },
        () => {},
      );
    }, dockPollMs);
    return () => {
      window.removeEventListener("resize", onResize);
      clearInterval(poll);
    };
  }, [overlay]);

  // The error flyout follows the error state.
  useEffect(() => {
    if (status === "error" && errorMessage) ops.current.openFlyout("error");
    else if (flyoutRef.current === "error") ops.current.closeFlyout();
  }, [status, errorMessage]);

  // A recording that starts, or the undo strip appearing, closes every panel.
  useEffect(() => {
    if (!capturing && !undoVisible) return;
    if (flyoutRef.current !== null) ops.current.closeFlyout();
    setTooltip(null);
  }, [capturing, undoVisible]);

  // Error countdown: one second per tick while the error flyout is open, unpaused, without recovery.
  useEffect(() => {
    if (flyout !== "error" || countdownPaused || retryUntil !== 0) return;
    const timer = setTimeout(() => {
      if (countdown <= 1) {
        ops.current.dismiss();
        setCountdown(0);
      } else setCountdown(countdown - 1);
    }, 1000);
    return () => clearTimeout(timer);
  }, [flyout, countdownPaused, retryUntil, countdown]);

  // A surface change while expanded fades the controls in again.
  const lastSurface = useRef(surface);
  useEffect(() => {
    const changed = lastSurface.current !== surface;
    lastSurface.current = surface;
    const element = controlsEl.current;
    if (!changed || !expanded || !element || prefersReducedMotion() || typeof element.animate !== "function") return;
    element.animate([{ opacity: 0.25 }, { opacity: 1 }], { duration: 160, easing: "ease-out" });
  }, [surface, expanded]);

  // ---- actions ----
  const saveLanguage = async (code: string) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setLanguageSaving(true);
    setLanguageError("");
    try {
      await propsRef.current.onSaveSettings(withLanguageChoice(propsRef.current.settings, code));
    } catch (error) {
      if (flyoutRef.current !== "languages") openFlyout("languages");
      setLanguageError(errorText(error) || texts.ui_floatingpill_could_not_save_language);
    } finally {
      savingRef.current = false;
      setLanguageSaving(false);
    }
  };
  const addMoreLanguages = async () => {
    try {
      await propsRef.current.onOpenLanguages();
      closeFlyout();
    } catch (error) {
      setLanguageError(errorText(error) || openSettingsFailed);
    }
  };
  const play = async (item: HistoryItem) => {
    setActionError("");
    const detected = item.detectedLanguage === "jw" ? "jv" : item.detectedLanguage;
    const fetcher = item.audioStorage === "r2" ? () => fetchCloudAudio(propsRef.current.settings, item.id) : null;
    try {
      const result = await audioCache.togglePlayAudio(
        item.id,
        item.hasAudio ? null : item.cleanText,
        () => setPlayingId((current) => (current === item.id ? null : current)),
        detected || texts.numberLocale,
        fetcher,
      );
      setPlayingId(result.playingId);
    } catch (error) {
      console.warn("[Playback] Could not play audio:", error);
      setPlayingId(null);
      setActionError(error instanceof ApiError ? errorText(error) : texts.ui_dictationfeedview_could_not_play_audio);
    }
  };
  const copy = async (item: HistoryItem) => {
    setCopiedId(null);
    setActionError("");
    if (copyTimer.current !== null) clearTimeout(copyTimer.current);
    try {
      await NativeBridge.copyText(item.cleanText);
      setCopiedId(item.id);
      copyTimer.current = setTimeout(() => {
        copyTimer.current = null;
        setCopiedId(null);
      }, copiedTickMs);
    } catch {
      setActionError(texts.ui_floatingpill_could_not_copy_please_try_again);
    }
  };
  const remove = (item: HistoryItem) => {
    propsRef.current.onDeleteHistoryItem(item.id).catch((error: unknown) => setActionError(errorText(error)));
  };
  const clearAll = () => {
    setConfirmClear(false);
    propsRef.current.onClearHistory().catch((error: unknown) => setActionError(errorText(error)));
  };

  // ---- rendering ----
  const capsuleSize = expanded
    ? { width: controlsSize.width + 12, height: controlsSize.height + 12 }
    : vertical
      ? { width: 22, height: 48 }
      : { width: 48, height: 22 };
  const recordTooltip: TooltipContent = { label: "record", sublabel: formatShortcut(settings.hotkey) };
  const shownTooltip = tooltip?.label === "record" ? { ...tooltip, label: recordLabel(status, texts) } : tooltip;

  if (overlay) {
    return <DockOverlay activeZone={activeZone} preview={preview} atTarget={atTarget} viewport={currentViewport()} />;
  }

  const recoveryPending = retryUntil !== 0;
  return (
    <div className="pointer-events-none fixed inset-0" data-screen="PillWindow">
      <div style={{ ...capsulePlacement(side), width: capsuleSize.width, height: capsuleSize.height }}>
        <div
          ref={capsuleEl}
          data-pill-interactive="true"
          data-dock-preset={preset}
          data-vertical={vertical ? "true" : "false"}
          data-status={status}
          data-surface={surface === "ready" ? "compact" : "filled"}
          className={mergeClasses(
            "skiv-pill pointer-events-auto relative h-full w-full select-none",
            expanded && "skiv-pill--expanded",
            !capturing && "skiv-pill--segmented",
            surface !== "ready" && "rounded-full bg-neutral-900 shadow-lg",
          )}
          onPointerEnter={onCapsuleEnter}
          onPointerLeave={onCapsuleLeave}
          onPointerDown={onCapsulePointerDown}
        >
          <span role="status" className="sr-only">
            {statusAnnouncement(status, texts)}
          </span>
          {surface === "ready" && !expanded && (
            <span
              data-pill-bar="true"
              className={mergeClasses(
                "absolute left-1/2 top-1/2 -translate-x-1/2 -translate-y-1/2 rounded-full shadow",
                vertical ? "h-[42px] w-[12px]" : "h-[12px] w-[42px]",
                status === "error" ? "bg-red-500/80" : "bg-neutral-900/85",
              )}
            />
          )}
          <div
            ref={controlsEl}
            inert={!expanded}
            data-pill-visual={expanded ? "true" : undefined}
            data-pill-controls="true"
            className={mergeClasses(
              "skiv-pill-controls absolute left-1/2 top-1/2 flex -translate-x-1/2 -translate-y-1/2 items-center gap-1",
              vertical ? "flex-col" : "flex-row",
              expanded ? "opacity-100" : "pointer-events-none opacity-0",
            )}
            onFocus={(event) => {
              const label = (event.target as Element).getAttribute?.("aria-label");
              if (label) setTooltip({ label });
            }}
            onBlur={() => setTooltip(null)}
            onKeyDown={(event) => {
              if (event.key === "Escape") setTooltip(null);
            }}
          >
            <CapsuleControls
              status={status}
              volume={volume}
              vertical={vertical}
              side={side}
              texts={texts}
              historyOpen={flyout === "history"}
              scratchpadEnabled={settings.skivBarScratchpadEnabled !== false}
              recordTooltip={recordTooltip}
              language={{ current: language, saving: languageSaving, open: flyout === "languages", active: languageActive }}
              chevronRef={(element) => {
                chevronEl.current = element;
              }}
              chevronInteractive={expanded}
              onTooltip={setTooltip}
              onToggleHistory={() => (flyoutRef.current === "history" ? closeFlyout() : openFlyout("history"))}
              onOpenScratchpad={() => props.onOpenScratchpad()}
              onToggleRecord={() => props.onToggleRecord()}
              onOpenDashboard={() => props.onOpenDashboard()}
              onCancelRecord={() => props.onCancelRecord()}
              onFinishRecord={() => props.onFinishRecord()}
              onNextLanguage={() => void saveLanguage(nextLanguage(settings))}
              onToggleLanguages={() => (flyoutRef.current === "languages" ? closeFlyout() : openFlyout("languages"))}
              onLanguageHover={setLanguageHover}
              onLanguageFocus={setLanguageFocus}
            />
          </div>
        </div>

        <PillTooltip content={shownTooltip} shown={tooltipShown} side={side} />

        <UndoPopover
          open={undoVisible}
          side={side}
          panelRef={(element) => {
            undoEl.current = element;
          }}
          texts={texts}
          cancelUndoUntil={cancelUndoUntil}
          onUndo={() => props.onUndoCancel()}
          {...panelPointer("undo")}
        />

        <LanguagesFlyout
          open={flyout === "languages"}
          side={side}
          panelRef={(element) => {
            panelEls.current.languages = element;
          }}
          texts={texts}
          languages={languages.dictationLanguages}
          autoDetect={languages.dictationAutoDetect}
          activeLanguage={languages.dictationLanguage}
          saving={languageSaving}
          error={languageError}
          onChoose={(code) => void saveLanguage(code)}
          onAddMore={() => void addMoreLanguages()}
          onEscape={() => {
            closeFlyout();
            chevronEl.current?.focus();
          }}
          {...panelPointer("languages")}
        />

        <HistoryFlyout
          open={flyout === "history"}
          side={side}
          panelRef={(element) => {
            panelEls.current.history = element;
          }}
          texts={texts}
          history={history}
          actionError={actionError}
          playingId={playingId}
          copiedId={copiedId}
          confirmOpen={confirmClear}
          preset={preset}
          onClose={() => {
            setHovered(false);
            closeFlyout();
          }}
          onAskClear={() => setConfirmClear(true)}
          onCancelClear={() => setConfirmClear(false)}
          onConfirmClear={clearAll}
          onPlay={(item) => void play(item)}
          onCopy={(item) => void copy(item)}
          onDelete={remove}
          onDock={(next) => void dockAtPreset(next)}
          {...panelPointer("history")}
        />

        <ErrorFlyout
          open={flyout === "error"}
          side={side}
          panelRef={(element) => {
            panelEls.current.error = element;
          }}
          texts={texts}
          message={actionError || errorMessage}
          recoveryPending={recoveryPending}
          secondsLeft={countdown}
          notice={
            <RecoveryNotice
              compact
              retryUntil={retryUntil}
              retryAt={retryAt}
              onRetry={() => props.onRetry()}
              onDiscard={() => props.onDiscard()}
              english={english}
              busy={processing}
            />
          }
          onDismiss={dismiss}
          onRetry={() => {
            closeFlyout();
            props.onToggleRecord();
          }}
          {...panelPointer("error")}
        />
      </div>
    </div>
  );
}
