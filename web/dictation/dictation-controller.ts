// The dictation controller: turns recording actions into a recording, a request to the
// dictation service, a history entry and a paste. Only the recording window runs it; every
// other window forwards the actions there and shows the state it broadcasts.
import { CollectionStore, userStorageKey } from "../core/collections";
import type { Snippet, VocabularyItem } from "../core/hosted-backend";
import type { HistoryItem } from "../core/history";
import { normalizeLanguageSettings } from "../core/languages";
import { messagesForLanguage } from "../core/messages";
import type { ForegroundApp, NativeBridge, WindowRole } from "../core/native-bridge";
import {
  isBusyStatus,
  type RecordingAction,
  type RecordingActions,
  type RecordingStore,
  type RootRecordingState,
} from "../core/recording-state";
import type { Settings } from "../core/settings";
import { countWords, normalizeTermList } from "../core/shortcut";
import { resetMarkerKey } from "../core/storage-keys";
import { cleanReplyText } from "./reply-text";
import { expandSnippets } from "./snippet-expansion";
import { identifyApp, ownAppIdentity, type AppIdentity } from "./target-application-detection";

export { isBusyStatus };
export type { RecordingAction, RecordingActions };

export const maxRecordingSeconds = 300;
export const durationTickMs = 100;
export const maxDurationMs = maxRecordingSeconds * 1000;
export const recoveryWindowMs = 600_000;
export const undoWindowMs = 5_000;
export const paintWaitMs = 80;

// ---- what the controller needs of its neighbours ----

/** The microphone recorder of one dictation. */
export interface DictationRecorder {
  start(onLevel: ((level: number) => void) | null, deviceId: string, onTrackEnded: (() => void) | null): Promise<void>;
  getElapsedSeconds(): number;
  /** Ends capture at once and resolves with the WAV file. */
  stop(): Promise<Blob>;
  /** Ends capture and drops the samples. */
  cancel(): void;
}

export interface DictationReply {
  requestId: string;
  rawText: string;
  cleanText: string;
  detectedLanguage?: string;
  audioDurationSec?: number;
  wordCount?: number;
  audioStorage?: string;
  cleanupStatus?: string;
}

export interface DictationRequestOptions {
  requestId: string;
  signal: AbortSignal;
  snippetTriggers: string[];
}

export interface SoundPlayer {
  playStart(enabled?: boolean): void;
  playStop(enabled?: boolean): void;
  playSuccess(enabled?: boolean): void;
  playError(enabled?: boolean): void;
}

/** The fields of the dictation-service client's error that the controller reads. */
export interface ServiceError {
  name: "ApiError";
  message: string;
  status: number;
  retryable: boolean;
  retryAfterSec: number;
}

export function isServiceError(error: unknown): error is ServiceError {
  return !!error && typeof error === "object" && (error as { name?: unknown }).name === "ApiError" && typeof (error as ServiceError).status === "number";
}

export type DictationBridge = Pick<
  typeof NativeBridge,
  | "requestRecordingAction"
  | "openDashboard"
  | "captureForegroundTarget"
  | "isScratchpadDictationTarget"
  | "describeForegroundApp"
  | "autoPaste"
  | "copyText"
  | "muteMediaPlayback"
>;

/** The platform's audio inputs, watched while a microphone fault is shown. */
export interface MicrophoneList {
  /** The ids of the audio inputs present now. */
  list(): Promise<string[]>;
  /** Calls back whenever the devices change; answers the end of the watch. */
  onChange(listener: () => void): () => void;
}

export interface VocabularySnapshot {
  vocabulary: string[];
  snippets: Snippet[];
}

export interface DictationDeps {
  bridge: DictationBridge;
  createRecorder(): DictationRecorder;
  requestDictation(audio: Blob, settings: Settings, options: DictationRequestOptions): Promise<DictationReply>;
  sounds: SoundPlayer;
  signOut(): Promise<unknown>;
  isResetting(userId: string): boolean;
  vocabularySnapshot(userId: string, legacyVocabulary: unknown): VocabularySnapshot;
  now(): number;
  newRequestId(): string;
  /** Resolves once a state change set just before is on screen. */
  waitForPaint(): Promise<void>;
  /** Tells when a microphone is back; without it a microphone fault stays until dismissed. */
  microphones?: MicrophoneList;
}

