// The live recording state that the root holds: the recording window writes it, every other
// window mirrors it.
export type RecordingStatus = "idle" | "requesting_permission" | "recording" | "processing" | "error";

export interface RootRecordingState {
  status: RecordingStatus;
  volume: number;
  durationSec: number;
  lastCleanText: string;
  scratchpadTarget: boolean;
  scratchpadDictation: unknown;
  errorMessage: string;
  retryUntil: number;
  retryAt: number;
  cancelUndoUntil: number;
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
