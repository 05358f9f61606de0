// One window of the idle benchmark: what the page root keeps running in that window for a
// signed-in user (the history synchronisation everywhere, vocabulary and snippets in the
// recording window and the dashboard, the notes in the scratchpad window), on the real
// modules. The window's role comes from the address (?role=).
import { createRoot } from "react-dom/client";
import { openDesktopStateChannel } from "../../../web/core/desktop-state";
import { HistoryController, readableHistory, type HistoryItem } from "../../../web/core/history";
import { hostedBackend } from "../../../web/core/hosted-backend";
import { defaultSettings, SettingsStore, type Settings } from "../../../web/core/settings";
import { CollectionSync } from "../../../web/core/use-collection";
import { useScratchpadNotes } from "../../../web/scratchpad/use-scratchpad-notes";

const role = new URLSearchParams(location.search).get("role") ?? "main";
const settings: Settings = { ...defaultSettings, localDataStorage: "cloud_sync" };
let history: HistoryItem[] = [];
// As the root: another window's history arrives on the desktop-state channel.
const channel = openDesktopStateChannel({
  currentUserId: () => hostedBackend.getCurrentUser()?.id ?? null,
  onSettings: () => {},
  onHistory: (value) => {
    history = Array.isArray(value) ? readableHistory(value) : [];
  },
});

const controller = new HistoryController({
  userId: () => hostedBackend.getCurrentUser()?.id ?? null,
  settingsLoaded: () => true,
  settings: () => settings,
  history: () => history,
  setHistory: (list) => {
    history = list;
  },
  status: () => "idle",
  role: () => role,
  setErrorMessage: () => {},
  postDesktopState: (message) => channel.post(message),
  deleteCloudAudio: async () => {},
});

function Notes() {
  const store = useScratchpadNotes(settings, true);
  window.__bench.notes = store.notes.length;
  return null;
}

function Window({ userId }: { userId: string }) {
  return (
    <>
      {role !== "scratchpad" && <CollectionSync userId={userId} vocabulary={[]} snippetsCloudSync />}
      {role === "scratchpad" && <Notes />}
    </>
  );
}

const root = createRoot(document.getElementById("root") as HTMLElement);
window.__bench = {
  role,
  notes: 0,
  ready: () => hostedBackend.waitForInitialSession().then(() => hostedBackend.getCurrentUser()?.id ?? null),
  signIn: (email: string, password: string) => hostedBackend.signIn(email, password).then(() => hostedBackend.getCurrentUser()?.id ?? null),
  start: () => {
    const userId = hostedBackend.getCurrentUser()?.id;
    if (!userId) throw new Error("signed out");
    // As the root: the stored list first.
    history = readableHistory(SettingsStore.loadHistory(userId));
    root.render(<Window userId={userId} />);
    controller.install();
    void controller.syncHistoryNow();
    return true;
  },
  history: () => history.length,
  userId: () => hostedBackend.getCurrentUser()?.id ?? null,
};

declare global {
  interface Window {
    __bench: Record<string, unknown> & { notes: number };
  }
}