/** What the controller reads of the root that hosts it; always the latest values. */
export interface DictationHost {
  role(): WindowRole | null;
  userId(): string | null;
  settings(): Settings;
  history(): readonly HistoryItem[];
  commitHistory(list: readonly HistoryItem[]): void;
}

// ---- the controller's kept recordings ----

export interface PendingRecovery {
  kind: "recovery";
  audio: Promise<Blob>;
  settings: Settings;
  duration: number;
  /** The window captured at the start: a retry pastes there if it is still in front, else copies. */
  target: number | null;
  app: AppIdentity | null;
  requestId: string;
  expiresAt: number;
  ownerId: string;
  snippets: Snippet[];
}

export interface CancelledRecording {
  kind: "cancelled";
  settings: Settings;
  snippets: Snippet[];
  duration: number;
  target: number | null;
  app: AppIdentity | null;
  audio: Promise<Blob>;
  expires: number;
}

export type StoredRecording = PendingRecovery | CancelledRecording;

/** One slot holding the last cancelled recording for the undo window. */
export class CancelUndoBuffer {
  entry: CancelledRecording | null = null;

  save(entry: CancelledRecording, now: number = Date.now()): number {
    const expires = now + undoWindowMs;
    this.entry = { ...entry, expires };
    return expires;
  }

  take(now: number = Date.now()): CancelledRecording | null {
    const entry = this.entry;
    this.entry = null;
    return entry && entry.expires > now ? entry : null;
  }

  clear(): void {
    this.entry = null;
  }
}

// ---- what a dictation takes and leaves: error texts, snapshots, the target, the history entry ----

function texts(language: unknown) {
  return messagesForLanguage(language);
}

/** The text shown for a failure, in the interface language. */
export function dictationErrorMessage(error: unknown, language: unknown = "id"): string {
  const t = texts(language);
  const name = error && typeof error === "object" ? (error as { name?: unknown }).name : undefined;
  if (name === "NotAllowedError") return t.ui_app_microphone_permission_denied_allow_microphone_access_for;
  // With no microphone at all some engines answer that the constraints cannot be met.
  if (name === "NotFoundError" || name === "OverconstrainedError") return t.ui_app_microphone_not_found_connect_an_audio_input;
  if (error && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  if (typeof error === "string" && error !== "") return error;
  return t.ui_app_dictation_processing_failed_please_try_again;
}

/** A copy of the settings with consistent language fields and its own vocabulary list. */
export function settingsSnapshot(settings: Settings): Settings {
  return {
    ...settings,
    ...normalizeLanguageSettings(settings),
    vocabulary: Array.isArray(settings.vocabulary) ? [...settings.vocabulary] : [],
  };
}

/** The terms and snippets a dictation starts with; throws when the stored collections are unreadable. */
export function vocabularySnapshot(userId: string, legacyVocabulary: unknown, storage: Storage = window.localStorage): VocabularySnapshot {
  const migrated = storage.getItem(userStorageKey(userId, "vocabulary:migrated"));
  const terms =
    migrated !== null && migrated !== ""
      ? new CollectionStore<VocabularyItem>(userId, "vocabulary", storage)
          .list()
          .slice()
          .sort((a, b) => (Number(a.createdAt) || 0) - (Number(b.createdAt) || 0))
          .map((item) => item.word)
      : legacyVocabulary;
  return {
    vocabulary: normalizeTermList(terms),
    snippets: new CollectionStore<Snippet>(userId, "snippets", storage).list(),
  };
}

/** The target application's identity, or null; never fails. */
export async function detectTargetApp(
  settings: Settings,
  target: number | null,
  scratchpadFocused: boolean,
  describe: (target: number | null) => Promise<ForegroundApp | null>,
): Promise<AppIdentity | null> {
  if (settings.contextAwareness === false) return null;
  if (scratchpadFocused) return ownAppIdentity();
  try {
    const described = await describe(target);
    return described ? identifyApp(described) : null;
  } catch {
    return null;
  }
}

export function appFields(identity: AppIdentity | null): Partial<Pick<HistoryItem, "appId" | "appName" | "appCategory">> {
  return identity ? { appId: identity.appId, appName: identity.appName, appCategory: identity.appCategory } : {};
}

/** Resolves at the earlier of `paintWaitMs` or the next display frame followed by a zero-delay timer. */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(limit);
      resolve();
    };
    const limit = setTimeout(finish, paintWaitMs);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(finish, 0));
  });
}

