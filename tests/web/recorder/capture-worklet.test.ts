import { beforeAll, describe, expect, it, vi } from "vitest";
import { processingBlockFrames } from "../../../web/dictation/audio-recorder";

// The worklet's processor, driven the way the audio thread drives it: render quanta of 128 frames.
class FakePort {
  posted: unknown[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  postMessage(data: unknown) {
    this.posted.push(data);
  }
}
type Processor = { port: FakePort; process(inputs: Float32Array[][]): boolean };
let Capture: new () => Processor;

beforeAll(async () => {
  vi.stubGlobal(
    "AudioWorkletProcessor",
    class {
      port = new FakePort();
    },
  );
  vi.stubGlobal("registerProcessor", (name: string, processor: new () => Processor) => {
    expect(name).toBe("zelvon-capture");
    Capture = processor;
  });
  await import("../../../web/dictation/capture-worklet");
  vi.unstubAllGlobals();
});

/** `n` frames counting up from `from`, so that every sample says where it came from. */
const ramp = (from: number, n: number) => Float32Array.from({ length: n }, (_, i) => from + i);
const blocks = (port: FakePort) => port.posted.filter((m): m is Float32Array => m instanceof Float32Array);

describe("capture worklet", () => {
  it("posts every 4,096 frames once, in order, across quanta of any length", () => {
    const p = new Capture();
    let at = 0;
    // Quanta of 128 frames, and odd lengths that put a block's end inside a quantum.
    for (const n of [...new Array(40).fill(128), 1000, 3, 5000, 128]) {
      expect(p.process([[ramp(at, n)]])).toBe(true);
      at += n;
    }
    const full = blocks(p.port);
    expect(full.map((b) => b.length)).toEqual(new Array(Math.floor(at / processingBlockFrames)).fill(processingBlockFrames));
    full.forEach((b, k) => expect([b[0], b[4095]]).toEqual([k * 4096, k * 4096 + 4095]));
    // Each block is a buffer of its own, handed over rather than reused.
    expect(new Set(full.map((b) => b.buffer)).size).toBe(full.length);
  });

  it("on a flush hands over the block in progress, then says so, then takes nothing more", () => {
    const p = new Capture();
    p.process([[ramp(0, 4096 + 300)]]);
    p.port.onmessage!({ data: "flush" });
    expect(p.port.posted.map((m) => (m instanceof Float32Array ? m.length : m))).toEqual([4096, 300, "flushed"]);
    expect(Array.from(blocks(p.port)[1].subarray(0, 3))).toEqual([4096, 4097, 4098]);
    expect(p.process([[ramp(0, 128)]])).toBe(false);
    p.port.onmessage!({ data: "flush" });
    expect(p.port.posted).toHaveLength(3);
  });

  it("keeps nothing for a quantum without an input channel", () => {
    const p = new Capture();
    expect(p.process([[]])).toBe(true);
    expect(p.process([])).toBe(true);
    p.port.onmessage!({ data: "flush" });
    expect(p.port.posted.map((m) => (m instanceof Float32Array ? m.length : m))).toEqual([0, "flushed"]);
  });
});
