// Microphone capture through the web audio graph, and the conversion of what was captured into
// the one format the dictation service accepts: 16 kHz, 16-bit, mono PCM WAV.
import captureWorkletUrl from "./capture-worklet.ts?worker&url";
import { shellCaptureOffered, shellInputs, startShellCapture, type ShellCapture } from "./shell-capture";

export const targetSampleRate = 16_000;
export const maxRecordingSeconds = 300;
export const processingBlockFrames = 4096;
export const analyserFftSize = 64;
export const analyserSmoothing = 0.4;
/** The name the capture worklet registers its processor under. */
export const captureProcessorName = "zelvon-capture";
/**
 * How long a stop waits at most for the capture thread to hand over the blocks still on their
 * way. It answers within a render quantum while its context runs; this only bounds a context
 * that stopped rendering without saying so.
 */
const flushTimeoutMs = 3000;
/** A long conversion gives the page a turn once it has worked this long without one. */
export const conversionBudgetMs = 10;
/** How many samples a conversion handles between two looks at the clock. */
const conversionStepSamples = 4096;
/**
 * Samples of the file copied into a binary object of their own at a time (a multiple of the
 * step): one object of a whole long recording would be a long task, and small ones cost more
 * in all, as each is handed to the engine's storage on its own.
 */
const filePartSamples = 64 * conversionStepSamples;

/** How often the device list is read while recording. */
const deviceCheckMs = 1000;
/** Samples of the shell's capture the level is taken over (32 ms, about the analyser's window). */
const levelWindowFrames = 512;

// Fixed Indonesian texts, whatever the interface language.
export const noAudioTrack = "Mikrofon tidak menyediakan jalur audio.";
export const noActiveRecording = "Tidak ada rekaman aktif.";
export const recordingTooShort = "Rekaman terlalu singkat. Coba bicara sedikit lebih lama.";

export type LevelCallback = (level: number) => void;
/** Root-mean-square value of one captured block and the block's length in milliseconds. */
export type BlockCallback = (rms: number, durationMs: number) => void;
export type TrackEndedCallback = () => void;

export interface AudioDevice {
  deviceId: string;
  label: string;
}

/**
 * Lets the page repaint and answer events. A message to itself is a new task like a
 * zero-delay timer, but without the 4 ms clamp that nested timers get.
 */