const roundHalfUp = (value: number) => Math.floor(value + 0.5);

/** The history entry of a successful dictation, in the stored key order. */
export function buildHistoryItem(reply: DictationReply, settings: Settings, app: AppIdentity | null, timestamp: number): HistoryItem {
  const audioDurationSec = typeof reply.audioDurationSec === "number" && Number.isFinite(reply.audioDurationSec) ? reply.audioDurationSec : 0;
  const item: Record<string, unknown> = {
    id: reply.requestId,
    detectedLanguage: reply.detectedLanguage,
    timestamp,
    rawText: reply.rawText,
    cleanText: reply.cleanText,
    durationMs: roundHalfUp(audioDurationSec * 1000),
    wordCount: typeof reply.wordCount === "number" && Number.isFinite(reply.wordCount) ? reply.wordCount : countWords(reply.cleanText),
    hasAudio: reply.audioStorage === "r2",
    audioStorage: reply.audioStorage === "r2" ? "r2" : undefined,
    cleanupStatus: reply.cleanupStatus,
    pasteStatus: settings.autoPaste === true ? undefined : "disabled",
    ...appFields(app),
  };
  for (const key of Object.keys(item)) if (item[key] === undefined) delete item[key];
  return item as unknown as HistoryItem;
}

// ---- the controller ----

type PasteStatus = NonNullable<HistoryItem["pasteStatus"]>;

/** The texts of a microphone that is missing or went away, in every interface language. */
function microphoneFaultTexts(): string[] {
  return [messagesForLanguage("id"), messagesForLanguage("en")].flatMap((t) => [
    String(t.ui_app_microphone_not_found_connect_an_audio_input),
    String(t.ui_app_microphone_disconnected_while_recording),
  ]);
}

export class DictationController {
  generation = 0;
  private startRequested = false;
  private finishing = false;
  private recorder: DictationRecorder | null = null;
  private requestAbort: AbortController | null = null;
  private target: number | null = null;
  private scratchpadFocused = false;
  private targetApp: AppIdentity | null = null;
  private snapshot: Settings | null = null;
  private snippetSnapshot: Snippet[] = [];
  pendingRecovery: PendingRecovery | null = null;
  readonly cancelUndo = new CancelUndoBuffer();
  private durationTicker: ReturnType<typeof setInterval> | null = null;
  private maxDurationTimer: ReturnType<typeof setTimeout> | null = null;
  private undoTimer: ReturnType<typeof setTimeout> | null = null;
  private expiryTimer: ReturnType<typeof setTimeout> | null = null;
  private expiryFor = 0;
  /** The recording of the finish under way, kept if the user cancels the wait for the service. */
  private processing: PendingRecovery | null = null;
  private endMicrophoneWatch: (() => void) | null = null;

  constructor(
    private readonly host: DictationHost,
    private readonly store: RecordingStore,
    private readonly deps: DictationDeps,
  ) {}

  get state(): RootRecordingState {
    return this.store.get();
  }

  isRecordingWindow(): boolean {
    const role = this.host.role();
    return role === "main" || role === "browser";
  }

  private soundsOn(): boolean {
    return this.host.settings().soundEffects !== false;
  }

  private language(): unknown {
    return this.host.settings().appLanguage || "id";
  }

  /** The recording operations handed to the screens. */
  actions(): RecordingActions {
    return {
      onToggleRecord: () => this.dispatchRecordingAction("toggle"),
      onFinishRecord: () => this.dispatchRecordingAction("stop"),
      onCancelRecord: () => (this.state.status === "error" ? this.resetDictation() : this.dispatchRecordingAction("cancel")),
      onRetry: () => this.dispatchRecordingAction("retry"),
      onDiscard: () => this.dispatchRecordingAction("discard"),
      onUndoCancel: () => this.dispatchRecordingAction("undo"),
    };
  }

