// The theme picker: one row per theme with a miniature of the window, its name and description.
import { Check } from "lucide-react";
import { forwardRef } from "react";
import { messagesForFlag } from "../core/messages";
import { popoverPanelClasses } from "./scratchpad-popover";
import { scratchpadThemes, type ScratchpadThemeId } from "./scratchpad-themes";

export interface ScratchpadThemePickerProps {
  english: boolean;
  themeId: ScratchpadThemeId;
  onSelect: (id: ScratchpadThemeId) => void;
}

type ThemeLabels = Record<ScratchpadThemeId, { name: string; description: string }>;

export const ScratchpadThemePicker = forwardRef<HTMLDivElement, ScratchpadThemePickerProps>(function ScratchpadThemePicker({ english, themeId, onSelect }, ref) {
  const t = messagesForFlag(english);
  const labels = t.themeLabels as unknown as ThemeLabels;
  return (
    <div
      ref={ref}
      role="dialog"
      aria-label={t.ui_scratchpadsidebar_scratchpad_theme_options as string}
      data-scratchpad-popover="theme"
      className={`w-80 p-2 ${popoverPanelClasses}`}
    >
      <p className="px-2 pb-1 pt-1 text-xs font-semibold">{t.ui_scratchpadsidebar_scratchpad_theme_options as string}</p>
      <ul className="space-y-0.5">
        {scratchpadThemes.map((theme) => {
          const current = theme.id === themeId;
          return (
            <li key={theme.id}>
              <button
                type="button"
                aria-pressed={current}
                data-theme-option={theme.id}
                onClick={() => onSelect(theme.id)}
                className={`flex w-full items-center gap-3 rounded-lg px-2 py-1.5 text-left hover:bg-[var(--sp-toolbar-hover-bg)] ${current ? "bg-[var(--sp-toolbar-active-bg)]" : ""}`}
              >
                <span aria-hidden className="relative h-9 w-12 shrink-0 overflow-hidden rounded-md border border-black/10" style={{ background: theme.previewBg }}>
                  <span className="absolute inset-x-0 top-0 h-1.5" style={{ background: theme.headerBg, borderBottom: `1px solid ${theme.borderCol}` }} />
                  <span className="absolute bottom-0 left-0 top-1.5 w-2.5">
                    <span className="absolute left-[3px] top-1 h-1 w-1 rounded-full" style={{ background: theme.previewDot }} />
                  </span>
                  <span className="absolute bottom-0 left-2.5 right-0 top-1.5 rounded-tl-sm p-1" style={{ background: theme.previewCanvas }}>
                    {theme.previewBars.map((colour, n) => (
                      <span key={n} className="mb-[3px] block h-[3px] rounded-full" style={{ background: colour, width: `${90 - n * 20}%` }} />
                    ))}
                  </span>
                </span>
                <span className="min-w-0 flex-1">
                  <span className="block text-xs font-semibold">{labels[theme.id].name}</span>
                  <span className="block truncate text-[11px] opacity-70">{labels[theme.id].description}</span>
                </span>
                {current && <Check aria-hidden className="h-4 w-4 shrink-0" />}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
});
