// The two small components the collection screens share. Apart from the collection hook, so
// that the pages which only synchronise in the background do not load the dialog's code.
import { TriangleAlert, X } from "lucide-react";
import { useEffect, useState } from "react";
import { formatMessage, messagesForFlag } from "./messages";
import { useStorageHealth } from "./storage-health";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "./ui/dialog";
import type { SaveState } from "./use-collection";

export interface SaveStatusProps {
  state: SaveState;
  english: boolean;
  onRetry?: () => void;
}

const problemTexts = { full: "storageFull", "read-only": "storageReadOnly", unavailable: "storageUnavailable" } as const;

export function SaveStatus({ state: given, english, onRetry }: SaveStatusProps) {
  const texts = messagesForFlag(english);
  const labels = texts.saveStatusLabels as Record<SaveState, string>;
  // What the disk did not take is never shown as saved, whatever the synchronisation says.
  const { problem, folder } = useStorageHealth();
  const state: SaveState = problem ? "storage-error" : given;
  const failed = state === "error" || state === "storage-error";
  return (
    <div role="status" aria-live="polite" data-save-state={state} className={`flex flex-wrap items-center gap-x-2 text-[11px] ${failed ? "text-red-600" : "text-neutral-500"}`}>
      <span>{labels[state]}</span>
      {problem && <span data-storage-problem={problem}>{formatMessage(texts[problemTexts[problem]], { folder })}</span>}
      {state === "error" && (
        <Button variant="link" size="xs" onClick={onRetry}>
          {texts.ui_floatingpill_retry as string}
        </Button>
      )}
    </div>
  );
}

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  cancelLabel: string;
  /** The close button's name, in the interface language. */
  closeLabel: string;
  onClose: () => void;
  onConfirm: () => Promise<unknown> | unknown;
}

export const confirmFailedText = "Gagal. Coba lagi. / Failed. Try again.";

export function ConfirmDialog({ isOpen, title, description, confirmLabel, cancelLabel, closeLabel, onClose, onConfirm }: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    if (isOpen) setError("");
  }, [isOpen]);

  const close = () => {
    if (!busy) onClose();
  };
  const confirm = async () => {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await onConfirm();
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : confirmFailedText);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog open={isOpen} onOpenChange={(open) => !open && close()}>
      <DialogContent overlayClassName="z-[200]" className="z-[201] w-[min(92vw,420px)] rounded-2xl bg-white p-5 shadow-xl">
        <div className="flex items-start gap-3">
          <TriangleAlert aria-hidden className="mt-0.5 h-5 w-5 shrink-0 text-red-600" />
          <div className="min-w-0 flex-1">
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription className="mt-1">{description}</DialogDescription>
          </div>
          <button type="button" aria-label={closeLabel} disabled={busy} onClick={close} className="rounded-lg p-1 text-neutral-500 hover:bg-neutral-100">
            <X aria-hidden className="h-4 w-4" />
          </button>
        </div>
        <p role="alert" className="mt-3 min-h-[1em] text-xs text-red-600">
          {error}
        </p>
        <div className="mt-4 flex justify-end gap-2">
          <Button variant="outline" disabled={busy} onClick={close}>
            {cancelLabel}
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => void confirm()}>
            {busy ? "…" : confirmLabel}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
