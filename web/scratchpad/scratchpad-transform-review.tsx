// Review of a transform's result before it replaces the note.
import type { CSSProperties } from "react";
import { messagesForFlag } from "../core/messages";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "../core/ui/dialog";

export interface ScratchpadTransformReviewProps {
  english: boolean;
  result: string | null;
  onCancel: () => void;
  onApply: () => void;
  themeStyle?: CSSProperties;
}

export function ScratchpadTransformReview({ english, result, onCancel, onApply, themeStyle }: ScratchpadTransformReviewProps) {
  const t = messagesForFlag(english);
  return (
    <Dialog open={result !== null} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent style={themeStyle} className="w-[min(92vw,520px)] rounded-2xl border border-[var(--sp-modal-border)] bg-[var(--sp-modal-bg)] p-5 text-[var(--sp-modal-text)] shadow-xl">
        <DialogTitle>{t.ui_scratchpadwindow_review_ai_result as string}</DialogTitle>
        <DialogDescription className="mt-1">{t.ui_scratchpadwindow_review_the_result_before_replacing_your_note as string}</DialogDescription>
        <div data-transform-result className="mt-3 max-h-[50vh] select-text overflow-y-auto whitespace-pre-wrap rounded-lg border border-[var(--sp-modal-border)] p-3 text-sm">
          {result}
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onCancel} className="rounded-xl border border-[var(--sp-modal-border)] px-4 py-2 text-sm">
            {t.dict_modal_cancel as string}
          </button>
          <button type="button" onClick={onApply} className="rounded-xl bg-neutral-950 px-4 py-2 text-sm font-semibold text-white hover:bg-neutral-800">
            {t.ui_scratchpadwindow_apply_to_note as string}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
