// The cost of one recording-state broadcast in each window: the page root of each role,
// signed in with 100 history entries and a few notes, receives the states a recording sends
// (the level changing every frame, the duration every 100 ms); the recording window (the
// pill) makes them itself from its recorder's level. Measured per broadcast, from the
// message to the end of the render it caused.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { AppRoot } from "../../../web/app/app-root";
import { preloadRoleScreens } from "../../../web/app/role-screens";
import { CollectionStore } from "../../../web/core/collections";
import type { HistoryItem } from "../../../web/core/history";
import type { RecordingAction, ShortcutEventPayload, Unsubscribe, WindowRole } from "../../../web/core/native-bridge";
import type { SignedInUser } from "../../../web/core/sign-in";
import { signedIn } from "../../web/support/signed-in";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import type { DictationDeps, DictationRecorder } from "../../../web/dictation/dictation-controller";
import type { RelayBridge } from "../../../web/dictation/recording-relay";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";

const user: SignedInUser = { id: "bench-broadcast", email: "bench@zelvon.test" };
const broadcasts = 30;
const batchCount = 5;

function historyEntries(count: number): HistoryItem[] {
  const now = Date.now();
  return Array.from({ length: count }, (_, i) => {
    const text = `Entry ${i}: a dictated paragraph about the quarterly plan, the release notes and what the team agreed on in the meeting.`;
    return {
      id: crypto.randomUUID(),
      timestamp: now - i * 3_600_000,
      rawText: text,
      cleanText: text,
      durationMs: 4_000 + i * 10,
      wordCount: text.split(" ").length,
      hasAudio: false,
      detectedLanguage: "en",
      cleanupStatus: "cleaned",
      pasteStatus: "pasted",
      appId: "slack",
      appName: "Slack",
      appCategory: "chat",
    } as HistoryItem;
  });
}

function seed(): void {
  window.localStorage.clear();
  const settings: Settings = { ...defaultSettings, onboardingCompleted: true, localDataStorage: "store_locally", appLanguage: "en" };
  window.localStorage.setItem(`zelvon:v2:user:${user.id}:settings`, JSON.stringify({ version: 3, value: settings }));
  window.localStorage.setItem(`zelvon:v2:user:${user.id}:history`, JSON.stringify(historyEntries(100)));
  const notes = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
  for (let i = 0; i < 10; i += 1) {
    const content = Array.from({ length: 200 }, (_, p) => `<div>Note ${i} paragraph ${p} with <b>some</b> text.</div>`).join("");
    notes.put({ id: `note-${i}`, title: `Note ${i}`, content, contentFormat: "html", pinned: i === 0, createdAt: i, updatedAt: i });
  }
}

const signIn = signedIn(user);

class LevelRecorder implements DictationRecorder {
  static current: LevelRecorder | null = null;
  onLevel: ((level: number) => void) | null = null;
  start(onLevel: ((level: number) => void) | null): Promise<void> {
    this.onLevel = onLevel;
    LevelRecorder.current = this;
    return Promise.resolve();
  }
  getElapsedSeconds = () => 1;
  stop = () => Promise.resolve(new Blob([]));
  cancel(): void {}
}

const dictationDeps: DictationDeps = {
  bridge: {
    requestRecordingAction: async () => {},
    openDashboard: async () => {},
    captureForegroundTarget: async () => 7,
    isScratchpadDictationTarget: async () => false,
    describeForegroundApp: async () => null,
    autoPaste: async () => {},
    copyText: async () => {},
    muteMediaPlayback: async () => {},
  } as unknown as DictationDeps["bridge"],
  createRecorder: () => new LevelRecorder(),
  requestDictation: () => new Promise(() => {}),
  sounds: { playStart() {}, playStop() {}, playSuccess() {}, playError() {} },
  signOut: async () => {},
  isResetting: () => false,
  vocabularySnapshot: () => ({ vocabulary: [], snippets: [] }),
  now: () => Date.now(),
  newRequestId: () => crypto.randomUUID(),
  waitForPaint: () => Promise.resolve(),
};

function relay() {
  const states = new Set<(payload: unknown) => void>();
  const commands = new Set<(action: RecordingAction) => void>();
  const add =
    <T,>(set: Set<T>) =>
    async (listener: T): Promise<Unsubscribe> => {
      set.add(listener);
      return () => set.delete(listener);
    };
  let sent = 0;
  const bridge: RelayBridge = {
    applyShortcut: async (text: string) => text,
    onShortcutEvent: (async () => () => {}) as unknown as (listener: (payload: ShortcutEventPayload) => void) => Promise<Unsubscribe>,
    onRecordingCommand: add(commands) as RelayBridge["onRecordingCommand"],
    onRecordingState: add(states) as RelayBridge["onRecordingState"],
    broadcastRecordingState: async () => void (sent += 1),
  } as RelayBridge;
  return { bridge, states, commands, sent: () => sent };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(condition: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 2_000; i += 1) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
  throw new Error(`broadcast benchmark: ${what} never happened`);
}

