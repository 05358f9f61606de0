// What the dashboard window shows to a signed-in, onboarded user: its own title bar (the window
// has no system frame), the navigation sidebar, the recovery notice over the selected view, and
// the settings dialog. It never records: recording actions go to the recording window.
import { Minus, PanelLeftClose, PanelLeftOpen, Square, Copy as RestoreIcon, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { SettingsModal } from "../account/settings-modal";
import { SnippetsView } from "../account/snippets-view";
import type { HistoryItem } from "../core/history";
import { messagesForLanguage, type AppLanguage } from "../core/messages";
import { NativeBridge, isInsideShell, openScratchpadEvent, type RecordingAction } from "../core/native-bridge";
import type { RootRecordingState } from "../core/recording-state";
import type { Settings } from "../core/settings";
import { BrandLogo } from "../core/ui/brand";
import { Dialog, DialogContent, DialogTitle } from "../core/ui/dialog";
import { mergeClasses } from "../core/ui/merge-classes";
import { Tooltip, TooltipContent, TooltipTrigger } from "../core/ui/tooltip";
import { useTitleBarPress } from "../core/use-title-bar-press";
import { RecoveryNotice } from "../dictation/recovery-notice";
import { ScratchpadWindow } from "../scratchpad/scratchpad-window";
import { DashboardSidebar, type DashboardView } from "./dashboard-sidebar";
import { DictationFeed } from "./dictation-feed";
import { displayName } from "./display-name";
import { historyStats, type HistoryStats } from "./history-stats";
import { InsightsView } from "./insights-view";
import { ScratchpadTab } from "./scratchpad-tab";
import { TooltipButton } from "./tooltip-button";

export interface DashboardWindowProps extends Omit<RootRecordingState, "cancelUndoUntil" | "volume" | "durationSec"> {
  /** Not shown by the dashboard; a host that mirrors the level need not pass it. */
  volume?: number;
  durationSec?: number;
  settings: Settings;
  history: readonly HistoryItem[];
  /** All-time statistics of `history`; computed here when the host does not give them. */
  stats?: HistoryStats;
  /** Recording actions; without them the action is requested from the recording window. */
  onRetry?: () => void;
  onDiscard?: () => void;
  onToggleRecord?: () => void;
  onCancelRecord?: () => void;
  onDeleteHistoryItem: (id: string) => Promise<boolean>;
  onClearHistory: () => Promise<void>;
  onSaveSettings: (settings: Settings) => Promise<void>;
  onSwitchToPill: () => void;
}

export type SettingsSection = "general" | "account";

const requestAction = (action: RecordingAction) => () => void NativeBridge.requestRecordingAction(action).catch(() => {});

/**
 * Whether the shell reports the window maximised: asked once, then again after every resize.
 * Failed queries leave the state as it was.
 */
function useShellMaximized(): [boolean, (update: (current: boolean) => boolean) => void] {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    if (!isInsideShell()) return;
    let active = true;
    let unsubscribe: (() => void) | null = null;
    import("../core/shell-window")
      .then((shellWindow) => {
        if (!active) return;
        const ask = () => {
          shellWindow.isMaximized().then(
            (answer) => {
              if (active) setMaximized(answer);
            },
            () => {},
          );
        };
        ask();
        window.addEventListener("resize", ask);
        unsubscribe = () => window.removeEventListener("resize", ask);
      })
      .catch(() => {});
    return () => {
      active = false;
      unsubscribe?.();
    };
  }, []);
  return [maximized, setMaximized];
}