  dispatchRecordingAction(action: RecordingAction): void {
    if (!this.isRecordingWindow()) {
      this.deps.bridge.requestRecordingAction(action).catch(() => {});
      return;
    }
    const status = this.state.status;
    const idleOrError = status === "idle" || status === "error";
    switch (action) {
      case "toggle":
        if (idleOrError) void this.startDictation();
        else if (status === "requesting_permission") this.resetDictation();
        else if (status === "recording") void this.finishDictation();
        return;
      case "start":
        if (idleOrError) void this.startDictation();
        return;
      case "stop":
        this.startRequested = false;
        if (status === "requesting_permission") this.resetDictation();
        else if (status === "recording") void this.finishDictation();
        return;
      case "cancel":
        if (status === "requesting_permission") this.resetDictation();
        else if (status === "recording") this.cancelWithUndo();
        else if (status === "processing") this.cancelProcessing();
        return;
      case "retry":
        if (idleOrError) this.retry();
        return;
      case "discard":
        if (idleOrError) {
          this.clearRecovery();
          this.resetDictation();
        }
        return;
      case "undo":
        if (idleOrError) {
          const entry = this.cancelUndo.take(this.deps.now());
          this.clearUndo();
          if (entry) void this.finishDictation(entry);
        }
        return;
    }
  }

  private cancelWithUndo(): void {
    const recorder = this.recorder;
    // Read before stopping: stop resets the recorder's clock.
    const duration = recorder?.getElapsedSeconds() ?? 0;
    const audio = recorder ? recorder.stop() : Promise.reject(new Error(texts(this.language()).ui_app_dictation_processing_failed_please_try_again));
    // The encoding's failure matters only if the recording is restored.
    audio.catch(() => {});
    const entry: CancelledRecording = {
      kind: "cancelled",
      settings: this.snapshot ?? settingsSnapshot(this.host.settings()),
      snippets: this.snippetSnapshot,
      duration,
      target: this.target,
      app: this.targetApp,
      audio,
      expires: 0,
    };
    this.resetDictation();
    const until = this.cancelUndo.save(entry, this.deps.now());
    this.store.set({ cancelUndoUntil: until });
    this.undoTimer = setTimeout(() => this.clearUndo(), undoWindowMs);
  }

  private retry(): void {
    const now = this.deps.now();
    if (now < this.state.retryAt) return;
    const recovery = this.pendingRecovery;
    if (!recovery || recovery.ownerId !== this.host.userId() || now >= recovery.expiresAt) {
      this.clearRecovery();
      return;
    }
    void this.finishDictation(recovery);
  }

  /**
   * Ends the wait for the service at once: the request is aborted and the recording kept for a
   * retry, as after a failure. Once the text is in the history there is nothing left to keep.
   */
  private cancelProcessing(): void {
    const run = this.processing;
    if (!run) return;
    this.processing = null;
    this.requestAbort?.abort();
    this.requestAbort = null;
    this.generation += 1;
    this.finishing = false;
    this.target = null;
    this.targetApp = null;
    const now = this.deps.now();
    if (run.ownerId === this.host.userId() && run.expiresAt > now) {
      this.pendingRecovery = run;
      this.store.set({ retryUntil: run.expiresAt, retryAt: now });
    }
    this.store.set({ volume: 0, errorMessage: String(texts(this.language()).ui_floatingpill_dictation_cancelled), status: "error" });
    this.endMediaMute();
    this.deps.sounds.playStop(this.soundsOn());
  }

