// The live recording state that the root holds: the recording window writes it, every other
// window mirrors it.
import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { RecordingAction } from "./native-bridge";

export type { RecordingAction };
export type RecordingStatus = "idle" | "requesting_permission" | "recording" | "processing" | "error";

export const recordingStatuses: readonly RecordingStatus[] = ["idle", "requesting_permission", "recording", "processing", "error"];
export const recordingActions: readonly RecordingAction[] = ["toggle", "start", "stop", "cancel", "retry", "discard", "undo"];

/** The last successful dictation whose start found the scratchpad focused. */
export interface ScratchpadDictation {
  id: string;
  text: string;
}

export interface RootRecordingState {
  status: RecordingStatus;
  volume: number;
  durationSec: number;
  lastCleanText: string;
  scratchpadTarget: boolean;
  scratchpadDictation: ScratchpadDictation | null;
  errorMessage: string;
  retryUntil: number;
  retryAt: number;
  cancelUndoUntil: number;
}

/** What the recording window publishes on every change, in this field order. */
export interface RecordingState {
  userId: string;
  status: RecordingStatus;
  volume: number;
  durationSec: number;
  lastCleanText: string;
  scratchpadTarget: boolean;
  scratchpadDictation: ScratchpadDictation | null;
  errorMessage: string;
  cancelUndoUntil: number;
  retryUntil: number;
  retryAt: number;
}

export const idleRecordingState: Readonly<RootRecordingState> = Object.freeze({
  status: "idle",
  volume: 0,
  durationSec: 0,
  lastCleanText: "",
  scratchpadTarget: false,
  scratchpadDictation: null,
  errorMessage: "",
  retryUntil: 0,
  retryAt: 0,
  cancelUndoUntil: 0,
});

/** A dictation is under way: history and settings changes are refused meanwhile. */
export function isBusyStatus(status: unknown): boolean {
  return status === "requesting_permission" || status === "recording" || status === "processing";
}

export function isRecordingStatus(value: unknown): value is RecordingStatus {
  return typeof value === "string" && (recordingStatuses as readonly string[]).includes(value);
}

export function isRecordingAction(value: unknown): value is RecordingAction {
  return typeof value === "string" && (recordingActions as readonly string[]).includes(value);
}

/**
 * The recording operations the root hands to the screens. `onFinishRecord` and `onUndoCancel`
 * are the pill's only; `onCancelRecord` dismisses an error in the calling window alone.
 */
export interface RecordingActions {
  onToggleRecord: () => void;
  onFinishRecord: () => void;
  onCancelRecord: () => void;
  onRetry: () => void;
  onDiscard: () => void;
  onUndoCancel: () => void;
}

/** The state record as broadcast by the recording window for a user. */
export function recordingStateFor(userId: string, state: RootRecordingState): RecordingState {
  return {
    userId,
    status: state.status,
    volume: state.volume,
    durationSec: state.durationSec,
    lastCleanText: state.lastCleanText,
    scratchpadTarget: state.scratchpadTarget,
    scratchpadDictation: state.scratchpadDictation,
    errorMessage: state.errorMessage,
    cancelUndoUntil: state.cancelUndoUntil,
    retryUntil: state.retryUntil,
    retryAt: state.retryAt,
  };
}

type Listener = () => void;

/**
 * The fields a recording changes many times a second (the level every display frame, the
 * duration every 100 ms). Only what shows them follows them; the rest of a page renders
 * from the state without them, so that a window showing neither spends nothing on them.
 */
export type LevelField = "volume" | "durationSec";
export type ShownRecordingState = Omit<RootRecordingState, LevelField>;
const levelFields: ReadonlySet<string> = new Set<LevelField>(["volume", "durationSec"]);

function withoutLevel({ volume: _volume, durationSec: _duration, ...shown }: RootRecordingState): ShownRecordingState {
  return shown;
}

function sameValue(key: keyof RootRecordingState, a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  // A mirrored state carries a fresh copy of this record with every broadcast.
  if (key !== "scratchpadDictation" || !a || !b) return false;
  const x = a as ScratchpadDictation;
  const y = b as ScratchpadDictation;
  return x.id === y.id && x.text === y.text;
}

/**
 * The one place the recording state lives in a page: every step reads and writes it
 * synchronously, and the rendered copy follows it.
 */
export class RecordingStore {
  private state: RootRecordingState = idleRecordingState;
  private shown: ShownRecordingState = withoutLevel(idleRecordingState);
  private readonly listeners = new Set<Listener>();

  get = (): RootRecordingState => this.state;

  /** The state without the level fields: the same object until another field changes. */
  getShown = (): ShownRecordingState => this.shown;

  set(patch: Partial<RootRecordingState> | ((current: RootRecordingState) => Partial<RootRecordingState>)): void {
    const changes = typeof patch === "function" ? patch(this.state) : patch;
    const next: Partial<Record<keyof RootRecordingState, unknown>> = {};
    let changed = false;
    let shownChanged = false;
    for (const key of Object.keys(changes) as (keyof RootRecordingState)[]) {
      if (sameValue(key, changes[key], this.state[key])) continue;
      next[key] = changes[key];
      changed = true;
      if (!levelFields.has(key)) shownChanged = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...(next as Partial<RootRecordingState>) };
    if (shownChanged) this.shown = withoutLevel(this.state);
    for (const listener of [...this.listeners]) listener();
  }

  replace(next: RootRecordingState): void {
    this.set(next);
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

const RecordingLevelContext = createContext<RecordingStore | null>(null);
const noSubscription = () => () => {};

/** Gives the components below the store whose level they show. */
export function RecordingLevelProvider({ store, children }: { store: RecordingStore; children?: ReactNode }) {
  return createElement(RecordingLevelContext.Provider, { value: store }, children);
}

/** One level field of the page's recording state, followed on its own (0 without a provider). */
export function useRecordingLevel(field: LevelField = "volume"): number {
  const store = useContext(RecordingLevelContext);
  return useSyncExternalStore(store ? store.subscribe : noSubscription, () => (store ? store.get()[field] : 0));
}
