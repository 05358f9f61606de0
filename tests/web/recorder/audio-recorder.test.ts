import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  AudioRecorder,
  closeCaptureContext,
  conversionBudgetMs,
  encodeWav,
  noActiveRecording,
  noAudioTrack,
  recordingTooShort,
  recordingWav,
  resampleTo16k,
} from "../../../web/dictation/audio-recorder";

async function wavSamples(blob: Blob): Promise<{ view: DataView; samples: number[] }> {
  const view = new DataView(await blob.arrayBuffer());
  const samples: number[] = [];
  for (let at = 44; at < view.byteLength; at += 2) samples.push(view.getInt16(at, true));
  return { view, samples };
}

const ascii = (view: DataView, at: number, n: number) => String.fromCharCode(...Array.from({ length: n }, (_, i) => view.getUint8(at + i)));

describe("encodeWav", () => {
  it("writes the 44-byte PCM header and clamped 16-bit samples", async () => {
    const input = Float32Array.from([1, -1, 0.5, -0.5, 2, -3, NaN, 0, 0.25]);
    const blob = await encodeWav(input);
    expect(blob.type).toBe("audio/wav");
    const { view, samples } = await wavSamples(blob);
    expect(view.byteLength).toBe(44 + 2 * input.length);
    expect([ascii(view, 0, 4), ascii(view, 8, 4), ascii(view, 12, 4), ascii(view, 36, 4)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([36 + 18, 16, 1, 1]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([16000, 32000, 2, 16]);
    expect(view.getUint32(40, true)).toBe(18);
    expect(samples).toEqual([32767, -32768, 16383, -16384, 32767, -32768, 0, 0, 8191]);
  });

  it("an empty recording is a bare header", async () => {
    const { view } = await wavSamples(await encodeWav(new Float32Array(0)));
    expect([view.byteLength, view.getUint32(4, true), view.getUint32(40, true)]).toEqual([44, 36, 0]);
  });
});

describe("resampleTo16k", () => {
  it("leaves 16 kHz samples untouched", async () => {
    const input = Float32Array.from([0.1, 0.2]);
    expect(await resampleTo16k(input, 16000)).toBe(input);
  });

  it.each([
    [48000, 48000, 16000],
    [44100, 44100, 16000],
    [44100, 1000, 363],
    [22050, 7, 5],
    [8000, 3, 6],
    [48000, 1, 1],
  ])("%i Hz, %i samples -> %i samples", async (rate, length, expected) => {
    expect((await resampleTo16k(new Float32Array(length), rate)).length).toBe(expected);
  });

  it("interpolates linearly and never reads beyond the last input sample", async () => {
    // A ramp: the value of each sample is its index, so the output is the read position.
    const ramp = Float32Array.from({ length: 1000 }, (_, i) => i);
    const out = await resampleTo16k(ramp, 44100);
    const ratio = 44100 / 16000;
    expect(out[1]).toBeCloseTo(ratio, 3);
    expect(out[100]).toBeCloseTo(100 * ratio, 2);
    expect(Number.isNaN(out[out.length - 1])).toBe(false);
    expect(out[out.length - 1]).toBeLessThanOrEqual(999);
    const up = await resampleTo16k(Float32Array.from([0, 1, 2]), 8000);
    expect(Array.from(up)).toEqual([0, 0.5, 1, 1.5, 2, 2]);
  });

  it.each([48000, 44100, 22050, 16000, 11025, 8000])(
    "a recording at %i Hz read from blocks of any length is the file of its joined samples",
    async (rate) => {
      // The samples of the file, worked out the plain way: joined, interpolated, clamped.
      // Single-sample blocks put a block boundary at every place a step can begin or end.
      const lengths = [...new Array(20_000).fill(1), 4096, 3, 0, 9000, 17, 4095, 4097, 70_000, 2];
      let seed = 7;
      const blocks = lengths.map((n) =>
        Float32Array.from({ length: n }, () => {
          seed = (seed * 16807) % 2147483647;
          return (seed / 2147483647) * 2.4 - 1.2;
        }),
      );
      const joined = new Float32Array(lengths.reduce((a, b) => a + b, 0));
      blocks.reduce((at, b) => (joined.set(b, at), at + b.length), 0);
      const ratio = rate / 16000;
      const n = rate === 16000 ? joined.length : Math.round((joined.length * 16000) / rate);
      const expected = Array.from({ length: n }, (_, i) => {
        const i0 = Math.min(joined.length - 1, Math.floor(i * ratio));
        const f = i * ratio - i0;
        const v = rate === 16000 ? joined[i] : Math.fround(joined[i0] * (1 - f) + joined[Math.min(joined.length - 1, i0 + 1)] * f);
        const s = Math.max(-1, Math.min(1, v));
        return Math.trunc(s < 0 ? s * 32768 : s * 32767) || 0;
      });
      // The first sample that differs, if any (a whole-array comparison is slow at this size).
      const firstDifference = (samples: number[]) => (samples.length !== n ? "length" : samples.findIndex((v, i) => v !== expected[i]));
      const { view, samples } = await wavSamples(await recordingWav(blocks, rate));
      expect(view.getUint32(40, true)).toBe(2 * n);
      expect(firstDifference(samples)).toBe(-1);
      expect(firstDifference((await wavSamples(await encodeWav(await resampleTo16k(joined, rate)))).samples)).toBe(-1);
    },
  );

  it.each([
    ["resampling", () => resampleTo16k(new Float32Array(200_000), 48000)],
    ["encoding", () => encodeWav(new Float32Array(200_000))],
    ["a whole recording", () => recordingWav(Array.from({ length: 50 }, () => new Float32Array(4096)), 48000)],
  ])("%s gives the page a turn once its time budget is spent, and not before", async (_, convert) => {
    // A clock that the work itself moves on: each look costs a third of the budget.
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += conversionBudgetMs / 3));
    try {
      let turned = false;
      setTimeout(() => (turned = true), 0);
      await convert();
      expect(turned).toBe(true);
      // A clock that stands still: the whole conversion runs as one task.
      now.mockImplementation(() => 0);
      turned = false;
      setTimeout(() => (turned = true), 0);
      await convert();
      expect(turned).toBe(false);
    } finally {
      now.mockRestore();
    }
  });
});

// ---- A web-audio platform that the test drives ---------------------------------------------------

class FakeTrack extends EventTarget {
  stopped = false;
  kind = "audio";
  constructor(readonly settings: MediaTrackSettings = {}) {
    super();
  }
  stop() {
    this.stopped = true;
  }
  getSettings() {
    return this.settings;
  }
}

class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === "audio");
  }
  getTracks() {
    return this.tracks;
  }
}