  /**
   * The microphone went away while recording: what was captured so far is kept for a retry (once
   * it is encoded), and the fault is shown until the microphone is back.
   */
  private microphoneLost(g: number): void {
    if (this.generation !== g) return;
    const recorder = this.recorder;
    const userId = this.host.userId();
    let kept: Omit<PendingRecovery, "expiresAt"> | null = null;
    if (recorder && userId !== null && this.state.status === "recording") {
      this.recorder = null;
      // Read before stopping: stop resets the recorder's clock.
      const duration = recorder.getElapsedSeconds();
      kept = {
        kind: "recovery",
        audio: recorder.stop(),
        settings: this.snapshot ?? settingsSnapshot(this.host.settings()),
        duration,
        target: this.target,
        app: this.targetApp,
        requestId: this.deps.newRequestId(),
        ownerId: userId,
        snippets: this.snippetSnapshot,
      };
      kept.audio.catch(() => {});
    }
    const expiresAt = this.deps.now() + recoveryWindowMs;
    this.failDictation(texts(this.language()).ui_app_microphone_disconnected_while_recording);
    if (!kept) return;
    const failed = this.generation;
    const recovery: PendingRecovery = { ...kept, expiresAt };
    // Nothing captured ("too short") leaves nothing to retry.
    recovery.audio.then(
      () => {
        if (this.generation !== failed || this.host.userId() !== recovery.ownerId || this.pendingRecovery) return;
        const now = this.deps.now();
        if (now >= expiresAt) return;
        this.pendingRecovery = recovery;
        this.store.set({ retryUntil: expiresAt, retryAt: now });
      },
      () => {},
    );
  }

  /** While a microphone fault shows, a device that appears clears it (the recovery stays). */
  private watchMicrophone(message: string): void {
    this.endMicrophoneWatch?.();
    this.endMicrophoneWatch = null;
    const microphones = this.deps.microphones;
    if (!microphones || !microphoneFaultTexts().includes(message)) return;
    const shown = () => this.state.status === "error" && this.state.errorMessage === message;
    let before: Set<string> | null = null;
    let checking = false;
    const end = () => {
      stop();
      if (this.endMicrophoneWatch === end) this.endMicrophoneWatch = null;
    };
    const check = async () => {
      if (checking) return;
      checking = true;
      try {
        const now = await microphones.list().catch(() => null);
        if (this.endMicrophoneWatch !== end) return;
        if (!shown()) return end();
        if (!now) return;
        if (before === null) {
          before = new Set(now);
          return;
        }
        const known = before;
        if (now.length > known.size || now.some((id) => !known.has(id))) {
          end();
          this.store.set({ errorMessage: "", status: "idle" });
        }
      } finally {
        checking = false;
      }
    };
    const stop = microphones.onChange(() => void check());
    this.endMicrophoneWatch = end;
    void check();
  }

  /** Applies a state change at once and resolves when it is on screen (at most `paintWaitMs`). */
  commitThenPaint(change: Partial<RootRecordingState>): Promise<void> {
    this.store.set(change);
    return this.deps.waitForPaint();
  }

  clearRecovery(): void {
    this.pendingRecovery = null;
    this.store.set({ retryUntil: 0, retryAt: 0 });
  }

  private clearUndo(): void {
    if (this.undoTimer !== null) clearTimeout(this.undoTimer);
    this.undoTimer = null;
    this.cancelUndo.clear();
    this.store.set({ cancelUndoUntil: 0 });
  }

  private clearTimers(): void {
    if (this.durationTicker !== null) clearInterval(this.durationTicker);
    if (this.maxDurationTimer !== null) clearTimeout(this.maxDurationTimer);
    this.durationTicker = null;
    this.maxDurationTimer = null;
  }

  private dropRecorder(): void {
    const recorder = this.recorder;
    this.recorder = null;
    recorder?.cancel();
  }

  private endMediaMute(): void {
    this.deps.bridge.muteMediaPlayback(false).catch(() => {});
  }

  private sameRun(g: number, userId: string | null): boolean {
    return this.generation === g && this.host.userId() === userId;
  }

