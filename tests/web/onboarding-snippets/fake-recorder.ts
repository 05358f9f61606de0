// A stand-in for the microphone recorder: each test drives when the microphone opens, what it
// hears and what the recording holds.
import { vi } from "vitest";

export interface FakeStart {
  deviceId: string;
  strict: boolean;
  onTrackEnded: (() => void) | null;
  onBlock: ((rms: number, ms: number) => void) | null;
  open: () => void;
  fail: (error: unknown) => void;
}

export const recorders: FakeRecorder[] = [];
export const devices = { list: [] as { deviceId: string; label: string }[] };

export class FakeRecorder {
  static getAudioDevices = vi.fn(async () => devices.list);
  started: FakeStart | null = null;
  cancelled = 0;
  stopped = 0;
  wav = new Blob([new Uint8Array(44)], { type: "audio/wav" });

  constructor() {
    recorders.push(this);
  }

  start(_level: unknown, deviceId = "", onTrackEnded: (() => void) | null = null, strict = false, onBlock: ((rms: number, ms: number) => void) | null = null) {
    return new Promise<void>((resolve, reject) => {
      this.started = { deviceId, strict, onTrackEnded, onBlock, open: resolve, fail: reject };
    });
  }

  async stop() {
    this.stopped += 1;
    return this.wav;
  }

  cancel() {
    this.cancelled += 1;
  }

  cleanup() {}
}

export function lastRecorder(): FakeRecorder {
  const last = recorders[recorders.length - 1];
  if (!last) throw new Error("no recorder was created");
  return last;
}

export function resetRecorders() {
  recorders.length = 0;
  devices.list = [];
}
