// A page made of the real recorder and dictation-service client, for browser tests that record
// from Chromium's fake microphone and send the recording to the stand-in service.
import { hostedBackend } from "../../../web/core/hosted-backend";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import { AudioRecorder } from "../../../web/dictation/audio-recorder";
import { requestDictation } from "../../../web/dictation/dictation-service-client";

let recorder: AudioRecorder | null = null;
let wav: Blob | null = null;
const levels: number[] = [];
const blocks: Array<[number, number]> = [];
let trackEnded = 0;

const base64 = async (blob: Blob) => {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
};

/** Keeps the page's thread busy for `ms`, as a long task of another window would. */
const busy = (ms: number) => {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    // nothing: the thread is taken
  }
};
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

const api = {
  devices: () => AudioRecorder.getAudioDevices(),
  async start(deviceId = "", strict = false) {
    levels.length = 0;
    blocks.length = 0;
    recorder = new AudioRecorder();
    await recorder.start((l) => levels.push(l), deviceId, () => (trackEnded += 1), strict, (rms, ms) => blocks.push([rms, ms]));
    return { rate: recorder.sourceSampleRate };
  },
  async startFailure(deviceId: string, strict: boolean) {
    try {
      await new AudioRecorder().start(null, deviceId, null, strict);
      return null;
    } catch (error) {
      return (error as Error).name;
    }
  },
  elapsed: () => recorder?.getElapsedSeconds() ?? 0,
  meter: () => ({ levels: levels.length, maxLevel: Math.max(0, ...levels), blocks: blocks.length, maxRms: Math.max(0, ...blocks.map((b) => b[0])), blockMs: blocks[0]?.[1] ?? 0 }),
  async stop() {
    wav = await recorder!.stop();
    return { type: wav.type, size: wav.size, base64: await base64(wav) };
  },
  processor: () => recorder?.processorNode?.constructor.name ?? null,
  /** Tasks of `ms` each, with a turn between them, for `totalMs` in all. */
  async stall(ms: number, totalMs: number) {
    const end = performance.now() + totalMs;
    while (performance.now() < end) {
      busy(ms);
      await nextTask();
    }
  },
  /** Stops in the same task as a stall of `ms`, while the blocks captured meanwhile wait unread. */
  async stopAfterStall(ms: number) {
    busy(ms);
    return api.stop();
  },
  stopAgain: () => recorder!.stop().then(() => null, (e: Error) => e.message),
  trackEnded: () => trackEnded,
  async signIn(email: string, password: string) {
    await hostedBackend.waitForInitialSession();
    await hostedBackend.signIn(email, password);
    return hostedBackend.getCurrentUser()?.id ?? null;
  },
  async dictate(apiUrl: string) {
    const settings = { ...defaultSettings, apiUrl } as Settings;
    return requestDictation(wav!, settings, { snippetTriggers: ["sig"] });
  },
};

(window as unknown as { __rec: typeof api }).__rec = api;