  async startDictation(): Promise<void> {
    const settings = this.host.settings();
    const t = texts(this.language());
    const userId = this.host.userId();
    if ((settings.onboardingCompleted === false && settings.onboardingStep !== "practice") || (userId !== null && this.deps.isResetting(userId))) return;
    if (userId === null) {
      this.failDictation(t.ui_app_sign_in_to_your_zelvon_account_before);
      void this.deps.bridge.openDashboard();
      return;
    }
    if (isBusyStatus(this.state.status)) return;
    this.scratchpadFocused = false;
    this.store.set({ scratchpadTarget: false, scratchpadDictation: null });
    this.clearUndo();
    if (this.pendingRecovery) {
      this.store.set({ errorMessage: t.ui_app_retry_or_discard_the_pending_recording_before, status: "error" });
      return;
    }
    const g = this.generation + 1;
    let taken: VocabularySnapshot;
    try {
      taken = this.deps.vocabularySnapshot(userId, settings.vocabulary);
    } catch {
      this.failDictation(t.ui_app_could_not_read_vocabulary_or_snippets_from);
      return;
    }
    this.snapshot = settingsSnapshot({
      ...settings,
      vocabulary: taken.vocabulary,
      autoPaste: settings.onboardingCompleted === true ? settings.autoPaste : false,
    });
    this.snippetSnapshot = taken.snippets;
    this.generation = g;
    this.startRequested = true;
    this.finishing = false;
    this.store.set({ status: "requesting_permission", errorMessage: "", lastCleanText: "", durationSec: 0 });
    const recorder = this.deps.createRecorder();
    this.recorder = recorder;
    try {
      const { bridge } = this.deps;
      const [target, focused] = await Promise.all([bridge.captureForegroundTarget(), bridge.isScratchpadDictationTarget()]);
      if (!this.startRequested || this.generation !== g) return;
      this.target = target;
      this.scratchpadFocused = focused;
      this.targetApp = null;
      void detectTargetApp(this.host.settings(), target, focused, (handle) => bridge.describeForegroundApp(handle)).then((app) => {
        if (this.generation === g) this.targetApp = app;
      });
      this.store.set({ scratchpadTarget: focused });
      await recorder.start(
        (level) => {
          if (this.generation === g && this.recorder === recorder) this.store.set({ volume: level });
        },
        this.host.settings().selectedAudioDeviceId ?? "",
        () => {
          this.microphoneLost(g);
        },
      );
      if (!this.startRequested || this.generation !== g) {
        // Overtaken while the microphone opened: release it now.
        recorder.cancel();
        if (this.recorder === recorder) this.recorder = null;
        if (this.generation === g) this.store.set({ status: "idle" });
        return;
      }
      this.store.set({ status: "recording" });
      this.deps.sounds.playStart(this.soundsOn());
      this.durationTicker = setInterval(() => {
        const elapsed = recorder.getElapsedSeconds();
        this.store.set({ durationSec: Math.min(maxRecordingSeconds, elapsed) });
        if (elapsed >= maxRecordingSeconds) void this.finishDictation();
      }, durationTickMs);
      this.maxDurationTimer = setTimeout(() => void this.finishDictation(), maxDurationMs);
    } catch (error) {
      if (this.generation === g) this.failDictation(dictationErrorMessage(error, this.language()));
    }
  }

