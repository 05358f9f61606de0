// A small button of the scratchpad's toolbars and rails: named by a tooltip, and (by default) it
// never takes the focus from the editor, so the selection survives the press.
import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { mergeClasses } from "../core/ui/merge-classes";

export interface ScratchpadToolButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
  active?: boolean;
  keepFocus?: boolean;
  side?: "top" | "right" | "bottom" | "left";
  children: ReactNode;
}

export const toolbarButtonClasses =
  "inline-flex h-8 min-w-[30px] items-center justify-center rounded-lg px-1 text-[var(--sp-toolbar-text)] transition-colors hover:bg-[var(--sp-toolbar-hover-bg)] hover:text-[var(--sp-toolbar-hover-text)] disabled:opacity-40";

// Narrow enough for the whole formatting toolbar on one line in the scratchpad window's default
// width; narrower still, it wraps rather than scrolling inside its rounded bar.
export const toolbarPanelClasses =
  "flex max-w-full flex-wrap items-center gap-0.5 rounded-xl border border-[var(--sp-toolbar-border)] bg-[var(--sp-toolbar-bg)]/95 p-1 text-[var(--sp-toolbar-text)] shadow-[var(--sp-toolbar-shadow)] outline outline-1 outline-[var(--sp-toolbar-outline)] backdrop-blur";

export function ToolbarDivider() {
  return <span aria-hidden className="mx-0.5 h-5 w-px bg-[var(--sp-toolbar-border)]" />;
}

export const ScratchpadToolButton = forwardRef<HTMLButtonElement, ScratchpadToolButtonProps>(function ScratchpadToolButton(
  { label, active = false, keepFocus = true, side = "top", className, children, onMouseDown, ...rest },
  ref,
) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          ref={ref}
          type="button"
          aria-label={label}
          aria-pressed={active || undefined}
          data-active={active || undefined}
          className={mergeClasses(toolbarButtonClasses, active && "bg-[var(--sp-toolbar-active-bg)] text-[var(--sp-toolbar-active-text)]", className)}
          onMouseDown={(event) => {
            if (keepFocus) event.preventDefault();
            onMouseDown?.(event);
          }}
          {...rest}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side={side}>{label}</TooltipContent>
    </Tooltip>
  );
});
