// The page's update state over the shell's built-in updater: one check at a time (later callers
// share it), the download-and-install with its progress, and the restart that follows.
import { useSyncExternalStore } from "react";
import { builtin, invoke, listen } from "../core/ipc";
import { isInsideShell } from "../core/native-bridge";

export type UpdateState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "up-to-date" }
  | { status: "available"; version: string; notes: string }
  | { status: "downloading"; version: string; progress: number | null }
  | { status: "installing" }
  | { status: "error"; message: string };

/** What the shell's update check answers for a release newer than the running one. */
export interface UpdateHandle {
  rid: number;
  version: string;
  body: string;
  currentVersion: string;
  date: string | null;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/** The shell's updater, process and application-information operations the page uses. */
export interface UpdaterShell {
  available(): boolean;
  check(): Promise<UpdateHandle | null>;
  downloadAndInstall(handle: UpdateHandle, onEvent: (event: DownloadEvent) => void): Promise<void>;
  close(handle: UpdateHandle): Promise<void>;
  restart(): Promise<void>;
}

export const updaterOperations = {
  check: "updater|check",
  downloadAndInstall: "updater|download_and_install",
  closeResource: "resources|close",
} as const;

/** The prefix of the event name under which the shell reports one download's progress. */
export const downloadEventPrefix = "updater://download/";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function parseUpdateHandle(answer: unknown): UpdateHandle | null {
  if (answer === null || answer === undefined) return null;
  const raw = answer as Record<string, unknown>;
  if (typeof raw !== "object" || typeof raw.rid !== "number" || typeof raw.version !== "string" || raw.version === "") {
    throw new Error("The updater answered an unreadable update");
  }
  return {
    rid: raw.rid,
    version: raw.version,
    body: text(raw.body),
    currentVersion: text(raw.currentVersion),
    date: typeof raw.date === "string" ? raw.date : null,
    rawJson: raw.rawJson ?? null,
  };
}

/** A progress event as the shell sends it: the record, or its JSON text. */
function readDownloadEvent(payload: unknown): DownloadEvent | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value && typeof value === "object" && typeof (value as { event?: unknown }).event === "string" ? (value as DownloadEvent) : null;
}

let downloadCounter = 0;

/** The updater as the desktop shell offers it through the page bridge. */
export const shellUpdater: UpdaterShell = {
  available: () => isInsideShell(),
  async check() {
    return parseUpdateHandle(await invoke(updaterOperations.check, {}));
  },
  async downloadAndInstall(handle, onEvent) {
    // Each download gets its own event name, so a late event of an earlier one cannot move this
    // one's progress.
    downloadCounter += 1;
    const eventName = `${downloadEventPrefix}${handle.rid}-${downloadCounter}`;
    const stop = listen(eventName, (payload) => {
      const event = readDownloadEvent(payload);
      if (event) onEvent(event);
    });
    try {
      await invoke(updaterOperations.downloadAndInstall, { rid: handle.rid, onEvent: eventName });
    } finally {
      stop();
    }
  },
  async close(handle) {
    await invoke(updaterOperations.closeResource, { rid: handle.rid });
  },
  async restart() {
    await invoke(builtin.processRestart, {});
  },
};

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

const busy = (state: UpdateState) => state.status === "downloading" || state.status === "installing";

export interface Updater {
  getState(): UpdateState;
  subscribe(listener: () => void): () => void;
  checkForUpdate(): Promise<UpdateState>;
  installUpdate(): Promise<void>;
}

export function createUpdater(shell: UpdaterShell): Updater {
  let state: UpdateState = { status: "idle" };
  let pending: UpdateHandle | null = null;
  let inFlight: Promise<UpdateState> | null = null;
  const listeners = new Set<() => void>();

  const setState = (next: UpdateState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };

  async function runCheck(): Promise<UpdateState> {
    setState({ status: "checking" });
    try {
      const found = await shell.check();
      // An install that started while the check ran (the reminder's button) goes on with the
      // handle it took; what the check found is not needed, and the state stays the install's.
      if (busy(state)) {
        if (found && found.rid !== pending?.rid) void shell.close(found).catch(() => {});
        return state;
      }
      if (pending && pending !== found && pending.rid !== found?.rid) {
        const outdated = pending;
        void shell.close(outdated).catch(() => {});
      }
      pending = found;
      setState(found ? { status: "available", version: found.version, notes: found.body } : { status: "up-to-date" });
    } catch (error) {
      if (!busy(state)) setState({ status: "error", message: failureText(error) });
    }
    return state;
  }

  return {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    checkForUpdate() {
      if (!shell.available() || busy(state)) return Promise.resolve(state);
      if (inFlight) return inFlight;
      const check = runCheck().finally(() => {
        inFlight = null;
      });
      inFlight = check;
      return check;
    },
    async installUpdate() {
      if (!shell.available()) return;
      const update = pending;
      if (!update || busy(state)) return;
      let total = 0;
      let received = 0;
      setState({ status: "downloading", version: update.version, progress: null });
      try {
        await shell.downloadAndInstall(update, (event) => {
          if (event.event === "Started") {
            const length = Number(event.data?.contentLength ?? 0);
            total = Number.isFinite(length) && length > 0 ? length : 0;
          } else if (event.event === "Progress") {
            const chunk = Number(event.data?.chunkLength ?? 0);
            if (Number.isFinite(chunk) && chunk > 0) received += chunk;
            setState({ status: "downloading", version: update.version, progress: total > 0 ? Math.min(100, Math.round((received / total) * 100)) : null });
          } else {
            setState({ status: "installing" });
          }
        });
        await shell.restart();
      } catch (error) {
        setState({ status: "error", message: failureText(error) });
      }
    },
  };
}

let pageUpdater = createUpdater(shellUpdater);

/** Runs one update check, or joins the one in flight; never fails. */
export const checkForUpdate = () => pageUpdater.checkForUpdate();
/** Downloads and installs the pending update, then restarts; nothing without a pending update. */
export const installUpdate = () => pageUpdater.installUpdate();

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(
    (listener) => pageUpdater.subscribe(listener),
    () => pageUpdater.getState(),
  );
}

/** Test hook: the page's update state back to its start, over the given shell. */
export function resetPageUpdater(shell: UpdaterShell = shellUpdater): void {
  pageUpdater = createUpdater(shell);
}

/** The running application's version; null outside the shell or when it cannot be read. */
export async function readAppVersion(): Promise<string | null> {
  if (!isInsideShell()) return null;
  try {
    const version = await invoke(builtin.appVersion, {});
    return typeof version === "string" && version !== "" ? version : null;
  } catch {
    return null;
  }
}