function pageTurn(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The turns of one conversion: a turn once the work since the last one used up the budget. */
function budgetedTurns(): () => Promise<void> | undefined {
  let since = performance.now();
  return () => {
    if (performance.now() - since < conversionBudgetMs) return undefined;
    return pageTurn().then(() => {
      since = performance.now();
    });
  };
}

/**
 * Output samples [from, to) of the linear interpolation into `out` from `outAt` on; `input`
 * holds the source samples from index `base` on, `last` is the source's last index.
 */
function resampleRange(input: Float32Array, base: number, last: number, ratio: number, from: number, to: number, out: Float32Array, outAt: number) {
  for (let i = from; i < to; i += 1) {
    const position = i * ratio;
    const i0 = Math.min(last, Math.floor(position));
    const i1 = Math.min(last, i0 + 1);
    const f = position - i0;
    out[outAt + i - from] = input[i0 - base] * (1 - f) + input[i1 - base] * f;
  }
}

/** Linear interpolation to 16 kHz; samples already at 16 kHz are answered unchanged. */
export async function resampleTo16k(samples: Float32Array, sourceRate: number): Promise<Float32Array> {
  if (sourceRate === targetSampleRate) return samples;
  const length = samples.length;
  const n = Math.max(1, Math.round((length * targetSampleRate) / sourceRate));
  const ratio = sourceRate / targetSampleRate;
  const out = new Float32Array(n);
  if (length === 0) return out;
  const turn = budgetedTurns();
  for (let start = 0; start < n; start += conversionStepSamples) {
    await turn();
    resampleRange(samples, 0, length - 1, ratio, start, Math.min(n, start + conversionStepSamples), out, start);
  }
  return out;
}

function pcm16(sample: number): number {
  if (Number.isNaN(sample)) return 0;
  const s = Math.max(-1, Math.min(1, sample));
  return Math.trunc(s < 0 ? s * 32768 : s * 32767);
}

// Where the platform is little-endian (every one the program runs on), a typed array writes the
// file's samples several times faster than a DataView does.
const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** The first `count` samples as 16-bit little-endian PCM into `bytes` from `at` (even) on. */
function encodeRange(samples: Float32Array, count: number, bytes: ArrayBuffer, at: number) {
  if (littleEndian) {
    const out = new Int16Array(bytes, at, count);
    for (let i = 0; i < count; i += 1) out[i] = pcm16(samples[i]);
  } else {
    const view = new DataView(bytes);
    for (let i = 0; i < count; i += 1) view.setInt16(at + 2 * i, pcm16(samples[i]), true);
  }
}

function writeAscii(view: DataView, offset: number, text: string) {
  for (let i = 0; i < text.length; i += 1) view.setUint8(offset + i, text.charCodeAt(i));
}

function wavHeader(sampleCount: number): ArrayBuffer {
  const dataSize = 2 * sampleCount;
  const header = new ArrayBuffer(44);
  const view = new DataView(header);
  writeAscii(view, 0, "RIFF");
  view.setUint32(4, 36 + dataSize, true);
  writeAscii(view, 8, "WAVE");
  writeAscii(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, targetSampleRate, true);
  view.setUint32(28, targetSampleRate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, "data");
  view.setUint32(40, dataSize, true);
  return header;
}

/** Reads ranges of the captured blocks as if they were one buffer, without joining them. */
class BlockReader {
  private index = 0;
  /** Where block `index` begins. */
  private start = 0;

  constructor(private readonly blocks: readonly Float32Array[]) {}

  /** Samples [from, to) into `into` from index 0 on; `to` is at most the blocks' total. */
  copy(from: number, to: number, into: Float32Array) {
    while (this.index > 0 && from < this.start) {
      this.index -= 1;
      this.start -= this.blocks[this.index].length;
    }
    for (let at = from; at < to; ) {
      const block = this.blocks[this.index];
      const end = this.start + block.length;
      if (at >= end) {
        this.start = end;
        this.index += 1;
        continue;
      }
      const take = Math.min(to, end) - at;
      into.set(block.subarray(at - this.start, at - this.start + take), at - from);
      at += take;
    }
  }
}

/**
 * The WAV file of the first `count` samples of the blocks, taken at `rate` and resampled to
 * 16 kHz on the way: a step at a time, so that no buffer of the whole recording is needed, and
 * the file a part at a time, so that no single task copies all of it.
 */
async function wavFile(blocks: readonly Float32Array[], count: number, rate: number): Promise<Blob> {
  const resampling = rate !== targetSampleRate;
  const n = resampling ? Math.max(1, Math.round((count * targetSampleRate) / rate)) : count;
  const ratio = rate / targetSampleRate;
  const last = count - 1;
  const reader = new BlockReader(blocks);
  const input = new Float32Array(resampling ? Math.ceil(conversionStepSamples * ratio) + 3 : conversionStepSamples);
  const samples = resampling ? new Float32Array(conversionStepSamples) : input;
  const parts: BlobPart[] = [wavHeader(n)];
  let part = new ArrayBuffer(0);
  const turn = budgetedTurns();
  for (let start = 0; start < n; start += conversionStepSamples) {
    await turn();
    const end = Math.min(n, start + conversionStepSamples);
    if (!resampling) {
      reader.copy(start, end, input);
    } else {
      const from = Math.min(last, Math.floor(start * ratio));
      const to = Math.min(last, Math.floor((end - 1) * ratio) + 1) + 1;
      reader.copy(from, to, input);
      resampleRange(input, from, last, ratio, start, end, samples, 0);
    }
    const offset = start % filePartSamples;
    if (offset === 0) part = new ArrayBuffer(2 * Math.min(filePartSamples, n - start));
    encodeRange(samples, end - start, part, 2 * offset);
    if (2 * (offset + end - start) === part.byteLength) parts.push(new Blob([part]));
  }
  return new Blob(parts, { type: "audio/wav" });
}

/** The samples (at 16 kHz) as a mono 16-bit PCM WAV file. */
export function encodeWav(samples: Float32Array): Promise<Blob> {
  return wavFile([samples], samples.length, targetSampleRate);
}

/** The captured blocks (at most 300 s of them) joined, resampled and encoded as the WAV file to send. */
export async function recordingWav(blocks: readonly Float32Array[], rate: number): Promise<Blob> {
  let total = 0;
  for (const block of blocks) total += block.length;
  const count = Math.min(total, Math.floor(rate * maxRecordingSeconds));
  if (count === 0) throw new Error(recordingTooShort);
  return wavFile(blocks, count, rate);
}

/**
 * The level of the shell's samples on the analyser's scale: its mean bin in decibels between
 * -100 and -30 dB, against 128 of 255 as full. A bin holds about a 32nd of the power (15 dB).
 */
export function shellLevel(rms: number): number {
  if (!(rms > 0)) return 0;
  const binDb = 20 * Math.log10(rms) - 15;
  const byte = Math.max(0, Math.min(255, ((binDb + 100) / 70) * 255));
  return Math.min(1, byte / 128);
}

function blockRms(samples: Float32Array): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i] * samples[i];
  return Math.sqrt(sum / Math.max(1, samples.length));
}

