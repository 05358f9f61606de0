// A dictation controller wired to fakes of its neighbours, with a log of what they were asked.
import { vi } from "vitest";
import type { HistoryItem } from "../../../web/core/history";
import type { WindowRole } from "../../../web/core/native-bridge";
import { RecordingStore } from "../../../web/core/recording-state";
import { defaultSettings, type Settings } from "../../../web/core/settings";
import type { Snippet } from "../../../web/core/hosted-backend";
import {
  DictationController,
  type DictationDeps,
  type DictationReply,
  type DictationRecorder,
  type DictationRequestOptions,
} from "../../../web/dictation/dictation-controller";

export class FakeRecorder implements DictationRecorder {
  elapsed = 0;
  started = false;
  cancelled = false;
  stopped = false;
  onTrackEnded: (() => void) | null = null;
  onLevel: ((level: number) => void) | null = null;
  readonly wav = new Blob(["RIFF"], { type: "audio/wav" });
  private opened: { resolve(): void; reject(error: unknown): void } | null = null;

  constructor(
    private readonly gated: boolean,
    private readonly failure: unknown,
  ) {}

  start(onLevel: ((level: number) => void) | null, _deviceId: string, onTrackEnded: (() => void) | null): Promise<void> {
    this.onLevel = onLevel;
    this.onTrackEnded = onTrackEnded;
    if (this.failure) return Promise.reject(this.failure);
    if (!this.gated) {
      this.started = true;
      return Promise.resolve();
    }
    return new Promise((resolve, reject) => {
      this.opened = {
        resolve: () => {
          this.started = true;
          resolve();
        },
        reject,
      };
    });
  }

  /** Lets a gated start open the microphone. */
  open(): void {
    this.opened?.resolve();
  }

  getElapsedSeconds(): number {
    return this.stopped || this.cancelled ? 0 : this.elapsed;
  }

  stop(): Promise<Blob> {
    this.stopped = true;
    return Promise.resolve(this.wav);
  }

  cancel(): void {
    this.cancelled = true;
  }
}

export interface FixtureOptions {
  role?: WindowRole;
  userId?: string | null;
  settings?: Partial<Settings>;
  snippets?: Snippet[];
  gatedMicrophone?: boolean;
  microphoneFailure?: unknown;
}

export function reply(requestId: string, fields: Partial<DictationReply> = {}): DictationReply {
  return {
    requestId,
    rawText: "halo dunia",
    cleanText: "Halo dunia.",
    detectedLanguage: "id",
    audioDurationSec: 1.2345,
    wordCount: 2,
    cleanupStatus: "cleaned",
    ...fields,
  };
}

export function serviceError(status: number, retryable: boolean, retryAfterSec = 0, message = `HTTP ${status}`) {
  return Object.assign(new Error(message), { name: "ApiError", status, retryable, retryAfterSec, code: `HTTP_${status}` });
}

export function dictationFixture(options: FixtureOptions = {}) {
  const state = {
    role: (options.role ?? "main") as WindowRole | null,
    userId: options.userId === undefined ? "u1" : options.userId,
    settings: { ...defaultSettings, onboardingCompleted: true, autoPaste: true, soundEffects: true, ...options.settings } as Settings,
    history: [] as HistoryItem[],
    resetting: false,
    snippets: options.snippets ?? [],
    vocabularyFailure: null as unknown,
    /** The audio inputs the platform lists; `devicesChanged` tells the controller. */
    microphones: ["mic-1"] as string[],
  };
  const deviceListeners = new Set<() => void>();
  const log: string[] = [];
  const commits: HistoryItem[][] = [];
  const recorders: FakeRecorder[] = [];
  const requests: { audio: Blob; settings: Settings; options: DictationRequestOptions }[] = [];
  let requestCount = 0;
  const store = new RecordingStore();

  const bridge = {
    requestRecordingAction: vi.fn(async (_action: string) => {}),
    openDashboard: vi.fn(async () => {}),
    captureForegroundTarget: vi.fn(async (): Promise<number | null> => 77),
    isScratchpadDictationTarget: vi.fn(async () => false),
    describeForegroundApp: vi.fn(async (_target: number | null) => ({ exeName: "slack.exe", title: "general" })),
    autoPaste: vi.fn(async (_text: string, _target?: number | null) => {}),
    copyText: vi.fn(async (_text: string) => {}),
    muteMediaPlayback: vi.fn(async (_mute: boolean) => {}),
  };
  const respond = vi.fn(async (_audio: Blob, _settings: Settings, requestOptions: DictationRequestOptions): Promise<DictationReply> => reply(requestOptions.requestId));
  const tone = (name: string) => (enabled?: boolean) => {
    if (enabled !== false) log.push(name);
  };
  const deps: DictationDeps = {
    bridge: bridge as unknown as DictationDeps["bridge"],
    createRecorder: () => {
      const recorder = new FakeRecorder(options.gatedMicrophone === true, options.microphoneFailure);
      recorders.push(recorder);
      return recorder;
    },
    requestDictation: (audio, settings, requestOptions) => {
      requests.push({ audio, settings, options: requestOptions });
      return respond(audio, settings, requestOptions);
    },
    sounds: { playStart: tone("start"), playStop: tone("stop"), playSuccess: tone("success"), playError: tone("error") },
    signOut: vi.fn(async () => {}),
    isResetting: () => state.resetting,
    vocabularySnapshot: () => {
      if (state.vocabularyFailure) throw state.vocabularyFailure;
      return { vocabulary: ["Zelvon"], snippets: state.snippets };
    },
    now: () => Date.now(),
    newRequestId: () => `req-${++requestCount}`,
    waitForPaint: () => Promise.resolve(),
    microphones: {
      list: async () => [...state.microphones],
      onChange: (listener) => {
        deviceListeners.add(listener);
        return () => deviceListeners.delete(listener);
      },
    },
  };
  /** The platform's audio inputs become `list`. */
  const devicesChanged = async (list: string[]) => {
    state.microphones = list;
    for (const listener of [...deviceListeners]) listener();
    await settle();
  };
  const controller = new DictationController(
    {
      role: () => state.role,
      userId: () => state.userId,
      settings: () => state.settings,
      history: () => state.history,
      commitHistory: (list) => {
        state.history = [...list];
        commits.push(state.history);
      },
    },
    store,
    deps,
  );
  const settle = () => vi.advanceTimersByTimeAsync(0);
  const status = () => store.get().status;
  const recorder = () => recorders[recorders.length - 1];
  /** Starts and waits until the microphone is open. */
  const record = async () => {
    controller.dispatchRecordingAction("toggle");
    await settle();
  };
  return { state, log, commits, recorders, requests, store, bridge, respond, deps, controller, settle, status, recorder, record, devicesChanged, deviceListeners };
}