function recordingState(i: number) {
  return {
    userId: user.id,
    status: "recording",
    volume: 0.2 + 0.6 * Math.abs(Math.sin(i / 3)),
    durationSec: Math.floor(i / 6) / 10,
    lastCleanText: "",
    scratchpadTarget: false,
    scratchpadDictation: null,
    errorMessage: "",
    cancelUndoUntil: 0,
    retryUntil: 0,
    retryAt: 0,
  };
}

/** Milliseconds of script a broadcast costs a window of the role that receives it (the pill: that makes it), by batch. */
async function measure(role: WindowRole, before?: (host: HTMLElement) => Promise<void>): Promise<{ batches: number[]; slowest: number; status: number | null }> {
  seed();
  await preloadRoleScreens(role);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const shell = relay();
  root.render(<AppRoot signIn={signIn} probeRole={async () => role} dictationDeps={dictationDeps} relayBridge={shell.bridge} />);
  const ready = () => (role === "main" ? shell.commands.size > 0 && shell.sent() > 0 : shell.states.size > 0 && host.querySelector('[data-screen="loading"]') === null && host.childElementCount > 0);
  await until(ready, `the ${role} window's first render`);
  await new Promise((resolve) => setTimeout(resolve, 300));
  if (before) await before(host);

  const deliver: (i: number) => void =
    role === "main"
      ? (i) => LevelRecorder.current!.onLevel!(recordingState(i).volume)
      : (i) => shell.states.forEach((listener) => listener(recordingState(i)));
  if (role === "main") {
    LevelRecorder.current = null;
    shell.commands.forEach((listener) => listener("start"));
    await until(() => LevelRecorder.current?.onLevel != null, "the pill's recording start");
  } else {
    flushSync(() => deliver(0));
  }
  await tick();
  // The engine's clock may count whole milliseconds: a batch is timed, its mean is the figure.
  const batches: number[] = [];
  const single: number[] = [];
  for (let batch = 0, i = 1; batch < batchCount; batch += 1) {
    const start = performance.now();
    for (let n = 0; n < broadcasts; n += 1, i += 1) {
      const at = performance.now();
      flushSync(() => deliver(i));
      single.push(performance.now() - at);
    }
    batches.push((performance.now() - start) / broadcasts);
    // Frames are painted between batches, as they are during a recording.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }
  // A change of status (a recording starts, stops, is processed) re-renders more; timed the same way.
  let statusMs = 0;
  const statusChanges = 10;
  for (let n = 0; n < statusChanges; n += 1) {
    const at = performance.now();
    flushSync(() =>
      role === "main"
        ? undefined
        : shell.states.forEach((listener) => listener({ ...recordingState(n), status: n % 2 === 0 ? "processing" : "recording" })),
    );
    statusMs += performance.now() - at;
    await new Promise((resolve) => requestAnimationFrame(resolve));
  }
  root.unmount();
  host.remove();
  window.localStorage.clear();
  return { batches, slowest: Math.max(...single), status: role === "main" ? null : statusMs / statusChanges };
}

async function openView(host: HTMLElement, label: RegExp): Promise<void> {
  const button = [...host.querySelectorAll("button")].find((b) => label.test(b.textContent ?? "") || label.test(b.getAttribute("aria-label") ?? ""));
  if (!button) throw new Error(`broadcast benchmark: no ${label} button in the dashboard`);
  button.click();
  await new Promise((resolve) => setTimeout(resolve, 300));
}

export async function broadcastCost(say: (text: string) => void): Promise<void> {
  const windows: [string, WindowRole, ((host: HTMLElement) => Promise<void>)?][] = [
    ["dashboard (feed)", "dashboard"],
    ["dashboard (insights)", "dashboard", (host) => openView(host, /^insights$/i)],
    ["scratchpad", "scratchpad"],
    ["pill (shows the level)", "main"],
  ];
  for (const [name, role, before] of windows) {
    const { batches, slowest, status } = await measure(role, before);
    const sorted = [...batches].sort((a, b) => a - b);
    say(
      `broadcast while recording, ${name}, 100 history entries: ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} ms of script a broadcast ` +
        `(means of ${batchCount} batches of ${broadcasts}: ${batches.map((t) => t.toFixed(2)).join(" ")}; slowest one ${slowest.toFixed(0)} ms)` +
        (status === null ? "" : `; a change of status: ${status.toFixed(1)} ms`),
    );
  }
}
