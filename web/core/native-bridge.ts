// NativeBridge: the page's one way to the desktop shell. Every operation checks on each call
// whether the page runs inside the shell; outside it (an ordinary browser) each has a fallback so
// that the whole front end also runs in a browser.
import { builtin, invoke, listen, shellIpc, type ShellIpc } from "./ipc";
import { defaultShortcut, shortcutFromKeyEvent } from "./shortcut";

export type WindowRole = "main" | "dashboard" | "scratchpad" | "browser";
export type RecordingAction = "toggle" | "start" | "stop" | "cancel" | "retry" | "discard" | "undo";
export type ShortcutState = "Pressed" | "Released";
export interface ShortcutEventPayload {
  shortcut: string;
  state: ShortcutState;
}
export interface InteractionRect {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface ForegroundApp {
  exeName: string;
  title: string;
}
export type Unsubscribe = () => void;

export const autoPasteUnavailableMessage = "Auto-paste hanya tersedia di aplikasi Windows.";
export const openScratchpadEvent = "skiv:open-scratchpad";
export const recordingCommandWindowEvent = "zelvon:recording-command";
export const shellEvents = {
  shortcut: "zelvon://shortcut",
  recordingCommand: "zelvon://recording-command",
  recordingState: "zelvon://recording-state",
} as const;

export function isInsideShell(): boolean {
  return shellIpc() !== null;
}

type ShellWindowModule = typeof import("./shell-window");
let windowModule: Promise<ShellWindowModule> | null = null;
let loadedWindowModule: ShellWindowModule | null = null;

function loadWindowModule(): Promise<ShellWindowModule> {
  windowModule ??= import("./shell-window").then(
    (module) => (loadedWindowModule = module),
    (error) => {
      windowModule = null;
      throw error;
    },
  );
  return windowModule;
}

// The scratchpad's window as the web-view list named it, for the shell it was asked of. A
// window lives as long as the program, so the list is asked once, when the page subscribes to
// the shortcut: a dictation's start then sends its one focus query at once, beside the
// foreground capture and ahead of the state broadcast, instead of waiting for the list behind
// the work that broadcast sets off.
let scratchpadWindow: { ipc: ShellIpc; windowLabel: string } | null = null;

async function learnScratchpadWindow(): Promise<string | null> {
  const ipc = shellIpc();
  const view = (await (await loadWindowModule()).allWebviews()).find((entry) => entry.label === "scratchpad");
  if (!view) return null;
  if (ipc) scratchpadWindow = { ipc, windowLabel: view.windowLabel };
  return view.windowLabel;
}

export async function getWindowRole(): Promise<WindowRole> {
  if (!isInsideShell()) return "browser";
  try {
    const label = (await loadWindowModule()).ownLabel();
    return label === "main" || label === "dashboard" || label === "scratchpad" ? label : "main";
  } catch {
    return "main";
  }
}

function logged(operation: string, error: unknown) {
  console.error(`[NativeBridge] ${operation} error:`, error);
}

/** Fire-and-forget: failures go to the console and the operation resolves with `fallback`. */
async function quietly<T>(operation: string, run: () => Promise<T>, fallback: T): Promise<T> {
  try {
    return await run();
  } catch (error) {
    logged(operation, error);
    return fallback;
  }
}

async function command(name: string, args: Record<string, unknown> = {}): Promise<void> {
  await invoke(name, args);
}

/** The window operation of the platform first; the shell's own command when it is refused. */
async function windowControl(operation: keyof Pick<ShellWindowModule, "startDragging" | "minimize" | "toggleMaximize">, fallbackCommand: string) {
  try {
    await (await loadWindowModule())[operation]();
  } catch {
    await command(fallbackCommand);
  }
}

function viewport() {
  return { viewportWidth: window.innerWidth, viewportHeight: window.innerHeight };
}

// Shortcut emulation outside the shell; shared by every subscription of the page.
const browserShortcut = { current: defaultShortcut, capture: false, held: false, heldKey: "" };

/** Test hook: the emulated shortcut's state back to the page's start. */
export function resetBrowserShortcutState() {
  Object.assign(browserShortcut, { current: defaultShortcut, capture: false, held: false, heldKey: "" });
}

const releasingKeys = new Set(["Control", "Alt", "Shift", "Meta"]);

function emulateShortcut(callback: (payload: ShortcutEventPayload) => void): Unsubscribe {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.repeat || browserShortcut.capture) return;
    const result = shortcutFromKeyEvent(event);
    if (!result.valid || result.normalized !== browserShortcut.current) return;
    event.preventDefault();
    browserShortcut.held = true;
    browserShortcut.heldKey = event.code || event.key;
    callback({ shortcut: browserShortcut.current, state: "Pressed" });
  };
  const onKeyUp = (event: KeyboardEvent) => {
    if (!browserShortcut.held || browserShortcut.capture) return;
    if ((event.code || event.key) === browserShortcut.heldKey || releasingKeys.has(event.key)) {
      browserShortcut.held = false;
      browserShortcut.heldKey = "";
      callback({ shortcut: browserShortcut.current, state: "Released" });
    }
  };
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  return () => {
    window.removeEventListener("keydown", onKeyDown);
    window.removeEventListener("keyup", onKeyUp);
  };
}

