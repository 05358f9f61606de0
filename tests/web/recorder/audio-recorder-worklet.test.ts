import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioRecorder, closeCaptureContext } from "../../../web/dictation/audio-recorder";

// An audio platform with worklets: the node's port is a real message channel, so blocks the
// worklet posts reach the page only when its thread takes a turn, as they do in an engine.

class FakeNode {
  connections: unknown[] = [];
  connect(to: unknown) {
    this.connections.push(to);
  }
  disconnect() {}
}

class FakeWorkletNode extends FakeNode {
  readonly port: MessagePort;
  /** The worklet's end of the port: what the capture thread posts. */
  readonly thread: MessagePort;
  constructor(
    readonly context: FakeContext,
    readonly name: string,
    readonly options: AudioWorkletNodeOptions,
  ) {
    super();
    const channel = new MessageChannel();
    this.port = channel.port1;
    this.thread = channel.port2;
    context.node = this;
  }
}

class FakeContext extends EventTarget {
  static rate = 48000;
  sampleRate = FakeContext.rate;
  state: AudioContextState = "running";
  destination = new FakeNode();
  source = new FakeNode();
  analyser = Object.assign(new FakeNode(), { fftSize: 0, smoothingTimeConstant: 0, frequencyBinCount: 32, getByteFrequencyData() {} });
  gain = Object.assign(new FakeNode(), { gain: { value: 1 } });
  node: FakeWorkletNode | null = null;
  modules: string[] = [];
  audioWorklet: { addModule(url: string): Promise<void> } | undefined = {
    addModule: async (url: string) => {
      this.modules.push(url);
    },
  };
  constructor() {
    super();
    contexts.push(this);
  }
  async resume() {
    this.state = "running";
  }
  async suspend() {
    if (this.state !== "closed") this.state = "suspended";
  }
  async close() {
    this.state = "closed";
  }
  createMediaStreamSource() {
    return this.source;
  }
  createAnalyser() {
    return this.analyser;
  }
  createGain() {
    return this.gain;
  }
  createScriptProcessor(): never {
    throw new Error("the worklet is used where the engine has one");
  }
}

let contexts: FakeContext[] = [];
const track = () => Object.assign(new EventTarget(), { kind: "audio", stop: vi.fn() });

beforeEach(() => {
  contexts = [];
  FakeContext.rate = 48000;
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
  vi.stubGlobal("requestAnimationFrame", () => 1);
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  const stream = () => {
    const tracks = [track()];
    return { getAudioTracks: () => tracks, getTracks: () => tracks };
  };
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia: vi.fn(async () => stream()) } });
});
afterEach(() => {
  closeCaptureContext();
  for (const c of contexts) c.node?.thread.close();
  vi.unstubAllGlobals();
});

const block = (value: number, n = 4096) => new Float32Array(n).fill(value);
/** Lets the page take turns until the port has delivered what was posted. */
const turns = async (n = 5) => {
  for (let i = 0; i < n; i += 1) await new Promise((r) => setTimeout(r, 0));
};
/** The capture thread's side: answers a flush with the block in progress, as the worklet does. */
function answerFlush(node: FakeWorkletNode, rest: Float32Array) {
  node.thread.onmessage = (e) => {
    if (e.data !== "flush") return;
    node.thread.postMessage(rest);
    node.thread.postMessage("flushed");
  };
}
const pcm = async (blob: Blob) => Array.from(new Int16Array((await blob.arrayBuffer()).slice(44)));