/**
 * The page's one audio context for capture, kept across recordings with the capture module
 * loaded in it: a context and a module per recording grew the web process by tens of megabytes
 * a dictation, never given back. It renders only while some recorder holds it.
 */
interface CaptureContext {
  context: AudioContext;
  /** Recorders holding it now; the last to let go suspends it. */
  holders: number;
  /** The suspend under way after the last holder let go; a new holder resumes after it. */
  idle: Promise<void> | null;
  module: Promise<void> | null;
}
let captureContext: CaptureContext | null = null;

/**
 * The context, at the microphone's own rate where the platform tells it: at another rate the
 * engine resamples the capture to it before the recorder resamples again to 16 kHz, and that
 * first step drops and repeats render quanta as it follows the two clocks.
 */
function holdCaptureContext(micRate: number | undefined): AudioContext {
  const wanted = micRate && Number.isFinite(micRate) && micRate > 0 ? micRate : undefined;
  const shared = captureContext;
  const stale = !shared || shared.context.state === "closed" || (wanted !== undefined && shared.holders === 0 && shared.context.sampleRate !== wanted);
  if (stale) {
    if (shared) closeContext(shared.context);
    captureContext = { context: openContext(wanted), holders: 0, idle: null, module: null };
  }
  const held = captureContext!;
  held.holders += 1;
  return held.context;
}

function openContext(rate: number | undefined): AudioContext {
  if (rate === undefined) return new AudioContext();
  try {
    return new AudioContext({ sampleRate: rate });
  } catch {
    // A rate the engine does not take: its own, and its resampling.
    return new AudioContext();
  }
}

/** Resolves once the held context renders. */
async function captureContextRunning(context: AudioContext): Promise<void> {
  const idle = captureContext?.context === context ? captureContext.idle : null;
  if (idle) await idle;
  if (context.state === "suspended") await context.resume();
}

function letGoCaptureContext(context: AudioContext) {
  const shared = captureContext;
  if (!shared || shared.context !== context) {
    // One replaced since (it was closed): nothing else holds it.
    closeContext(context);
    return;
  }
  shared.holders = Math.max(0, shared.holders - 1);
  if (shared.holders > 0 || context.state !== "running") return;
  const idle: Promise<void> = context
    .suspend()
    .catch(() => undefined)
    .then(() => {
      if (shared.idle === idle) shared.idle = null;
    });
  shared.idle = idle;
}

/** The capture module, loaded once per context; a load that failed is tried again next time. */
function captureModule(context: AudioContext): Promise<void> {
  const shared = captureContext;
  if (!shared || shared.context !== context) return context.audioWorklet.addModule(captureWorkletUrl);
  if (!shared.module) {
    const loading = context.audioWorklet.addModule(captureWorkletUrl).catch((error: unknown) => {
      if (shared.module === loading) shared.module = null;
      throw error;
    });
    shared.module = loading;
  }
  return shared.module;
}

/** Closes the page's capture context; the next recording opens a new one. */
export function closeCaptureContext(): void {
  const shared = captureContext;
  captureContext = null;
  if (shared) closeContext(shared.context);
}

export class AudioRecorder {
  mediaStream: MediaStream | null = null;
  audioContext: AudioContext | null = null;
  analyser: AnalyserNode | null = null;
  sourceNode: MediaStreamAudioSourceNode | null = null;
  /** The capture worklet's node, or a script processor where the engine has no worklets. */
  processorNode: AudioWorkletNode | ScriptProcessorNode | null = null;
  silentGain: GainNode | null = null;
  audioFrames: Float32Array[] = [];
  animFrameId: number | null = null;
  startedAt = 0;
  sourceSampleRate = targetSampleRate;
  private trackEndedHandler: (() => void) | null = null;
  /** Ends the watch for the recording's device going away without its track ending. */
  private deviceWatchEnd: (() => void) | null = null;
  /** Asks the capture worklet for the blocks still on their way; resolves once they are in. */
  private flushCapture: (() => Promise<void>) | null = null;
  /** The shell's capture, where it records, and whether its track-ended report still counts. */
  private shellCapture: ShellCapture | null = null;
  private shellEnded: { live: boolean } | null = null;

