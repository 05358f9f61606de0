// The frame of the scratchpad's popovers (table picker, link editor): themed panel, title, close.
import { X } from "lucide-react";
import type { ReactNode } from "react";

export const popoverPanelClasses = "rounded-xl border border-[var(--sp-modal-border)] bg-[var(--sp-modal-bg)] text-[var(--sp-modal-text)] shadow-[var(--sp-toolbar-shadow)]";

export interface ScratchpadPopoverProps {
  kind: string;
  title: string;
  closeLabel: string;
  onClose: () => void;
  className?: string;
  children: ReactNode;
}

export function ScratchpadPopover({ kind, title, closeLabel, onClose, className = "", children }: ScratchpadPopoverProps) {
  return (
    <div role="dialog" aria-label={title} data-scratchpad-popover={kind} className={`${popoverPanelClasses} p-3 ${className}`}>
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-sm font-semibold">{title}</h2>
        <button type="button" aria-label={closeLabel} onClick={onClose} className="rounded-md p-1 opacity-70 hover:opacity-100">
          <X aria-hidden className="h-4 w-4" />
        </button>
      </div>
      {children}
    </div>
  );
}
