// Confirmation before a note is deleted from the scratchpad window.
import { X } from "lucide-react";
import type { CSSProperties } from "react";
import { messagesForFlag } from "../core/messages";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui/dialog";

export interface ScratchpadDeleteModalProps {
  english: boolean;
  open: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  /** The window's theme variables: the dialog is drawn outside the window's element. */
  themeStyle?: CSSProperties;
}

export function ScratchpadDeleteModal({ english, open, onCancel, onConfirm, themeStyle }: ScratchpadDeleteModalProps) {
  const t = messagesForFlag(english);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onCancel()}>
      <DialogContent style={themeStyle} className="w-[min(92vw,380px)] rounded-2xl border border-[var(--sp-modal-border)] bg-[var(--sp-modal-bg)] p-5 text-[var(--sp-modal-text)] shadow-xl">
        <div className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <DialogTitle>{t.ui_scratchpaddeletemodal_delete_this_note as string}</DialogTitle>
            <DialogDescription className="mt-1">{t.ui_scratchpaddeletemodal_deleted_notes_cannot_be_recovered as string}</DialogDescription>
          </div>
          <button type="button" aria-label={t.ui_scratchpaddeletemodal_close_delete_confirmation as string} onClick={onCancel} className="rounded-lg p-1 opacity-60 hover:opacity-100">
            <X aria-hidden className="h-4 w-4" />
          </button>
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button type="button" onClick={onCancel} className="rounded-xl border border-[var(--sp-modal-border)] px-4 py-2 text-sm">
            {t.dict_modal_cancel as string}
          </button>
          <button type="button" onClick={onConfirm} className="rounded-xl bg-red-600 px-4 py-2 text-sm font-semibold text-white hover:bg-red-700">
            {t.ui_scratchpaddeletemodal_delete as string}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