  /** The platform's audio inputs; empty when they cannot be listed. */
  static async getAudioDevices(): Promise<AudioDevice[]> {
    try {
      if (shellCaptureOffered()) return await shellInputs();
      const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
      if (!media?.enumerateDevices) return [];
      const devices = await media.enumerateDevices();
      return devices.filter((d) => d.kind === "audioinput").map((d) => ({ deviceId: d.deviceId, label: d.label }));
    } catch (error) {
      console.warn("[AudioRecorder] Failed to enumerate audio devices:", error);
      return [];
    }
  }

  async start(
    onLevel?: LevelCallback | null,
    deviceId = "",
    onTrackEnded?: TrackEndedCallback | null,
    strictDevice = false,
    onBlock?: BlockCallback | null,
  ): Promise<void> {
    this.cleanup();
    // This recording's blocks: a stop takes the array, and the blocks that a flush still
    // brings in join it there, not the next recording.
    const frames: Float32Array[] = [];
    this.audioFrames = frames;
    if (shellCaptureOffered()) return this.startFromShell(frames, onLevel, deviceId, onTrackEnded, strictDevice, onBlock);
    let captured = 0;

    const base: MediaTrackConstraints = { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true };
    const wanted = deviceId ? { ...base, deviceId: { exact: deviceId } } : base;
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: wanted });
    } catch (error) {
      if (!deviceId || strictDevice) throw error;
      stream = await navigator.mediaDevices.getUserMedia({ audio: base });
    }
    this.mediaStream = stream;

    const track = stream.getAudioTracks()[0];
    if (!track) {
      this.cleanup();
      throw new Error(noAudioTrack);
    }
    if (onTrackEnded) {
      let reported = false;
      const handler = () => {
        if (reported) return;
        reported = true;
        onTrackEnded();
      };
      this.trackEndedHandler = handler;
      track.addEventListener("ended", handler);
      this.deviceWatchEnd = watchDevice(track, () => this.trackEndedHandler === handler, handler);
    }

    const context = holdCaptureContext(track.getSettings?.().sampleRate);
    this.audioContext = context;
    await captureContextRunning(context);
    if (this.audioContext !== context) throw new DOMException("The recording ended while it started.", "AbortError");
    const rate = context.sampleRate;
    this.sourceSampleRate = rate;
    const cap = Math.floor(rate * maxRecordingSeconds);

    const source = context.createMediaStreamSource(stream);
    this.sourceNode = source;
    const analyser = context.createAnalyser();
    analyser.fftSize = analyserFftSize;
    analyser.smoothingTimeConstant = analyserSmoothing;
    this.analyser = analyser;
    const silent = context.createGain();
    silent.gain.value = 0;
    this.silentGain = silent;

    const keep = (samples: Float32Array) => {
      if (captured < cap) {
        frames.push(samples);
        captured += samples.length;
      }
      // Blocks flushed after the stop are the file's, not news for the owner.
      if (frames === this.audioFrames) onBlock?.(blockRms(samples), (samples.length / rate) * 1000);
    };
    let processor: AudioWorkletNode | ScriptProcessorNode;
    if (context.audioWorklet) {
      processor = await this.captureNode(context, keep);
    } else {
      // An engine without worklets: the page's own thread copies the blocks, and a page that
      // stalls for longer than a block or two loses some of them.
      const script = context.createScriptProcessor(processingBlockFrames, 1, 1);
      script.onaudioprocess = (event: AudioProcessingEvent) => keep(new Float32Array(event.inputBuffer.getChannelData(0)));
      processor = script;
    }
    this.processorNode = processor;

    source.connect(analyser);
    source.connect(processor);
    processor.connect(silent);
    silent.connect(context.destination);

    if (onLevel) {
      const bins = new Uint8Array(analyser.frequencyBinCount);
      const frame = () => {
        if (!this.analyser) return;
        this.analyser.getByteFrequencyData(bins);
        let sum = 0;
        for (let i = 0; i < bins.length; i += 1) sum += bins[i];
        onLevel(Math.min(1, sum / Math.max(1, bins.length) / 128));
        this.animFrameId = requestAnimationFrame(frame);
      };
      this.animFrameId = requestAnimationFrame(frame);
    }

    this.startedAt = performance.now();
  }

  /**
   * The recording from the shell's capture: its samples cut into blocks as the worklet's, the
   * level once per frame from the latest of them, the input's loss as the track's end.
   */
  private async startFromShell(
    frames: Float32Array[],
    onLevel: LevelCallback | null | undefined,
    deviceId: string,
    onTrackEnded: TrackEndedCallback | null | undefined,
    strictDevice: boolean,
    onBlock: BlockCallback | null | undefined,
  ): Promise<void> {
    let captured = 0;
    let rate = targetSampleRate;
    let block = new Float32Array(processingBlockFrames);
    let filled = 0;
    const recent = new Float32Array(levelWindowFrames);
    let recentAt = 0;
    const keep = (samples: Float32Array) => {
      if (captured < Math.floor(rate * maxRecordingSeconds)) {
        frames.push(samples);
        captured += samples.length;
      }
      if (frames === this.audioFrames) onBlock?.(blockRms(samples), (samples.length / rate) * 1000);
    };
    const onSamples = (samples: Float32Array) => {
      for (let i = Math.max(0, samples.length - levelWindowFrames); i < samples.length; i += 1) {
        recent[recentAt] = samples[i];
        recentAt = (recentAt + 1) % levelWindowFrames;
      }
      let at = 0;
      while (at < samples.length) {
        const take = Math.min(samples.length - at, processingBlockFrames - filled);
        block.set(samples.subarray(at, at + take), filled);
        filled += take;
        at += take;
        if (filled === processingBlockFrames) {
          keep(block);
          block = new Float32Array(processingBlockFrames);
          filled = 0;
        }
      }
    };
    const ended = { live: !!onTrackEnded };
    const capture = await startShellCapture(deviceId, strictDevice, onSamples, () => {
      if (!ended.live) return;
      ended.live = false;
      onTrackEnded?.();
    });
    if (this.audioFrames !== frames) {
      capture.release();
      throw new DOMException("The recording ended while it started.", "AbortError");
    }
    rate = capture.rate;
    this.sourceSampleRate = rate;
    this.shellCapture = capture;
    this.shellEnded = ended;
    // The block in progress joins the recording once the shell has handed over its last samples.
    this.flushCapture = () =>
      capture.stop().then(() => {
        if (filled > 0) keep(block.slice(0, filled));
        filled = 0;
      });

    if (onLevel) {
      let smoothed = 0;
      const frame = () => {
        if (this.shellCapture !== capture) return;
        smoothed = analyserSmoothing * smoothed + (1 - analyserSmoothing) * shellLevel(blockRms(recent));
        onLevel(smoothed);
        this.animFrameId = requestAnimationFrame(frame);
      };
      this.animFrameId = requestAnimationFrame(frame);
    }
    this.startedAt = performance.now();
  }

  /**
   * The capture worklet's node on `context`, handing each block it posts to `keep` in the order
   * captured, and ready to flush what is still on its way.
   */
  private async captureNode(context: AudioContext, keep: (samples: Float32Array) => void): Promise<AudioWorkletNode> {
    await captureModule(context);
    if (this.audioContext !== context) throw new DOMException("The recording ended while it started.", "AbortError");
    const node = new AudioWorkletNode(context, captureProcessorName, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: "explicit",
      channelInterpretation: "speakers",
    });
    let flushed: (() => void) | null = null;
    node.port.onmessage = (event: MessageEvent<Float32Array | string>) => {
      if (event.data === "flushed") flushed?.();
      else if (ArrayBuffer.isView(event.data) && event.data.length > 0) keep(event.data);
    };
    this.flushCapture = () =>
      new Promise<void>((resolve) => {
        // A context that no longer renders has nothing on its way.
        const settled = () => {
          clearTimeout(timer);
          context.removeEventListener("statechange", changed);
          resolve();
        };
        const changed = () => {
          if (context.state !== "running") settled();
        };
        const timer = setTimeout(settled, flushTimeoutMs);
        flushed = settled;
        context.addEventListener("statechange", changed);
        if (context.state !== "running") settled();
        else node.port.postMessage("flush");
      });
    return node;
  }

  getElapsedSeconds(): number {
    if (this.startedAt <= 0) return 0;
    return Math.max(0, (performance.now() - this.startedAt) / 1000);
  }

  /** Ends capture and resolves with the WAV file of what was captured (at most 300 s). */
  async stop(): Promise<Blob> {
    if (this.startedAt === 0) throw new Error(noActiveRecording);
    const blocks = this.audioFrames;
    const rate = this.sourceSampleRate;
    const flush = this.flushCapture;
    // Out of the recorder at once, so that a cancel, cleanup or start that follows leaves them
    // to this stop; the level meter and the track-ended report end here.
    const held = this.takeResources();
    this.cleanup();
    held.silence();
    if (flush) {
      // The worklet takes its last quantum when the flush reaches it, and only then is the
      // microphone closed: a stream stopped first would feed it silence, and the engine's late
      // samples after it. Blocks captured before the stop but not yet read by a busy page, and
      // the block in progress, join the recording on the way.
      await flush();
      held.release();
    } else {
      held.release();
      await pageTurn();
    }
    return recordingWav(blocks, rate);
  }

  cancel(): void {
    this.audioFrames = [];
    this.cleanup();
  }

  /** Releases every resource; safe to call any number of times. */
  cleanup(): void {
    const held = this.takeResources();
    held.silence();
    held.release();
    this.audioFrames = [];
    this.sourceSampleRate = targetSampleRate;
    this.startedAt = 0;
  }

  /**
   * The recording's resources, taken out of the recorder's fields: `silence` ends the level
   * meter and the track-ended report, `release` the rest, in the cleanup's order.
   */
  private takeResources() {
    const frame = this.animFrameId;
    const processor = this.processorNode;
    const nodes = [this.sourceNode, this.analyser, this.silentGain];
    const stream = this.mediaStream;
    const ended = this.trackEndedHandler;
    const deviceWatchEnd = this.deviceWatchEnd;
    const context = this.audioContext;
    const shell = this.shellCapture;
    const shellEnded = this.shellEnded;
    this.shellCapture = null;
    this.shellEnded = null;
    this.animFrameId = null;
    this.processorNode = null;
    this.sourceNode = null;
    this.analyser = null;
    this.silentGain = null;
    this.mediaStream = null;
    this.trackEndedHandler = null;
    this.deviceWatchEnd = null;
    this.audioContext = null;
    this.flushCapture = null;
    return {
      silence() {
        if (frame !== null) cancelAnimationFrame(frame);
        // The handler goes first, so that a stop by the owner never reads as a disconnection.
        if (stream && ended) for (const track of stream.getTracks()) track.removeEventListener("ended", ended);
        deviceWatchEnd?.();
        if (shellEnded) shellEnded.live = false;
      },
      release() {
        if (processor && "port" in processor) releaseWorklet(processor);
        else if (processor) {
          processor.onaudioprocess = null;
          safely(() => processor.disconnect());
        }
        for (const node of nodes) safely(() => node?.disconnect());
        if (stream) for (const track of stream.getTracks()) safely(() => track.stop());
        if (context) letGoCaptureContext(context);
        shell?.release();
      },
    };
  }
}

