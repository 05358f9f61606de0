// The transforms overlay: three preset rewrites and a rewrite by the user's own instruction.
import { ArrowUp, Loader2 } from "lucide-react";
import { forwardRef } from "react";
import { messagesForFlag } from "../core/messages";
import type { ScratchpadTheme } from "./scratchpad-themes";
import { maxTransformInstruction, type TransformMode } from "./text-transforms";

export interface ScratchpadTransformsOverlayProps {
  theme: ScratchpadTheme;
  open: boolean;
  english: boolean;
  instruction: string;
  onInstructionChange: (instruction: string) => void;
  transforming: boolean;
  onTransform: (mode: TransformMode) => void;
}

export const ScratchpadTransformsOverlay = forwardRef<HTMLDivElement, ScratchpadTransformsOverlayProps>(function ScratchpadTransformsOverlay(
  { theme, open, english, instruction, onInstructionChange, transforming, onTransform },
  ref,
) {
  if (!open) return null;
  const t = messagesForFlag(english);
  const blank = !instruction.trim();
  const presets: Array<[TransformMode, string]> = [
    ["concise", t.ui_scratchpadtransformsoverlay_more_concise as string],
    ["professional", t.ui_scratchpadtransformsoverlay_more_professional as string],
    ["casual", t.ui_scratchpadtransformsoverlay_more_casual as string],
  ];
  const chip = "rounded-full border border-[var(--sp-modal-border)] px-3 py-1 text-xs font-medium hover:bg-[var(--sp-toolbar-hover-bg)] disabled:opacity-50";
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={t.ui_scratchpadsidebar_transform_text as string}
      data-scratchpad-popover="transforms"
      className="w-full max-w-[420px] rounded-xl border p-3 shadow-[var(--sp-toolbar-shadow)]"
      style={{ background: theme.modalBg, color: theme.modalText, borderColor: theme.modalBorder }}
    >
      <p className="mb-2 text-[11px] opacity-70">{t.ui_scratchpadtransformsoverlay_ai_processes_this_text_in_the_cloud as string}</p>
      <div className="flex flex-wrap items-center gap-1.5">
        {presets.map(([mode, label]) => (
          <button key={mode} type="button" className={chip} disabled={transforming} onClick={() => onTransform(mode)}>
            {label}
          </button>
        ))}
        <button type="button" className="ml-auto text-xs opacity-70 hover:opacity-100" onClick={() => onInstructionChange("")}>
          {t.ui_scratchpadtransformsoverlay_clear as string}
        </button>
      </div>
      <div className="my-2 h-px bg-[var(--sp-modal-border)]" />
      <div className="flex items-center gap-2">
        <input
          className="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:opacity-60"
          value={instruction}
          maxLength={maxTransformInstruction}
          placeholder={t.ui_scratchpadtransformsoverlay_add_instructions_or_ask_a_question as string}
          onChange={(e) => onInstructionChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            if (!transforming && !blank) onTransform("custom");
          }}
        />
        <button
          type="button"
          aria-label={t.ui_scratchpadtransformsoverlay_apply_transform as string}
          title={t.ui_scratchpadtransformsoverlay_apply_transform as string}
          disabled={blank || transforming}
          onClick={() => onTransform("custom")}
          className="grid h-8 w-8 shrink-0 place-items-center rounded-full bg-neutral-950 text-white disabled:opacity-40"
        >
          {transforming ? <Loader2 aria-hidden className="h-4 w-4 animate-spin" /> : <ArrowUp aria-hidden className="h-4 w-4" />}
        </button>
      </div>
    </div>
  );
});
