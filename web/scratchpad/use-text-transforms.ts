// One scratchpad window's transform runs: start, the pending result awaiting review, and apply.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { hostedBackend } from "../core/hosted-backend";
import { messagesForFlag } from "../core/messages";
import type { Settings } from "../core/settings";
import type { ServiceSession } from "../dictation/dictation-service-client";
import { escapeHtml, htmlToText } from "./note-html";
import { transformBody, transformInputValid, transformText, type TransformMode } from "./text-transforms";
import { visibleText } from "./use-scratchpad-editor";

export interface PendingTransform {
  noteId: string;
  ownerId: string;
  original: string;
  result: string;
}

export interface TextTransformsInput {
  settings: Pick<Settings, "apiUrl" | "appLanguage">;
  activeNoteId: string | undefined;
  editorRef: RefObject<HTMLElement | null>;
  pushUndoSnapshot: (html: string) => void;
  /** Stores the surface's HTML as the editor's own edit (the editor's input handler). */
  saveSurface: () => void;
  /** Shows a failure: inline in the window, as a toast when embedded. */
  report: (text: string) => void;
  clearError: () => void;
  /** Called once a result is kept for review. */
  onResult?: () => void;
  /** Called after a result went into the note. */
  onApplied?: () => void;
  session?: ServiceSession;
}

/** The result as plain lines, one `div` each. */
export function resultHtml(result: string): string {
  return result
    .split("\n")
    .map((line) => `<div>${escapeHtml(line) || "<br>"}</div>`)
    .join("");
}

export function useTextTransforms({ settings, activeNoteId, editorRef, pushUndoSnapshot, saveSurface, report, clearError, onResult, onApplied, session = hostedBackend }: TextTransformsInput) {
  const [instruction, setInstruction] = useState("");
  const [transforming, setTransforming] = useState(false);
  const [pendingResult, setPendingResult] = useState<PendingTransform | null>(null);
  const handle = useRef<AbortController | null>(null);
  const texts = messagesForFlag(settings.appLanguage === "en");

  const latest = useRef({ settings, activeNoteId, report, clearError, onResult, onApplied, instruction, texts, transforming });
  latest.current = { settings, activeNoteId, report, clearError, onResult, onApplied, instruction, texts, transforming };

  // A change of note cancels a run and forgets its result; leaving the window cancels too.
  useEffect(() => {
    handle.current?.abort();
    handle.current = null;
    setTransforming(false);
    setPendingResult(null);
    latest.current.clearError();
  }, [activeNoteId]);
  useEffect(() => () => handle.current?.abort(), []);

  const runTransform = useCallback(
    async (mode: TransformMode) => {
      const now = latest.current;
      const surface = editorRef.current;
      const ownerId = session.getCurrentUser()?.id ?? null;
      if (!now.activeNoteId || !surface || !ownerId || now.transforming || handle.current) return;
      const text = htmlToText(visibleText(surface)).trim();
      if (!transformInputValid(text, now.instruction)) {
        now.report(now.texts.ui_scratchpadwindow_enter_1_6_000_characters_of_text as string);
        return;
      }
      const noteId = now.activeNoteId;
      const original = surface.innerHTML;
      const controller = new AbortController();
      handle.current = controller;
      setTransforming(true);
      now.clearError();
      setPendingResult(null);
      try {
        const result = await transformText(now.settings, transformBody(text, mode, now.instruction), controller.signal, session);
        if (controller.signal.aborted || session.getCurrentUser()?.id !== ownerId || latest.current.activeNoteId !== noteId) return;
        setPendingResult({ noteId, ownerId, original, result });
        latest.current.onResult?.();
      } catch {
        if (!controller.signal.aborted && session.getCurrentUser()?.id === ownerId) {
          latest.current.report(latest.current.texts.ui_scratchpadwindow_ai_could_not_finish_your_original_note as string);
        }
      } finally {
        if (handle.current === controller) {
          handle.current = null;
          setTransforming(false);
        }
      }
    },
    [editorRef, session],
  );

  const discardResult = useCallback(() => setPendingResult(null), []);

  const applyResult = useCallback(() => {
    const surface = editorRef.current;
    const pending = pendingResult;
    if (!pending || !surface) return;
    const now = latest.current;
    if (session.getCurrentUser()?.id !== pending.ownerId || now.activeNoteId !== pending.noteId || surface.innerHTML !== pending.original) {
      now.report(now.texts.ui_scratchpadwindow_this_note_changed_while_ai_was_working as string);
      setPendingResult(null);
      return;
    }
    pushUndoSnapshot(pending.original);
    const html = resultHtml(pending.result);
    surface.innerHTML = html;
    saveSurface();
    setPendingResult(null);
    setInstruction("");
    now.clearError();
    now.onApplied?.();
  }, [editorRef, pendingResult, pushUndoSnapshot, saveSurface, session]);

  return { instruction, setInstruction, transforming, pendingResult, runTransform, applyResult, discardResult };
}