  async finishDictation(stored?: StoredRecording): Promise<void> {
    if (this.finishing) return;
    if (!stored && (this.state.status !== "recording" || !this.recorder)) return;
    this.finishing = true;
    this.startRequested = false;
    this.clearTimers();
    const recorder = this.recorder;
    this.recorder = null;
    const g = this.generation;
    const u = this.host.userId();
    let settings: Settings, snippets: Snippet[], requestId: string, expiry: number, duration: number, app: AppIdentity | null;
    try {
      settings = stored ? stored.settings : (this.snapshot ?? settingsSnapshot(this.host.settings()));
      snippets = stored ? stored.snippets : this.snippetSnapshot;
      requestId = stored?.kind === "recovery" ? stored.requestId : this.deps.newRequestId();
      expiry = stored?.kind === "recovery" ? stored.expiresAt : this.deps.now() + recoveryWindowMs;
      duration = stored ? stored.duration : (recorder?.getElapsedSeconds() ?? 0);
      app = stored ? (stored.app ?? null) : this.targetApp;
    } catch (error) {
      // The recorder is out of its slot already: released here, or the microphone stays open.
      recorder?.cancel();
      if (this.generation === g) this.failDictation(dictationErrorMessage(error, this.language()));
      return;
    }
    if (stored) this.target = stored.target;
    const kept = (audio: Promise<Blob>): PendingRecovery | null =>
      u === null ? null : { kind: "recovery", audio, settings, duration, target: this.target, app, requestId, expiresAt: expiry, ownerId: u, snippets };
    let audio: Promise<Blob> | null = null;
    try {
      await this.commitThenPaint({ volume: 0, durationSec: Math.min(maxRecordingSeconds, duration), status: "processing", errorMessage: "" });
      if (!this.sameRun(g, u)) {
        recorder?.cancel();
        return;
      }
      this.endMediaMute();
      this.deps.sounds.playStop(this.soundsOn());
      const encoding = stored ? stored.audio : recorder!.stop();
      encoding.catch(() => {});
      this.processing = kept(encoding);
      const wav = await encoding;
      if (!this.sameRun(g, u)) return;
      audio = Promise.resolve(wav);

      this.requestAbort = new AbortController();
      const reply = await this.deps.requestDictation(wav, settings, {
        requestId,
        signal: this.requestAbort.signal,
        snippetTriggers: snippets.map((snippet) => snippet.trigger),
      });
      // Expansion, history, clipboard and paste all see the same clean text.
      const cleaned = { ...reply, rawText: cleanReplyText(String(reply.rawText)), cleanText: cleanReplyText(String(reply.cleanText)) };
      const expanded = expandSnippets(cleaned.rawText, snippets);
      const expandedText = cleanReplyText(expanded.text);
      const result: DictationReply =
        expanded.used.length > 0 ? { ...cleaned, cleanText: expandedText, cleanupStatus: "raw", wordCount: countWords(expandedText) } : cleaned;
      if (!this.sameRun(g, u) || u === null || this.deps.isResetting(u)) return;

      this.processing = null;
      this.clearRecovery();
      const item = buildHistoryItem(result, settings, app, this.deps.now());
      this.host.commitHistory([item, ...this.host.history().filter((entry) => entry.id !== item.id)]);
      // The message was emptied when the finish began: what it holds now is the history
      // store's notice of this commit (a local save that failed), which stays to be seen.
      this.store.set({
        lastCleanText: result.cleanText,
        ...(this.scratchpadFocused ? { scratchpadDictation: { id: item.id, text: result.cleanText } } : {}),
      });

      let pasteStatus: PasteStatus = "disabled";
      let deliveryMessage = "";
      if (settings.autoPaste === true) {
        try {
          await this.deps.bridge.autoPaste(result.cleanText, this.target);
          pasteStatus = "pasted";
        } catch {
          // A refused paste leaves the text on the clipboard; the shell's reason is not shown.
          try {
            await this.deps.bridge.copyText(result.cleanText);
            pasteStatus = "copied_only";
          } catch {
            deliveryMessage = texts(this.language()).ui_app_dictation_saved_in_history_but_copying_failed;
          }
        }
      }
      if (!this.sameRun(g, u)) return;
      this.host.commitHistory(this.host.history().map((entry) => (entry.id === item.id ? { ...entry, pasteStatus } : entry)));
      this.store.set((current) => ({ errorMessage: deliveryMessage || current.errorMessage, status: deliveryMessage ? "error" : "idle" }));
      if (deliveryMessage) this.deps.sounds.playError(this.soundsOn());
      else this.deps.sounds.playSuccess(this.soundsOn());
    } catch (error) {
      if (!this.sameRun(g, u)) return;
      const now = this.deps.now();
      const recovery = audio ? kept(audio) : null;
      if (recovery && isServiceError(error) && error.retryable && expiry > now) {
        this.pendingRecovery = recovery;
        const wait = Number.isFinite(error.retryAfterSec) ? Math.max(0, error.retryAfterSec) : 0;
        this.store.set({ retryUntil: expiry, retryAt: now + wait * 1000 });
      } else {
        this.clearRecovery();
      }
      if (isServiceError(error) && error.status === 401) {
        try {
          await this.deps.signOut();
        } catch {
          // Signing out is best effort; the failure below is what the user sees.
        }
      }
      this.failDictation(dictationErrorMessage(error, this.language()));
    } finally {
      if (this.generation === g) {
        this.processing = null;
        this.finishing = false;
        this.target = null;
        this.targetApp = null;
      }
    }
  }

  failDictation(message: string): void {
    this.generation += 1;
    this.clearTimers();
    this.startRequested = false;
    this.finishing = false;
    this.dropRecorder();
    this.store.set({ volume: 0, durationSec: 0, errorMessage: message, status: "error" });
    this.endMediaMute();
    this.deps.sounds.playError(this.soundsOn());
    this.watchMicrophone(message);
  }