export function DashboardWindow(props: DashboardWindowProps) {
  const { settings, history, status, errorMessage, retryUntil, retryAt, onSaveSettings, onSwitchToPill } = props;
  const appLanguage: AppLanguage = settings.appLanguage === "en" ? "en" : "id";
  const texts = messagesForLanguage(appLanguage);

  const [view, setView] = useState<DashboardView>("dictation");
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsSection, setSettingsSection] = useState<SettingsSection>("general");
  const [scratchpadOpen, setScratchpadOpen] = useState(false);
  const [maximized, setMaximized] = useShellMaximized();

  const given = props.stats;
  const stats = useMemo<HistoryStats>(() => given ?? historyStats(history, "all"), [given, history]);
  const onRetry = props.onRetry ?? requestAction("retry");
  const onDiscard = props.onDiscard ?? requestAction("discard");

  const dictationBusy = status === "recording" || status === "processing" || status === "requesting_permission";
  const name = displayName(settings, ["userName", "firstName", "email"], texts.ui_dashboardlayout_user);
  // The saved photo stands for the initial; one the page cannot show leaves the initial.
  const [brokenAvatar, setBrokenAvatar] = useState("");
  const storedAvatar = typeof settings.avatarUrl === "string" ? settings.avatarUrl : "";
  const avatar = storedAvatar !== brokenAvatar ? storedAvatar : "";

  // Outside the shell the scratchpad opens over the dashboard; inside it has its own window.
  useEffect(() => {
    if (isInsideShell()) return;
    const open = () => setScratchpadOpen(true);
    window.addEventListener(openScratchpadEvent, open);
    return () => window.removeEventListener(openScratchpadEvent, open);
  }, []);

  const toggleMaximize = useCallback(() => {
    void NativeBridge.toggleMaximizeDashboard();
    setMaximized((current) => !current);
  }, [setMaximized]);

  const titleBar = useTitleBarPress(toggleMaximize);

  const openSettings = (section: SettingsSection) => {
    setSettingsSection(section);
    setSettingsOpen(true);
  };

  const onSelectTab = (tab: DashboardView | "settings") => {
    if (tab === "settings") openSettings("general");
    else setView(tab);
  };

  const onToggleLanguage = (language: AppLanguage) => {
    // Not awaited: a refused save leaves the interface in its old language.
    try {
      onSaveSettings({ ...settings, appLanguage: language }).catch(() => {});
    } catch {
      // Refused before it started: nothing changed.
    }
  };

  const sidebarLabel = sidebarOpen ? texts.ui_dashboardlayout_close_sidebar : texts.ui_dashboardlayout_open_sidebar;
  const maximizeLabel = maximized ? texts.ui_dashboardlayout_restore_window : texts.ui_dashboardlayout_maximize_window;

  return (
    <div data-screen="DashboardWindow" lang={appLanguage} className="flex h-screen w-screen flex-col overflow-hidden bg-white text-neutral-900">
      <header
        data-testid="dashboard-title-bar"
        onMouseDown={titleBar.onMouseDown}
        onDoubleClick={titleBar.onDoubleClick}
        className="flex h-12 shrink-0 select-none items-center justify-between gap-3 border-b border-neutral-200 bg-neutral-50 px-3"
      >
        <div className="flex min-w-0 items-center gap-2">
          <TooltipButton label={sidebarLabel} side="bottom" onClick={() => setSidebarOpen((open) => !open)} aria-expanded={sidebarOpen}>
            {sidebarOpen ? <PanelLeftClose aria-hidden className="h-4 w-4" /> : <PanelLeftOpen aria-hidden className="h-4 w-4" />}
          </TooltipButton>
          <Tooltip>
            <TooltipTrigger asChild>
              <button
                type="button"
                aria-label={texts.ui_dashboardlayout_account_profile_settings}
                onClick={() => openSettings("account")}
                className="flex min-w-0 max-w-56 items-center gap-2 rounded-full py-1 pl-1 pr-3 transition hover:bg-neutral-200/60"
              >
                {avatar !== "" ? (
                  <img
                    src={avatar}
                    alt=""
                    data-testid="account-avatar"
                    onError={() => setBrokenAvatar(avatar)}
                    className="h-6 w-6 shrink-0 rounded-full object-cover"
                  />
                ) : (
                  <span aria-hidden data-testid="account-initial" className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-neutral-900 text-[11px] font-bold text-white">
                    {name.charAt(0).toUpperCase()}
                  </span>
                )}
                <span data-testid="account-name" className="truncate text-xs font-semibold">
                  {name}
                </span>
              </button>
            </TooltipTrigger>
            <TooltipContent side="bottom">{texts.ui_dashboardlayout_account_profile_settings}</TooltipContent>
          </Tooltip>
        </div>
        <div className="pointer-events-none hidden text-neutral-900 min-[640px]:block">
          <BrandLogo mode="landscape" height={16} />
        </div>
        <div className="flex items-center gap-0.5">
          <TooltipButton label={texts.ui_authscreen_minimize} side="bottom" onClick={() => void NativeBridge.minimizeDashboard()}>
            <Minus aria-hidden className="h-4 w-4" />
          </TooltipButton>
          <TooltipButton label={maximizeLabel} side="bottom" onClick={toggleMaximize}>
            {maximized ? <RestoreIcon aria-hidden data-icon="restore" className="h-3.5 w-3.5" /> : <Square aria-hidden data-icon="maximize" className="h-3.5 w-3.5" />}
          </TooltipButton>
          <TooltipButton label={texts.ui_dashboardlayout_close_to_background} side="bottom" onClick={onSwitchToPill} className="hover:bg-red-500 hover:text-white">
            <X aria-hidden className="h-4 w-4" />
          </TooltipButton>
        </div>
      </header>

      <div className="flex min-h-0 flex-1">
        <aside
          data-testid="dashboard-sidebar"
          data-open={sidebarOpen}
          aria-hidden={!sidebarOpen}
          inert={!sidebarOpen}
          className={mergeClasses(
            "shrink-0 overflow-hidden border-r border-neutral-200 bg-neutral-50 transition-[width,opacity] duration-300",
            sidebarOpen ? "w-48 opacity-100 min-[640px]:w-52 min-[768px]:w-56" : "pointer-events-none w-0 border-r-0 opacity-0",
          )}
        >
          <div className="h-full w-48 min-[640px]:w-52 min-[768px]:w-56">
            <DashboardSidebar activeTab={view} appLanguage={appLanguage} onSelectTab={onSelectTab} onSwitchToPill={onSwitchToPill} onToggleLanguage={onToggleLanguage} />
          </div>
        </aside>
        <main className="min-w-0 flex-1 overflow-y-auto">
          <RecoveryNotice retryUntil={retryUntil} retryAt={retryAt} onRetry={onRetry} onDiscard={onDiscard} english={appLanguage === "en"} busy={status === "processing"} />
          {view === "dictation" && (
            <DictationFeed history={history} stats={stats} settings={settings} errorMessage={errorMessage} onDeleteHistoryItem={props.onDeleteHistoryItem} />
          )}
          {view === "scratchpad" && <ScratchpadTab settings={settings} onSaveSettings={onSaveSettings} />}
          {view === "snippets" && <SnippetsView settings={settings} />}
          {view === "insights" && <InsightsView settings={settings} history={history} />}
        </main>
      </div>

      <SettingsModal
        isOpen={settingsOpen}
        dictationBusy={dictationBusy}
        settings={settings}
        onSave={onSaveSettings}
        onClearHistory={props.onClearHistory}
        onClose={() => setSettingsOpen(false)}
        initialTab={settingsSection}
      />

      {scratchpadOpen && (
        <Dialog open onOpenChange={(open) => !open && setScratchpadOpen(false)}>
          <DialogContent className="h-[85vh] w-[92vw] max-w-5xl overflow-hidden rounded-2xl bg-white shadow-2xl" aria-describedby={undefined}>
            <DialogTitle className="sr-only">{texts.nav_scratchpad}</DialogTitle>
            <ScratchpadWindow
              settings={settings}
              status={status}
              scratchpadTarget={props.scratchpadTarget ?? false}
              scratchpadDictation={props.scratchpadDictation ?? null}
              isEmbedded
              onMinimize={() => setScratchpadOpen(false)}
              onClose={() => setScratchpadOpen(false)}
            />
          </DialogContent>
        </Dialog>
      )}
    </div>
  );
}