describe("AudioRecorder with a capture worklet", () => {
  it("loads the worklet, wires it like the block processor and keeps the blocks it posts", async () => {
    const rec = new AudioRecorder();
    const reported: Array<[number, number]> = [];
    await rec.start(null, "", null, false, (rms, ms) => reported.push([rms, ms]));
    const ctx = contexts[0];
    const node = ctx.node!;
    expect(ctx.modules).toHaveLength(1);
    expect(node.name).toBe("zelvon-capture");
    expect(node.options).toMatchObject({ numberOfInputs: 1, channelCount: 1, channelCountMode: "explicit", channelInterpretation: "speakers" });
    expect(ctx.source.connections).toEqual([ctx.analyser, node]);
    expect(node.connections).toEqual([ctx.gain]);
    expect(ctx.gain.connections).toEqual([ctx.destination]);
    expect(ctx.gain.gain.value).toBe(0);

    node.thread.postMessage(block(0.5));
    node.thread.postMessage(block(-0.25));
    await turns();
    expect(reported).toEqual([[0.5, (4096 / 48000) * 1000], [0.25, (4096 / 48000) * 1000]]);
    answerFlush(node, block(0, 0));
    const samples = await pcm(await rec.stop());
    expect(samples).toHaveLength(Math.round((8192 * 16000) / 48000));
    expect([samples[0], samples.at(-1)]).toEqual([16383, -8192]);
    await vi.waitFor(() => expect(ctx.state).toBe("suspended"));
  });

  it("a stop keeps the blocks still on their way and the block in progress, in order", async () => {
    FakeContext.rate = 16000;
    const rec = new AudioRecorder();
    const reported = vi.fn();
    await rec.start(null, "", null, false, reported);
    const node = contexts[0].node!;
    node.thread.postMessage(block(0.1, 4096));
    await turns();
    // Captured while the page was busy: posted, not yet read when the stop comes.
    node.thread.postMessage(block(0.2, 4096));
    node.thread.postMessage(block(0.3, 4096));
    answerFlush(node, block(0.4, 100));
    const track = rec.mediaStream!.getTracks()[0] as unknown as { stop: ReturnType<typeof vi.fn> };
    const pending = rec.stop();
    rec.cancel();
    // The microphone stays open until the worklet has taken its last quantum.
    expect(contexts[0].state).toBe("running");
    expect(track.stop).not.toHaveBeenCalled();
    const samples = await pcm(await pending);
    const value = (v: number) => Math.trunc(v * 32767);
    expect(samples).toEqual([...block(value(0.1)), ...block(value(0.2)), ...block(value(0.3)), ...block(value(0.4), 100)].map(Number));
    // What the stop brought in is the file's, not the owner's news; the context closes after it.
    expect(reported).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(contexts[0].state).toBe("suspended"));
    expect(track.stop).toHaveBeenCalled();
    await expect(rec.stop()).rejects.toThrow("Tidak ada rekaman aktif.");
  });

  it.each(["suspended", "closed"] as const)("a stop does not wait for a flush from a context that is %s", async (state) => {
    FakeContext.rate = 16000;
    const rec = new AudioRecorder();
    await rec.start();
    const node = contexts[0].node!;
    node.thread.postMessage(block(0.5, 512));
    await turns();
    contexts[0].state = state;
    // The worklet never answers; the stop goes on with what arrived.
    expect((await pcm(await rec.stop())).length).toBe(512);
  });

  it("gives the same file as the page's own block processor for the same samples", async () => {
    // Both ways of capture, one recording each, the same blocks: the files are byte for byte one.
    const blocks = [block(0.3), Float32Array.from({ length: 4096 }, (_, i) => Math.sin(i / 7)), block(-0.9, 1234)];
    const viaWorklet = new AudioRecorder();
    await viaWorklet.start();
    const node = contexts[0].node!;
    blocks.slice(0, 2).forEach((b) => node.thread.postMessage(b));
    answerFlush(node, blocks[2]);
    const a = new Uint8Array(await (await viaWorklet.stop()).arrayBuffer());
    closeCaptureContext();

    let processor: { onaudioprocess: ((e: unknown) => void) | null } | null = null;
    vi.stubGlobal(
      "AudioContext",
      class extends FakeContext {
        override audioWorklet = undefined;
        override createScriptProcessor(): never {
          processor = Object.assign(new FakeNode(), { onaudioprocess: null });
          return processor as never;
        }
      },
    );
    const viaScript = new AudioRecorder();
    await viaScript.start();
    for (const b of blocks) processor!.onaudioprocess!({ inputBuffer: { getChannelData: () => b } });
    const b = new Uint8Array(await (await viaScript.stop()).arrayBuffer());
    expect(b.length).toBe(a.length);
    expect(Buffer.compare(Buffer.from(a), Buffer.from(b))).toBe(0);
  });

  it("loads the module once for all recordings, each with a node of its own, and the same file for the same samples", async () => {
    const files: Uint8Array[] = [];
    const nodes = new Set<FakeWorkletNode>();
    for (let round = 0; round < 3; round += 1) {
      const rec = new AudioRecorder();
      await rec.start();
      const node = contexts[0].node!;
      nodes.add(node);
      node.thread.postMessage(block(0.3));
      answerFlush(node, Float32Array.from({ length: 700 }, (_, i) => Math.sin(i / 5)));
      files.push(new Uint8Array(await (await rec.stop()).arrayBuffer()));
    }
    expect([contexts.length, contexts[0].modules.length, nodes.size]).toEqual([1, 1, 3]);
    expect(Buffer.compare(Buffer.from(files[0]), Buffer.from(files[2]))).toBe(0);
  });

  it("a module that failed to load is loaded again at the next start", async () => {
    let fail = true;
    vi.stubGlobal(
      "AudioContext",
      class extends FakeContext {
        override audioWorklet = {
          addModule: async (url: string) => {
            this.modules.push(url);
            if (fail) throw new DOMException("no module", "AbortError");
          },
        };
      },
    );
    const rec = new AudioRecorder();
    await expect(rec.start()).rejects.toMatchObject({ message: "no module" });
    fail = false;
    await rec.start();
    expect([contexts.length, contexts[0].modules.length]).toEqual([1, 2]);
    expect(contexts[0].node).not.toBeNull();
    rec.cancel();
  });

  it("a cancel while the worklet loads ends the start", async () => {
    const rec = new AudioRecorder();
    let loaded!: () => void;
    vi.stubGlobal(
      "AudioContext",
      class extends FakeContext {
        override audioWorklet = { addModule: () => new Promise<void>((r) => (loaded = r)) };
      },
    );
    const started = rec.start();
    await vi.waitFor(() => expect(loaded).toBeTypeOf("function"));
    rec.cancel();
    loaded();
    await expect(started).rejects.toMatchObject({ name: "AbortError" });
    expect(contexts[0].node).toBeNull();
    await vi.waitFor(() => expect(contexts[0].state).toBe("suspended"));
  });
});
