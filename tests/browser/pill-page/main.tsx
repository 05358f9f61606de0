// The pill alone, with the app's style sheet and props the test can change, so that browser tests
// can watch what the page reports to the shell while it lays itself out for real.
import "../../../web/assets/styles.css";
import { createRoot } from "react-dom/client";
import type { HistoryItem } from "../../../web/core/history";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { PillWindow, type PillWindowProps } from "../../../web/dictation/pill-window";

declare global {
  interface Window {
    __pill: { set(next: Partial<PillWindowProps>): void; actions: string[] };
  }
}

const actions: string[] = [];
const act = (name: string) => () => void actions.push(name);
const history: HistoryItem[] = [1, 2, 3].map((n) => ({
  id: `h${n}`,
  timestamp: Date.UTC(2026, 0, 5, 9, n),
  rawText: `raw ${n}`,
  cleanText: `Dictated sentence number ${n}.`,
  durationMs: 1200,
  wordCount: 4,
  hasAudio: false,
}));

let props: PillWindowProps = {
  status: "idle",
  volume: 0,
  errorMessage: "",
  retryUntil: 0,
  retryAt: 0,
  cancelUndoUntil: 0,
  settings: { ...defaultSettings, appLanguage: "en", dictationLanguages: ["id", "en"], dictationAutoDetect: true } as Settings,
  history,
  onToggleRecord: act("toggle"),
  onFinishRecord: act("stop"),
  onCancelRecord: act("cancel"),
  onRetry: act("retry"),
  onDiscard: act("discard"),
  onUndoCancel: act("undo"),
  onSaveSettings: async (next) => {
    props = { ...props, settings: next };
    render();
  },
  onClearHistory: async () => {},
  onDeleteHistoryItem: async () => true,
  onOpenDashboard: act("dashboard"),
  onOpenScratchpad: act("scratchpad"),
  onOpenLanguages: act("languages"),
};

document.documentElement.dataset.windowRole = "main";
const root = createRoot(document.getElementById("root")!);
function render() {
  root.render(<PillWindow {...props} />);
}
window.__pill = {
  actions,
  set(next) {
    props = { ...props, ...next };
    render();
  },
};
render();
