// The page's side of the shell's page bridge. The shell installs `window.__ZELVON_IPC__` before
// any page script runs; outside the shell it is absent. Everything else of the page reaches the
// shell through this module (and, above it, NativeBridge).

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface ShellIpc {
  /** The label of the window this page runs in. */
  readonly label: string;
  /** Runs a shell command or a built-in operation; rejects with an Error carrying the shell's text. */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /**
   * Where the backend has it: tells the shell which parts of a transparent window the page paints
   * (CSS pixels), so that the window's shape keeps to them; null lets the region alone decide.
   */
  paintedShape?: (rects: { x: number; y: number; width: number; height: number }[] | null) => Promise<unknown>;
  /** Set by the page; the shell calls it for every event sent to this window. */
  onEvent?: ((name: string, payload: unknown) => void) | null;
}

declare global {
  interface Window {
    __ZELVON_IPC__?: ShellIpc;
  }
}

/** Identifiers of the framework's built-in operations that the pages call. */
export const builtin = {
  clipboardWriteText: "clipboard|write_text",
  windowStartDragging: "window|start_dragging",
  windowMinimize: "window|minimize",
  windowToggleMaximize: "window|toggle_maximize",
  windowIsMaximized: "window|is_maximized",
  windowIsFocused: "window|is_focused",
  webviewGetAll: "webview|get_all",
  appVersion: "app|version",
  processRestart: "process|restart",
} as const;

export function shellIpc(): ShellIpc | null {
  if (typeof window === "undefined") return null;
  const ipc = window.__ZELVON_IPC__;
  return ipc && typeof ipc === "object" && typeof ipc.invoke === "function" ? ipc : null;
}

function toError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : JSON.stringify(reason));
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = shellIpc();
  if (!ipc) throw new Error("Not running inside the desktop shell");
  try {
    return (await ipc.invoke(name, args)) as T;
  } catch (reason) {
    throw toError(reason);
  }
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();
let dispatcherFor: ShellIpc | null = null;

function dispatch(name: string, payload: unknown) {
  const set = listeners.get(name);
  if (!set) return;
  for (const listener of [...set]) {
    try {
      listener(payload);
    } catch (error) {
      console.error(`[NativeBridge] listener for ${name} error:`, error);
    }
  }
}

/** Starts delivering the shell's events named `name` to `listener`; answers the unsubscribe. */
export function listen(name: string, listener: Listener): () => void {
  const ipc = shellIpc();
  if (!ipc) throw new Error("Not running inside the desktop shell");
  if (dispatcherFor !== ipc || ipc.onEvent !== dispatch) {
    ipc.onEvent = dispatch;
    dispatcherFor = ipc;
  }
  let set = listeners.get(name);
  if (!set) listeners.set(name, (set = new Set()));
  // Each subscription is its own entry, so one callback subscribed twice is called twice.
  const entry: Listener = (payload) => listener(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}