  /**
   * Back to idle. `quiet` keeps the stop sound for a reset that ends nothing the user started
   * (the account switch of an idle page).
   */
  resetDictation(options: { quiet?: boolean } = {}): void {
    if (!this.isRecordingWindow()) {
      // Another window only holds a copy: dismissing changes that copy alone.
      this.store.set({ volume: 0, durationSec: 0, errorMessage: "", status: "idle" });
      if (!options.quiet) this.deps.sounds.playStop(this.soundsOn());
      return;
    }
    this.requestAbort?.abort();
    this.requestAbort = null;
    this.processing = null;
    this.clearUndo();
    this.generation += 1;
    this.clearTimers();
    this.startRequested = false;
    this.finishing = false;
    this.dropRecorder();
    this.store.set({ volume: 0, durationSec: 0, errorMessage: "", status: "idle" });
    this.endMediaMute();
    if (!options.quiet) this.deps.sounds.playStop(this.soundsOn());
  }

  /**
   * An error shown without a sound (the shell refused the shortcut). A dictation still running
   * is ended first, so that no recorder or request outlives the error state and a new start
   * cannot open a second microphone next to it.
   */
  showError(message: string): void {
    if (this.isRecordingWindow() && isBusyStatus(this.state.status)) {
      this.requestAbort?.abort();
      this.requestAbort = null;
      this.processing = null;
      this.generation += 1;
      this.clearTimers();
      this.startRequested = false;
      this.finishing = false;
      this.dropRecorder();
      this.endMediaMute();
    }
    this.store.set({ errorMessage: message, status: "error", ...(isBusyStatus(this.state.status) ? { volume: 0, durationSec: 0 } : {}) });
  }

  /** The recovery expiry: follows `retryUntil` whenever it changes. */
  private followRetryUntil(): void {
    const until = this.state.retryUntil;
    if (until === this.expiryFor) return;
    this.expiryFor = until;
    if (this.expiryTimer !== null) clearTimeout(this.expiryTimer);
    this.expiryTimer = null;
    if (until === 0) return;
    this.expiryTimer = setTimeout(() => {
      this.expiryTimer = null;
      this.clearRecovery();
      if (this.state.status === "error") this.store.set({ errorMessage: texts(this.language()).ui_app_recovery_expired_please_record_again });
    }, Math.max(0, until - this.deps.now()));
  }

  private checkMaximumDuration = () => {
    if (this.state.status === "recording" && this.recorder && this.recorder.getElapsedSeconds() >= maxRecordingSeconds) void this.finishDictation();
  };

  private onStorage = (event: StorageEvent) => {
    const userId = this.host.userId();
    if (userId === null || event.key !== resetMarkerKey(userId) || !event.newValue) return;
    this.resetDictation();
    this.clearRecovery();
  };

  /** Nothing of a dictation survives the page. */
  teardown = () => {
    this.endMicrophoneWatch?.();
    this.endMicrophoneWatch = null;
    this.processing = null;
    this.requestAbort?.abort();
    this.requestAbort = null;
    this.pendingRecovery = null;
    this.clearUndo();
    this.clearTimers();
    this.dropRecorder();
    this.endMediaMute();
  };

  /** The recording window's lifecycle listeners; answers their removal (which also tears down). */
  install(): () => void {
    if (!this.isRecordingWindow()) return () => {};
    const unfollow = this.store.subscribe(() => this.followRetryUntil());
    this.followRetryUntil();
    window.addEventListener("storage", this.onStorage);
    window.addEventListener("focus", this.checkMaximumDuration);
    window.addEventListener("pageshow", this.checkMaximumDuration);
    window.addEventListener("pagehide", this.teardown);
    return () => {
      unfollow();
      if (this.expiryTimer !== null) clearTimeout(this.expiryTimer);
      this.expiryTimer = null;
      this.expiryFor = 0;
      window.removeEventListener("storage", this.onStorage);
      window.removeEventListener("focus", this.checkMaximumDuration);
      window.removeEventListener("pageshow", this.checkMaximumDuration);
      window.removeEventListener("pagehide", this.teardown);
      this.teardown();
    };
  }
}
