// The dashboard's navigation column: logo and interface language, the four views, settings and
// the switch back to the floating pill.
import { BarChart3, ExternalLink, Mic, NotebookPen, PictureInPicture2, Settings as SettingsIcon, Sparkles, type LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { NativeBridge } from "../core/native-bridge";
import { BrandLogo } from "../core/ui/brand";
import { mergeClasses } from "../core/ui/merge-classes";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { TooltipButton } from "./tooltip-button";

export type DashboardView = "dictation" | "snippets" | "scratchpad" | "insights";
export const dashboardViews: readonly DashboardView[] = ["dictation", "snippets", "scratchpad", "insights"];

export interface DashboardSidebarProps {
  activeTab: DashboardView;
  appLanguage?: AppLanguage;
  onSelectTab: (tab: DashboardView | "settings") => void;
  onSwitchToPill: () => void;
  onToggleLanguage?: (language: AppLanguage) => void;
}

const navigation: { view: DashboardView; label: "nav_dictation" | "nav_snippets" | "nav_scratchpad" | "nav_insights"; icon: LucideIcon }[] = [
  { view: "dictation", label: "nav_dictation", icon: Mic },
  { view: "snippets", label: "nav_snippets", icon: Sparkles },
  { view: "scratchpad", label: "nav_scratchpad", icon: NotebookPen },
  { view: "insights", label: "nav_insights", icon: BarChart3 },
];

const rowClasses = (active: boolean) =>
  mergeClasses(
    "flex h-9 w-full items-center gap-2.5 rounded-xl px-3 text-left text-sm font-medium transition",
    active ? "bg-neutral-900 text-white" : "text-neutral-600 hover:bg-neutral-100 hover:text-neutral-950",
  );

export function DashboardSidebar({ activeTab, appLanguage = "id", onSelectTab, onSwitchToPill, onToggleLanguage }: DashboardSidebarProps) {
  const texts = messagesForLanguage(appLanguage);
  const openInNewWindow = (event: MouseEvent) => {
    event.stopPropagation();
    void NativeBridge.openScratchpad();
  };

  return (
    <nav className="flex h-full flex-col gap-4 px-3 py-4">
      <div className="flex items-center justify-between gap-2 px-1">
        <BrandLogo mode="landscape" height={20} />
        {onToggleLanguage && (
          <div className="flex rounded-lg bg-neutral-100 p-0.5">
            {(["id", "en"] as const).map((code) => (
              <button
                key={code}
                type="button"
                aria-pressed={appLanguage === code}
                onClick={() => onToggleLanguage(code)}
                className={mergeClasses(
                  "h-6 rounded-md px-1.5 text-[10px] font-bold transition",
                  appLanguage === code ? "bg-white text-neutral-950 shadow-sm" : "text-neutral-500 hover:text-neutral-900",
                )}
              >
                {code.toUpperCase()}
              </button>
            ))}
          </div>
        )}
      </div>

      <ul className="flex flex-col gap-1">
        {navigation.map(({ view, label, icon: Icon }) => {
          const active = activeTab === view;
          return (
            <li key={view} className="group relative">
              <button type="button" aria-current={active ? "page" : undefined} className={rowClasses(active)} onClick={() => onSelectTab(view)}>
                <Icon aria-hidden className="h-4 w-4 shrink-0" />
                <span className="truncate">{texts[label]}</span>
              </button>
              {view === "scratchpad" && (
                <TooltipButton
                  label={texts.ui_sidebar_open_in_new_window}
                  side="right"
                  onClick={openInNewWindow}
                  className={mergeClasses(
                    "absolute right-1.5 top-1/2 h-6 w-6 -translate-y-1/2 opacity-0 focus-visible:opacity-100 group-hover:opacity-100",
                    active ? "text-neutral-300 hover:bg-white/10 hover:text-white" : "",
                  )}
                >
                  <ExternalLink aria-hidden className="h-3.5 w-3.5" />
                </TooltipButton>
              )}
            </li>
          );
        })}
      </ul>

      <div className="mt-auto flex flex-col gap-1 border-t border-neutral-200 pt-3">
        <button type="button" className={rowClasses(false)} onClick={() => onSelectTab("settings")}>
          <SettingsIcon aria-hidden className="h-4 w-4 shrink-0" />
          <span className="truncate">{texts.nav_settings}</span>
        </button>
        <Tooltip>
          <TooltipTrigger asChild>
            <button type="button" aria-label={texts.ui_sidebar_minimize_to_floating_hud_pill} className={rowClasses(false)} onClick={onSwitchToPill}>
              <PictureInPicture2 aria-hidden className="h-4 w-4 shrink-0" />
              <span className="truncate">{texts.nav_floating_pill}</span>
            </button>
          </TooltipTrigger>
          <TooltipContent side="right">{texts.ui_sidebar_minimize_to_floating_hud_pill}</TooltipContent>
        </Tooltip>
      </div>
    </nav>
  );
}