/**
 * A device taken away does not always end its track: the sound server may move the stream to
 * another source (its new default), where it records on. Whenever the devices change or the
 * track goes mute, the track's own device must still be listed; `lost` is called once it is not.
 * One web engine tells of a device gone only once the list is read again, so it is also read
 * every second while recording.
 * Answers the end of the watch; nothing is watched where the platform cannot tell the device.
 */
function watchDevice(track: MediaStreamTrack, live: () => boolean, lost: () => void): (() => void) | null {
  const media = typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
  const deviceId = typeof track.getSettings === "function" ? track.getSettings().deviceId : undefined;
  if (!deviceId || !media?.enumerateDevices || typeof media.addEventListener !== "function") return null;
  const check = () => {
    media.enumerateDevices().then(
      (devices) => {
        const inputs = devices.filter((device) => device.kind === "audioinput");
        // Without the right to list them, devices come without ids: nothing to compare.
        if (!live() || inputs.some((device) => device.deviceId === "")) return;
        if (!inputs.some((device) => device.deviceId === deviceId)) lost();
      },
      () => undefined,
    );
  };
  media.addEventListener("devicechange", check);
  track.addEventListener("mute", check);
  const poll = setInterval(check, deviceCheckMs);
  return () => {
    media.removeEventListener("devicechange", check);
    track.removeEventListener("mute", check);
    clearInterval(poll);
  };
}

function releaseWorklet(node: AudioWorkletNode) {
  node.port.onmessage = null;
  node.port.close();
  safely(() => node.disconnect());
}

function closeContext(context: AudioContext) {
  if (context.state !== "closed") context.close().catch(() => undefined);
}

function safely(step: () => void) {
  try {
    step();
  } catch {
    // A node that was never connected, or a track already stopped: nothing left to release.
  }
}
