// Whether the device's storage really takes the pages' writes. The web engine writes local
// storage to disk on its own and drops what does not fit without telling the page, so after
// local writes the page asks the shell, which looks at the profile folder itself. One check at
// a time, at most one a second while writes go on; the shell answers checks that come close
// together from one look at the disk.
import { useSyncExternalStore } from "react";
import { invoke, shellIpc } from "./ipc";

export type StorageProblem = "full" | "read-only" | "unavailable";

export interface StorageHealth {
  /** What the last check found wrong; null while writes are taken. */
  problem: StorageProblem | null;
  /** The profile folder, as the shell names it. */
  folder: string;
  /** The profile could not be read or written when the program started. */
  unusableAtStart: boolean;
  /** Damaged storage files the shell set aside at start-up (reported to this page once). */
  setAside: readonly string[];
  /** The start-up check has answered (or there is no shell to ask). */
  checked: boolean;
}

interface ShellAnswer {
  state?: unknown;
  folder?: unknown;
  atStart?: unknown;
  setAside?: unknown;
}

export const storageCheckCommand = "check_local_storage";
/**
 * How long after a write the shell is asked (writes in between share the check). Longer than the
 * shell's reuse of a probe, so that the probe that answers was taken after the write.
 */
export const confirmDelayMs = 1000;

const problems: readonly string[] = ["full", "read-only", "unavailable"];
const asProblem = (value: unknown): StorageProblem | null => (typeof value === "string" && problems.includes(value) ? (value as StorageProblem) : null);

let health: StorageHealth = { problem: null, folder: "", unusableAtStart: false, setAside: [], checked: false };
const listeners = new Set<() => void>();
let timer: ReturnType<typeof setTimeout> | null = null;
let inFlight = false;
let again = false;

function publish(next: StorageHealth) {
  health = next;
  for (const listener of [...listeners]) listener();
}

function adopt(given: ShellAnswer | null | undefined, atStart: boolean) {
  const answer = given ?? {};
  const problem = asProblem(answer.state);
  const next: StorageHealth = { ...health, problem, checked: true };
  if (typeof answer.folder === "string" && answer.folder) next.folder = answer.folder;
  if (atStart) {
    const start = asProblem(answer.atStart);
    next.unusableAtStart = start === "read-only" || start === "unavailable" || problem === "read-only" || problem === "unavailable";
    next.setAside = Array.isArray(answer.setAside) ? answer.setAside.filter((name): name is string => typeof name === "string") : [];
  }
  if (next.problem !== health.problem || next.folder !== health.folder || atStart || !health.checked) publish(next);
}

/** The start-up check waits this long at most for the shell before the page goes on. */
export const startCheckBoundMs = 5000;

async function ask(atStart: boolean) {
  inFlight = true;
  try {
    const answer = invoke<ShellAnswer>(storageCheckCommand);
    if (!atStart) adopt(await answer, false);
    else {
      let bound: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<never>((_, fail) => (bound = setTimeout(() => fail(new Error("the shell did not answer")), startCheckBoundMs)));
      try {
        adopt(await Promise.race([answer, late]), true);
      } finally {
        clearTimeout(bound);
      }
    }
  } catch (error) {
    // A shell that cannot answer says nothing about the disk: the last answer stands.
    console.warn("[Storage] the storage check failed:", error);
    if (atStart) publish({ ...health, checked: true });
  } finally {
    inFlight = false;
    if (again) {
      again = false;
      schedule();
    }
  }
}

function schedule() {
  timer = setTimeout(() => {
    timer = null;
    void ask(false);
  }, confirmDelayMs);
}

/** The start-up check: once per page, before the page trusts what storage holds. */
export function checkStorageAtStart(): Promise<void> {
  if (!shellIpc()) {
    publish({ ...health, checked: true });
    return Promise.resolve();
  }
  return ask(true);
}

/** A local write was made: the shell confirms, shortly, that the disk took it. */
export function confirmLocalWrite() {
  if (!shellIpc()) return;
  if (timer !== null || inFlight) {
    again = inFlight;
    return;
  }
  schedule();
}

/** The set-aside files have been shown to the user. */
export function dismissSetAside() {
  if (health.setAside.length) publish({ ...health, setAside: [] });
}

export function storageHealth(): StorageHealth {
  return health;
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useStorageHealth(): StorageHealth {
  return useSyncExternalStore(subscribe, storageHealth, storageHealth);
}

/** For tests: back to a page that has not asked yet. */
export function resetStorageHealth() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  inFlight = again = false;
  health = { problem: null, folder: "", unusableAtStart: false, setAside: [], checked: false };
  listeners.clear();
}