function scratchpadHasFocusInPage(): boolean {
  const focused = document.activeElement;
  return focused instanceof Element && focused.closest("[data-scratchpad-theme]") !== null;
}

async function browserNotification(title: string, body: string) {
  if (typeof Notification === "undefined") return;
  let permission = Notification.permission;
  if (permission === "default") permission = await Notification.requestPermission();
  if (permission === "granted") new Notification(title, { body });
}

function windowOperation(operation: string, shellCommand: string, browser: () => void = () => {}) {
  return () =>
    quietly(operation, async () => {
      if (isInsideShell()) await command(shellCommand);
      else browser();
    }, undefined);
}

export const NativeBridge = {
  // ---- clipboard and paste ----
  async copyText(text: string): Promise<void> {
    if (text === "") return;
    if (isInsideShell()) await invoke(builtin.clipboardWriteText, { text });
    else await navigator.clipboard.writeText(text);
  },

  async autoPaste(text: string, target?: number | null): Promise<void> {
    if (text === "") return;
    await NativeBridge.copyText(text);
    if (!isInsideShell()) throw new Error(autoPasteUnavailableMessage);
    await invoke("auto_paste", { text, expectedTarget: target ?? null });
  },

  // ---- foreground target ----
  async captureForegroundTarget(): Promise<number | null> {
    if (!isInsideShell()) return null;
    const handle = await invoke<number | null>("capture_foreground_target");
    return typeof handle === "number" ? handle : null;
  },

  async describeForegroundApp(target: number | null): Promise<ForegroundApp | null> {
    if (!isInsideShell()) return null;
    return (await invoke<ForegroundApp | null>("describe_foreground_app", { target })) ?? null;
  },

  async isScratchpadDictationTarget(): Promise<boolean> {
    try {
      if (!isInsideShell()) return scratchpadHasFocusInPage();
      const known = scratchpadWindow?.ipc === shellIpc() ? scratchpadWindow : null;
      const label = known && loadedWindowModule ? known.windowLabel : await learnScratchpadWindow();
      if (label === null) return false;
      const shellWindow = loadedWindowModule ?? (await loadWindowModule());
      return await shellWindow.isFocused(label).catch((error: unknown) => {
        // The window may be gone: the next start asks the list again.
        if (scratchpadWindow?.windowLabel === label) scratchpadWindow = null;
        throw error;
      });
    } catch {
      return false;
    }
  },

  // ---- windows ----
  openDashboard: windowOperation("openDashboard", "open_dashboard"),
  hideDashboard: windowOperation("hideDashboard", "hide_dashboard"),
  showPill: windowOperation("showPill", "show_pill"),
  hidePill: windowOperation("hidePill", "hide_pill"),
  openScratchpad: windowOperation("openScratchpad", "open_scratchpad", () => window.dispatchEvent(new Event(openScratchpadEvent))),
  hideScratchpad: windowOperation("hideScratchpad", "hide_scratchpad"),
  closeScratchpad: windowOperation("closeScratchpad", "close_scratchpad"),
  minimizeWindow: windowOperation("minimizeWindow", "minimize_window"),
  closeWindow: windowOperation("closeWindow", "close_window"),

  async startDragging(): Promise<void> {
    if (!isInsideShell()) return;
    try {
      await windowControl("startDragging", "start_dragging");
    } catch (error) {
      console.warn("[NativeBridge] startDragging warning:", error);
    }
  },

  minimizeDashboard: () => quietly("minimizeDashboard", async () => { if (isInsideShell()) await windowControl("minimize", "minimize_dashboard"); }, undefined),
  minimizeScratchpad: () => quietly("minimizeScratchpad", async () => { if (isInsideShell()) await windowControl("minimize", "minimize_scratchpad"); }, undefined),
  toggleMaximizeDashboard: () => quietly("toggleMaximizeDashboard", async () => { if (isInsideShell()) await windowControl("toggleMaximize", "toggle_maximize_dashboard"); }, undefined),
  toggleMaximizeScratchpad: () => quietly("toggleMaximizeScratchpad", async () => { if (isInsideShell()) await windowControl("toggleMaximize", "toggle_maximize_scratchpad"); }, undefined),

  setWindowMode: (mode: string) => quietly("setWindowMode", async () => { if (isInsideShell()) await command("set_window_mode", { mode }); }, undefined),
  resizeWindow: (width: number, height: number) => quietly("resizeWindow", async () => { if (isInsideShell()) await command("resize_window", { width, height }); }, undefined),

  // ---- pill geometry ----
  setCursorPassthrough: (ignore: boolean) => quietly("setCursorPassthrough", async () => { if (isInsideShell()) await command("set_cursor_passthrough", { ignore }); }, undefined),
  setPillExpanded: (expanded: boolean) => quietly("setPillExpanded", async () => { if (isInsideShell()) await command("set_pill_expanded", { expanded }); }, undefined),
  setPillInteractionRegions: (regions: InteractionRect[], visualRegions?: InteractionRect[]) =>
    quietly("setPillInteractionRegions", async () => {
      if (isInsideShell()) await command("set_pill_interaction_regions", { regions, visualRegions: visualRegions ?? regions, ...viewport() });
    }, undefined),
  /** Whether the shell can keep a window's shape to what the page paints. */
  canShapeToPaint: () => typeof shellIpc()?.paintedShape === "function",
  setPaintedShape: (rects: InteractionRect[] | null) =>
    quietly("setPaintedShape", async () => {
      const ipc = shellIpc();
      if (typeof ipc?.paintedShape === "function") await ipc.paintedShape(rects);
    }, undefined),
  openPillFlyout: () =>
    quietly("openPillFlyout", async () => (isInsideShell() ? String((await invoke("open_pill_flyout")) ?? "") : "bottom-center"), "bottom-center"),
  closePillFlyout: () => quietly("closePillFlyout", async () => { if (isInsideShell()) await command("close_pill_flyout"); }, undefined),

  async getPillDockState(): Promise<[boolean, string]> {
    const answer = await invoke<[boolean, string]>("get_pill_dock_state");
    return [answer?.[0] === true, typeof answer?.[1] === "string" ? answer[1] : ""];
  },

  async startDockDrag(): Promise<void> {
    if (isInsideShell()) await command("start_dock_drag");
  },

  revealDockDragOverlay: () =>
    quietly("revealDockDragOverlay", async () => (isInsideShell() ? (await invoke("reveal_dock_drag_overlay", viewport())) === true : false), false),
  finishDockDrag: (preset: string) =>
    quietly("finishDockDrag", async () => (isInsideShell() ? String((await invoke("finish_dock_drag", { preset })) ?? preset) : preset), preset),
  dockPillPosition: (preset: string) =>
    quietly("dockPillPosition", async () => (isInsideShell() ? String((await invoke("dock_pill_position", { preset })) ?? preset) : preset), preset),
  snapToNearestEdge: () =>
    quietly("snapToNearestEdge", async () => (isInsideShell() ? String((await invoke("snap_to_nearest_edge")) ?? "bottom-center") : "bottom-center"), "bottom-center"),

  // ---- shortcut ----
  async applyShortcut(shortcut: string): Promise<string> {
    if (!isInsideShell()) {
      Object.assign(browserShortcut, { current: shortcut, held: false, heldKey: "" });
      return shortcut;
    }
    return String(await invoke("apply_global_shortcut", { shortcut }));
  },

  async getActiveShortcut(): Promise<string> {
    if (!isInsideShell()) return browserShortcut.current;
    return String(await invoke("get_active_shortcut"));
  },

  async setShortcutCapture(active: boolean): Promise<void> {
    if (!isInsideShell()) {
      Object.assign(browserShortcut, { capture: active, held: false, heldKey: "" });
      return;
    }
    await command("set_shortcut_capture", { active });
  },

  async getPressedModifierShortcut(): Promise<string | null> {
    if (!isInsideShell()) return null;
    const chord = await invoke<string | null>("get_pressed_modifier_shortcut");
    return typeof chord === "string" ? chord : null;
  },

  async onShortcutEvent(callback: (payload: ShortcutEventPayload) => void): Promise<Unsubscribe> {
    if (!isInsideShell()) return emulateShortcut(callback);
    const unsubscribe = listen(shellEvents.shortcut, (payload) => callback(payload as ShortcutEventPayload));
    if (scratchpadWindow?.ipc !== shellIpc()) learnScratchpadWindow().catch(() => {});
    return unsubscribe;
  },

  // ---- recording relay ----
  async requestRecordingAction(action: RecordingAction): Promise<void> {
    if (!isInsideShell()) {
      window.dispatchEvent(new CustomEvent(recordingCommandWindowEvent, { detail: action }));
      return;
    }
    await command("request_recording_action", { action });
  },

  async broadcastRecordingState(state: unknown): Promise<void> {
    if (isInsideShell()) await command("broadcast_recording_state", { payload: state });
  },

  async onRecordingCommand(callback: (action: RecordingAction) => void): Promise<Unsubscribe> {
    if (!isInsideShell()) {
      const onEvent = (event: Event) => callback((event as CustomEvent<RecordingAction>).detail);
      window.addEventListener(recordingCommandWindowEvent, onEvent);
      return () => window.removeEventListener(recordingCommandWindowEvent, onEvent);
    }
    return listen(shellEvents.recordingCommand, (payload) => callback(payload as RecordingAction));
  },

  async onRecordingState<T = unknown>(callback: (state: T) => void): Promise<Unsubscribe> {
    if (!isInsideShell()) return () => {};
    return listen(shellEvents.recordingState, (payload) => callback(payload as T));
  },

  // ---- system ----
  async setAutostart(enabled: boolean): Promise<void> {
    if (isInsideShell()) await command("set_autostart", { enabled });
  },

  async isAutostartEnabled(): Promise<boolean> {
    if (!isInsideShell()) return false;
    try {
      return (await invoke("is_autostart_enabled")) === true;
    } catch (error) {
      console.warn("[NativeBridge] isAutostartEnabled error:", error);
      return false;
    }
  },

  async muteMediaPlayback(mute: boolean): Promise<void> {
    if (!isInsideShell()) return;
    try {
      await command("mute_media_playback", { mute });
    } catch (error) {
      console.warn("[NativeBridge] muteMediaPlayback error:", error);
    }
  },

  async showNotification(title: string, body: string): Promise<void> {
    try {
      if (isInsideShell()) await command("show_system_notification", { title, body });
      else await browserNotification(title, body);
    } catch (error) {
      console.warn("[NativeBridge] showNotification error:", error);
    }
  },
};
