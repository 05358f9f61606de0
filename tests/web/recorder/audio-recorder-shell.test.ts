import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioRecorder, encodeWav, processingBlockFrames, shellLevel } from "../../../web/dictation/audio-recorder";
import { shellCaptureCalls, shellCaptureEvents } from "../../../web/dictation/shell-capture";

// A shell that captures the microphone itself: its samples arrive as bridge events in batches of
// any length, base64 of little-endian floats at 16 kHz.

interface Call {
  name: string;
  args: Record<string, unknown>;
}

class FakeShell {
  calls: Call[] = [];
  onEvent: ((name: string, payload: unknown) => void) | null = null;
  capture = true;
  label = "main";
  nextId = 7;
  /** What the next start answers with: an error text, or the capture. */
  startFails: string | null = null;
  /** Batches the shell sends while answering a stop, before the answer. */
  lastBatches: Float32Array[] = [];
  sent = 0;
  sources = [{ deviceId: "alsa_input.usb-mic", label: "USB Microphone" }];

  invoke = async (name: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ name, args });
    if (name === shellCaptureCalls.sources) return this.sources;
    if (name === shellCaptureCalls.start) {
      if (this.startFails) throw new Error(this.startFails);
      return { id: this.nextId, rate: 16000 };
    }
    if (name === shellCaptureCalls.stop) {
      for (const batch of this.lastBatches.splice(0)) this.send(args.id as number, batch);
      return { frames: this.sent };
    }
    throw new Error(`command ${name} not found`);
  };

  send(id: number, samples: Float32Array) {
    const bytes = new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength);
    this.sent += samples.length;
    this.onEvent?.(shellCaptureEvents.samples, { id, samples: Buffer.from(bytes).toString("base64") });
  }
  ended(id: number) {
    this.onEvent?.(shellCaptureEvents.ended, { id });
  }
}

let shell: FakeShell;
let frames: (() => void)[] = [];
beforeEach(() => {
  shell = new FakeShell();
  frames = [];
  window.__ZELVON_IPC__ = shell as never;
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  // The engine's capture is not touched where the shell captures.
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getUserMedia: vi.fn(async () => Promise.reject(new Error("the engine's capture was used"))) },
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const signal = (n: number, from = 0) => Float32Array.from({ length: n }, (_, i) => Math.sin((from + i) / 9) * 0.5);
const bytes = async (blob: Blob) => Buffer.from(await blob.arrayBuffer());

describe("AudioRecorder with the shell's capture", () => {
  it("keeps batches of any length as 4,096-frame blocks and gives the file the same samples give", async () => {
    const recorder = new AudioRecorder();
    const blocks: number[] = [];
    await recorder.start(null, "alsa_input.usb-mic", null, true, (_rms, ms) => blocks.push(ms));
    expect(shell.calls).toEqual([{ name: shellCaptureCalls.start, args: { device: "alsa_input.usb-mic", strict: true } }]);
    const all = signal(3 * processingBlockFrames + 1000);
    // Cut unevenly: 800, 5000, ... and the last part handed over only while the stop is answered.
    const cuts = [0, 800, 5800, 9000, 12000, all.length];
    for (let i = 0; i < cuts.length - 2; i += 1) shell.send(7, all.slice(cuts[i], cuts[i + 1]));
    shell.lastBatches = [all.slice(cuts[cuts.length - 2])];
    expect(blocks).toEqual([256, 256]);
    const wav = await recorder.stop();
    expect(shell.calls.at(-1)).toEqual({ name: shellCaptureCalls.stop, args: { id: 7 } });
    expect(Buffer.compare(await bytes(wav), await bytes(await encodeWav(all)))).toBe(0);
    // A later batch of another capture, or of this one, belongs to no recording.
    shell.send(7, signal(100));
    expect(blocks).toHaveLength(2);
  });

  it("reports the input going away once, and not after its own stop", async () => {
    const lost = vi.fn();
    const recorder = new AudioRecorder();
    await recorder.start(null, "", lost);
    shell.ended(8);
    expect(lost).not.toHaveBeenCalled();
    shell.ended(7);
    shell.ended(7);
    expect(lost).toHaveBeenCalledTimes(1);

    const again = vi.fn();
    const second = new AudioRecorder();
    shell.nextId = 9;
    await second.start(null, "", again);
    shell.send(9, signal(2000));
    const stopping = second.stop();
    shell.ended(9);
    await stopping;
    expect(again).not.toHaveBeenCalled();
  });

  it.each([
    ["NotFoundError", "NotFoundError"],
    ["Connection refused", "Error"],
  ])("a start the shell refuses with %s fails as %s, the engine untouched", async (text, name) => {
    shell.startFails = text;
    const recorder = new AudioRecorder();
    const failure = await recorder.start(null, "gone", null, true).catch((error: unknown) => error);
    expect((failure as Error).name).toBe(name);
    expect(navigator.mediaDevices.getUserMedia).not.toHaveBeenCalled();
    await expect(recorder.stop()).rejects.toThrow();
  });

  it("a cancel while the shell starts the capture ends it", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const invoke = shell.invoke;
    shell.invoke = (name, args) => (name === shellCaptureCalls.start ? new Promise<unknown>((r) => (answer = r)) : invoke(name, args));
    const recorder = new AudioRecorder();
    const starting = recorder.start();
    await Promise.resolve();
    recorder.cancel();
    answer({ id: 7, rate: 16000 });
    await expect(starting).rejects.toMatchObject({ name: "AbortError" });
    await vi.waitFor(() => expect(shell.calls.at(-1)).toEqual({ name: shellCaptureCalls.stop, args: { id: 7 } }));
  });

  it("feeds the level once per frame from the latest samples", async () => {
    const levels: number[] = [];
    const recorder = new AudioRecorder();
    await recorder.start((level) => levels.push(level));
    frames.shift()!();
    shell.send(7, new Float32Array(1024).fill(0.3));
    frames.shift()!();
    frames.shift()!();
    expect(levels[0]).toBe(0);
    expect(levels[2]).toBeGreaterThan(levels[1]);
    expect(levels[2]).toBeLessThanOrEqual(1);
    recorder.cancel();
    frames.shift()?.();
    expect(levels).toHaveLength(3);
  });

  it("lists the shell's inputs", async () => {
    expect(await AudioRecorder.getAudioDevices()).toEqual(shell.sources);
  });
});

describe("shellLevel", () => {
  it.each([
    [0, 0],
    [1e-6, 0],
    [1, 1],
  ])("rms %s is level %s", (rms, level) => expect(shellLevel(rms)).toBeCloseTo(level, 5));
  it("rises with the sound", () => expect(shellLevel(0.001)).toBeLessThan(shellLevel(0.003)));
});
