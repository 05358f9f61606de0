// The finished screens one at a time, picked by the address's query, with the app's fonts and style
// sheet, so that a script can lay each of them out at its window's size and photograph it.
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "@fontsource/jetbrains-mono/700.css";
import "../../../web/assets/styles.css";
import { createRoot } from "react-dom/client";
import { toast } from "sonner";
import type { ReactNode } from "react";
import { AuthScreen } from "../../../web/account/auth-screen";
import { DictationLanguagesDialog } from "../../../web/account/dictation-languages-dialog";
import { SnippetsView } from "../../../web/account/snippets-view";
import { CollectionStore } from "../../../web/core/collections";
import type { HistoryItem } from "../../../web/core/history";
import type { Snippet } from "../../../web/core/hosted-backend";
import type { RecordingStatus } from "../../../web/core/recording-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { AppToaster } from "../../../web/core/ui/toaster";
import { TooltipProvider } from "../../../web/core/ui/tooltip";
import { OnboardingSteps } from "../../../web/dashboard/onboarding-steps";
import { PillWindow, type PillWindowProps } from "../../../web/dictation/pill-window";
import { sessionEndedKey } from "../../../web/core/storage-keys";

declare global {
  interface Window {
    __screen: { setPill(next: Partial<PillWindowProps>): void };
  }
}

const query = new URLSearchParams(location.search);
const screen = query.get("screen") ?? "pill";
const lang = query.get("lang") === "en" ? "en" : "id";
const now = Date.now();
const settings = {
  ...defaultSettings,
  appLanguage: lang,
  dictationLanguages: ["id", "en", "ja"],
  dictationAutoDetect: query.get("auto") !== "false",
  dictationLanguage: "id",
  onboardingStep: query.get("step") ?? "welcome",
  snippetsCloudSync: false,
} as Settings;
const status = (query.get("status") ?? "idle") as RecordingStatus;
const retryUntil = query.has("recovery") ? now + 600_000 : 0;
const nothing = () => {};
const never = () => new Promise<void>(nothing);

const texts = [
  "Tolong kirim laporan mingguan ke tim pemasaran sebelum jam lima sore, dan sertakan ringkasan anggaran kuartal ini.",
  "Call the bank tomorrow.",
  "Draft the weekly report and share it with everyone on the design team before the Thursday review meeting.",
];
const history: HistoryItem[] = Array.from({ length: Number(query.get("history") ?? 3) }, (_, n) => ({
  id: `h${n}`,
  timestamp: now - n * 3_600_000,
  rawText: texts[n % 3],
  cleanText: texts[n % 3],
  durationMs: 4200,
  wordCount: texts[n % 3].split(" ").length,
  hasAudio: n % 2 === 0,
}));

// A machine with several microphones, named as after a granted permission.
const microphones = Number(query.get("microphones") ?? 0);
if (microphones > 0 && navigator.mediaDevices) {
  const names = ["Microphone Array (Realtek Audio)", "Headset Mic (Jabra Evolve2 65)", "USB PnP Sound Device", "Webcam C920 Mic", "Line In (Focusrite)", "Bluetooth Hands-Free"];
  const list = names.slice(0, microphones).map((label, n) => ({ kind: "audioinput", deviceId: `mic${n}`, groupId: `g${n}`, label, toJSON: () => ({}) }) as MediaDeviceInfo);
  navigator.mediaDevices.enumerateDevices = async () => list;
}

const account = { getCurrentUser: () => ({ id: "gallery-user" }), onAuthChange: () => nothing };
// Every photograph starts from an empty store: the pages of one run share it.
localStorage.clear();
if (query.has("dock")) localStorage.setItem("skiv_dock_preset", query.get("dock")!);
// The sign-in screen after the backend ended the session.
if (query.has("ended")) localStorage.setItem(sessionEndedKey, String(Date.now()));
if (screen === "snippets" && query.get("snippets") !== "0") {
  const store = new CollectionStore<Snippet>("gallery-user", "snippets");
  const seed: Array<[string, string]> = [
    ["alamat kantor", "Jl. Jenderal Sudirman No. 52, Kebayoran Baru, Jakarta Selatan 12190"],
    ["my signature", "Best regards,\nDewi Lestari\nProduct Lead, Zelvon AI\n+62 812 3456 7890"],
    ["jadwal rapat", "Rapat mingguan tim setiap Senin pukul 09.00 WIB di ruang Merapi lantai 3, atau lewat tautan video yang dikirim pagi itu."],
  ];
  seed.forEach(([trigger, content], n) =>
    store.put({ id: `s${n}`, trigger, content, category: "personal", createdAt: now - n * 60_000, updatedAt: now - n * 60_000 }),
  );
  if (query.has("duplicate")) store.put({ id: "s9", trigger: "Alamat Kantor", content: "Old address", category: "personal", createdAt: now - 9e6, updatedAt: now });
}

let pill: PillWindowProps = {
  status,
  volume: status === "recording" ? 0.6 : 0,
  errorMessage: status === "error" ? (lang === "en" ? "Could not reach the dictation service. Check your connection." : "Tidak dapat menghubungi layanan dikte. Periksa koneksi Anda.") : "",
  retryUntil,
  retryAt: now,
  cancelUndoUntil: query.has("undo") ? now + 60_000 : 0,
  settings,
  history,
  onToggleRecord: nothing,
  onFinishRecord: nothing,
  onCancelRecord: nothing,
  onRetry: nothing,
  onDiscard: nothing,
  onUndoCancel: nothing,
  onSaveSettings: async () => {},
  onClearHistory: async () => {},
  onDeleteHistoryItem: async () => true,
  onOpenDashboard: nothing,
  onOpenScratchpad: nothing,
  onOpenLanguages: nothing,
};

function view(): ReactNode {
  switch (screen) {
    case "languages":
      return <DictationLanguagesDialog settings={settings} onSave={never} onClose={nothing} />;
    case "onboarding":
      return (
        <OnboardingSteps
          settings={settings}
          onSaveSettings={never}
          localPractice={query.has("signedout")}
          onChooseAuth={nothing}
          status={status}
          errorMessage={status === "error" ? pill.errorMessage : ""}
          lastCleanText={query.has("done") ? texts[0] : ""}
          retryUntil={retryUntil}
          retryAt={now}
        />
      );
    case "auth":
      return <AuthScreen initialMode={(query.get("mode") ?? "signin") as "signin"} lang={lang} />;
    case "toast":
      // A toast over a window whose title bar has its buttons at the top right.
      setTimeout(() => toast.success(lang === "en" ? "Preference saved" : "Preferensi disimpan", { id: "gallery" }), 100);
      return <AuthScreen initialMode="signin" lang={lang} />;
    case "snippets":
      return <SnippetsView settings={settings} account={account} />;
    default:
      return <PillWindow {...pill} />;
  }
}

document.documentElement.dataset.windowRole = screen === "pill" ? "main" : "dashboard";
const root = createRoot(document.getElementById("root")!);
function render() {
  root.render(
    <TooltipProvider delayDuration={200}>
      <AppToaster closeLabel="Close" />
      {view()}
    </TooltipProvider>,
  );
}
window.__screen = {
  setPill(next) {
    pill = { ...pill, ...next };
    render();
  },
};
render();