class FakeNode {
  connections: unknown[] = [];
  disconnected = false;
  connect(to: unknown) {
    this.connections.push(to);
  }
  disconnect() {
    this.disconnected = true;
  }
}

class FakeProcessor extends FakeNode {
  onaudioprocess: ((e: unknown) => void) | null = null;
  feed(samples: Float32Array) {
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => samples } });
  }
}

class FakeAnalyser extends FakeNode {
  fftSize = 2048;
  smoothingTimeConstant = 0.8;
  fill = 0;
  get frequencyBinCount() {
    return this.fftSize / 2;
  }
  getByteFrequencyData(bins: Uint8Array) {
    bins.fill(this.fill);
  }
}

let contexts: FakeContext[] = [];
let nextRate = 48000;
let startSuspended = false;

class FakeContext {
  sampleRate: number;
  state: "running" | "suspended" | "closed" = startSuspended ? "suspended" : "running";
  destination = new FakeNode();
  processor = new FakeProcessor();
  analyser = new FakeAnalyser();
  gain = Object.assign(new FakeNode(), { gain: { value: 1 } });
  source = new FakeNode();
  constructor(options?: AudioContextOptions) {
    this.sampleRate = options?.sampleRate ?? nextRate;
    contexts.push(this);
  }
  async resume() {
    if (this.state === "closed") throw new DOMException("closed", "InvalidStateError");
    this.state = "running";
  }
  async suspend() {
    if (this.state === "closed") throw new DOMException("closed", "InvalidStateError");
    this.state = "suspended";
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
  createScriptProcessor(size: number, inputs: number, outputs: number) {
    expect([size, inputs, outputs]).toEqual([4096, 1, 1]);
    return this.processor;
  }
  createGain() {
    return this.gain;
  }
}

const getUserMedia = vi.fn();
let frames: Array<() => void> = [];

beforeEach(() => {
  contexts = [];
  nextRate = 48000;
  startSuspended = false;
  frames = [];
  getUserMedia.mockReset();
  getUserMedia.mockImplementation(async () => new FakeStream([new FakeTrack()]));
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames[id - 1] = () => undefined;
  });
  Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: { getUserMedia, enumerateDevices: vi.fn() } });
});
afterEach(() => {
  closeCaptureContext();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const block = (value: number, n = 4096) => new Float32Array(n).fill(value);
const streamOf = async (i = 0) => (await getUserMedia.mock.results[i].value) as FakeStream;

describe("AudioRecorder", () => {
  it("opens one processed mono channel and turns the blocks into a 16 kHz WAV", async () => {
    const rec = new AudioRecorder();
    const blocks: Array<[number, number]> = [];
    await rec.start(null, "mic-1", null, false, (rms, ms) => blocks.push([rms, ms]));
    expect(getUserMedia).toHaveBeenCalledWith({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true, deviceId: { exact: "mic-1" } },
    });
    const ctx = contexts[0];
    expect(ctx.gain.gain.value).toBe(0);
    expect(ctx.source.connections).toEqual([ctx.analyser, ctx.processor]);
    expect(ctx.processor.connections).toEqual([ctx.gain]);
    expect(ctx.gain.connections).toEqual([ctx.destination]);
    expect([ctx.analyser.fftSize, ctx.analyser.smoothingTimeConstant]).toEqual([64, 0.4]);
    expect(rec.sourceSampleRate).toBe(48000);
    expect(rec.getElapsedSeconds()).toBeGreaterThanOrEqual(0);

    ctx.processor.feed(block(0.5));
    ctx.processor.feed(block(-0.25, 2048));
    expect(blocks).toEqual([[0.5, (4096 / 48000) * 1000], [0.25, (2048 / 48000) * 1000]]);

    const wav = await rec.stop();
    const { samples } = await wavSamples(wav);
    expect(samples.length).toBe(2048); // 6144 samples at 48 kHz
    expect(samples[0]).toBe(16383);
    expect(samples.at(-1)).toBe(-8192);
    expect((await streamOf()).tracks[0].stopped).toBe(true);
    // The context stays for the next recording, silent meanwhile.
    await vi.waitFor(() => expect(ctx.state).toBe("suspended"));
    expect(ctx.processor.onaudioprocess).toBeNull();
    expect(rec.getElapsedSeconds()).toBe(0);
  });

  it("takes the samples at the call of stop: a later cancel does not touch the file", async () => {
    nextRate = 16000;
    const rec = new AudioRecorder();
    await rec.start();
    contexts[0].processor.feed(block(0.5, 100));
    const pending = rec.stop();
    rec.cancel();
    contexts[0].processor.feed(block(1, 100));
    expect((await wavSamples(await pending)).samples).toEqual(new Array(100).fill(16383));
  });

  it.each([
    ["stop at once after start", async (rec: AudioRecorder) => (await rec.start(), rec.stop()), recordingTooShort],
    ["stop without start", (rec: AudioRecorder) => rec.stop(), noActiveRecording],
    ["stop twice", async (rec: AudioRecorder) => {
      await rec.start();
      contexts[0].processor.feed(block(0.1));
      await rec.stop();
      return rec.stop();
    }, noActiveRecording],
    ["stop after cancel", async (rec: AudioRecorder) => {
      await rec.start();
      contexts[0].processor.feed(block(0.1));
      rec.cancel();
      return rec.stop();
    }, noActiveRecording],
  ])("%s fails", async (_name, act, message) => {
    await expect(act(new AudioRecorder())).rejects.toThrow(message);
  });

  it("keeps only the first 300 s", async () => {
    nextRate = 16000;
    const rec = new AudioRecorder();
    await rec.start();
    const n = Math.ceil((16000 * 300) / 4096) + 5;
    for (let i = 0; i < n; i += 1) contexts[0].processor.feed(block(i < n - 5 ? 0.5 : -1));
    expect(rec.audioFrames.length).toBe(Math.ceil((16000 * 300) / 4096));
    const { view, samples } = await wavSamples(await rec.stop());
    expect(view.getUint32(40, true)).toBe(2 * 16000 * 300);
    expect(view.byteLength).toBe(9_600_044);
    expect(samples.at(-1)).toBe(16383);
    // Five minutes of samples pass through every conversion step: slow on a loaded machine.
  }, 60_000);

  it.each([
    ["a chosen device that fails falls back to the default microphone", "gone", false, true],
    ["a strict device that fails fails the start", "gone", true, false],
    ["no device: the refusal is the start's failure", "", false, false],
  ])("%s", async (_name, device, strict, opens) => {
    const refusal = Object.assign(new Error("nope"), { name: device ? "NotFoundError" : "NotAllowedError" });
    getUserMedia.mockImplementationOnce(async () => {
      throw refusal;
    });
    const rec = new AudioRecorder();
    const started = rec.start(null, device, null, strict);
    if (opens) {
      await started;
      expect(getUserMedia).toHaveBeenCalledTimes(2);
      expect(getUserMedia.mock.calls[1][0].audio.deviceId).toBeUndefined();
      rec.cancel();
    } else {
      await expect(started).rejects.toBe(refusal);
      expect(getUserMedia).toHaveBeenCalledTimes(1);
    }
  });

  it("a stream without an audio track fails and is released", async () => {
    const video = Object.assign(new FakeTrack(), { kind: "video" });
    getUserMedia.mockImplementationOnce(async () => new FakeStream([video]));
    const rec = new AudioRecorder();
    await expect(rec.start()).rejects.toThrow(noAudioTrack);
    expect(video.stopped).toBe(true);
    expect(rec.mediaStream).toBeNull();
  });

  it("reports a lost device while recording, but not its own stop", async () => {
    const ended = vi.fn();
    const rec = new AudioRecorder();
    await rec.start(null, "", ended);
    const track = (await streamOf()).tracks[0];
    track.dispatchEvent(new Event("ended"));
    expect(ended).toHaveBeenCalledTimes(1);
    expect(rec.startedAt).toBeGreaterThan(0);
    rec.cancel();
    track.dispatchEvent(new Event("ended"));
    expect(ended).toHaveBeenCalledTimes(1);
  });

  describe("a device that goes away without its track ending (the stream moved to another source)", () => {
    const input = (deviceId: string) => ({ kind: "audioinput", deviceId, label: "", groupId: "" });
    async function recording(listed: Array<ReturnType<typeof input>>) {
      const media = Object.assign(new EventTarget(), { getUserMedia, enumerateDevices: vi.fn(async () => listed) });
      Object.defineProperty(navigator, "mediaDevices", { configurable: true, value: media });
      const track = Object.assign(new FakeTrack(), { getSettings: () => ({ deviceId: "mic-1" }) });
      getUserMedia.mockImplementation(async () => new FakeStream([track]));
      const lost = vi.fn();
      const rec = new AudioRecorder();
      await rec.start(null, "", lost);
      const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
      return { media, track, lost, rec, settle };
    }

    it.each([
      ["the devices change and its device is gone", "devicechange", [input("mic-2")], 1],
      ["the track goes mute and its device is gone", "mute", [], 1],
      ["the devices change but its device is still there", "devicechange", [input("mic-2"), input("mic-1")], 0],
      ["the devices are listed without ids (no right to list them)", "devicechange", [input("")], 0],
    ] as const)("when %s, reported: %s", async (_name, event, listed, reports) => {
      const r = await recording([...listed]);
      (event === "mute" ? r.track : r.media).dispatchEvent(new Event(event));
      await r.settle();
      expect(r.lost).toHaveBeenCalledTimes(reports);
      // Reported once, also when the track ends after all.
      r.track.dispatchEvent(new Event("ended"));
      expect(r.lost).toHaveBeenCalledTimes(1);
      r.rec.cancel();
    });

    it("also reads the list every second: an engine may tell of no change until it is read", async () => {
      vi.useFakeTimers();
      try {
        const r = await recording([input("mic-1")]);
        await vi.advanceTimersByTimeAsync(3000);
        expect(r.lost).not.toHaveBeenCalled();
        r.media.enumerateDevices.mockResolvedValue([input("mic-2")]);
        await vi.advanceTimersByTimeAsync(1000);
        expect(r.lost).toHaveBeenCalledTimes(1);
        r.rec.cancel();
        const reads = r.media.enumerateDevices.mock.calls.length;
        await vi.advanceTimersByTimeAsync(5000);
        expect(r.media.enumerateDevices).toHaveBeenCalledTimes(reads);
      } finally {
        vi.useRealTimers();
      }
    });

    it("is not watched once the owner stops or cancels", async () => {
      const r = await recording([input("mic-2")]);
      r.rec.cancel();
      r.media.dispatchEvent(new Event("devicechange"));
      r.track.dispatchEvent(new Event("mute"));
      await r.settle();
      expect(r.lost).not.toHaveBeenCalled();
      expect(r.media.enumerateDevices).not.toHaveBeenCalled();
    });
  });

  it("feeds the level meter once per display frame until released", async () => {
    const levels: number[] = [];
    const rec = new AudioRecorder();
    await rec.start((level) => levels.push(level));
    const analyser = contexts[0].analyser;
    analyser.fill = 64;
    frames[0]();
    analyser.fill = 255;
    frames[1]();
    expect(levels).toEqual([0.5, 1]);
    rec.cleanup();
    frames[2]();
    expect(levels).toHaveLength(2);
    rec.cleanup();
  });

  it("every recording of the page takes the one context, which renders only while one is held", async () => {
    startSuspended = true;
    const first = new AudioRecorder();
    const second = new AudioRecorder();
    await first.start();
    const ctx = contexts[0];
    expect(ctx.state).toBe("running");
    // A second owner at the same time (the microphone test beside a dictation) shares it.
    await second.start();
    first.cancel();
    await Promise.resolve();
    expect(ctx.state).toBe("running");
    second.cancel();
    await vi.waitFor(() => expect(ctx.state).toBe("suspended"));
    // A restart of the same recorder, and a new recorder, resume it: no context of their own.
    await first.start();
    expect(ctx.state).toBe("running");
    await first.start();
    expect((await streamOf(0)).tracks[0].stopped).toBe(true);
    expect(contexts).toHaveLength(1);
    ctx.processor.feed(block(0.25, 480));
    expect((await wavSamples(await first.stop())).samples).toEqual(new Array(160).fill(8191));
    await new AudioRecorder().start();
    expect([contexts.length, ctx.state]).toEqual([1, "running"]);
  });

  it("a start right after the last stop resumes the context the stop is suspending", async () => {
    const rec = new AudioRecorder();
    await rec.start();
    const ctx = contexts[0];
    ctx.processor.feed(block(0.1));
    await rec.stop();
    // The stop's suspend is still under way: the start must wait for it, then resume.
    await rec.start();
    await Promise.resolve();
    await Promise.resolve();
    expect(ctx.state).toBe("running");
    rec.cancel();
  });

  it("opens the context at the microphone's rate, and anew when an idle one runs at another", async () => {
    const rates = [48000, 48000, 44100, 44100, undefined];
    getUserMedia.mockImplementation(async () => new FakeStream([new FakeTrack({ sampleRate: rates.shift() })]));
    const rec = new AudioRecorder();
    await rec.start();
    expect(rec.sourceSampleRate).toBe(48000);
    // Another recording at the same time takes it whatever its microphone's rate.
    const other = new AudioRecorder();
    await rec.start();
    await other.start();
    expect(contexts.map((c) => c.sampleRate)).toEqual([48000]);
    rec.cancel();
    other.cancel();
    // Idle, the next microphone's other rate gets a context of its own; one that tells no rate
    // takes the context there is.
    await rec.start();
    expect(contexts.map((c) => [c.sampleRate, c.state])).toEqual([[48000, "closed"], [44100, "running"]]);
    await rec.start();
    expect(contexts).toHaveLength(2);
    rec.cancel();
  });

  it("a context closed behind the page's back is replaced at the next start", async () => {
    const rec = new AudioRecorder();
    await rec.start();
    rec.cancel();
    await contexts[0].close();
    await rec.start();
    expect(contexts).toHaveLength(2);
    expect(rec.audioContext).toBe(contexts[1]);
    expect(contexts[1].state).toBe("running");
    rec.cancel();
  });

  it("lists the audio inputs, and nothing when the listing fails", async () => {
    const list = vi.mocked(navigator.mediaDevices.enumerateDevices);
    list.mockResolvedValueOnce([
      { kind: "audioinput", deviceId: "a", label: "Desk mic", groupId: "g" },
      { kind: "videoinput", deviceId: "v", label: "Camera", groupId: "g" },
    ] as MediaDeviceInfo[]);
    expect(await AudioRecorder.getAudioDevices()).toEqual([{ deviceId: "a", label: "Desk mic" }]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    list.mockRejectedValueOnce(new Error("denied"));
    expect(await AudioRecorder.getAudioDevices()).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[AudioRecorder] Failed to enumerate audio devices:", expect.any(Error));
  });
});
