// How the three windows' pages keep in step: the desktop-state channel (settings, history),
// the sign-in channel, the page's own window events, and the user filter every receiver applies.
import { desktopStateChannelName } from "./config";
import type { Settings } from "./settings";
import type { ScratchpadDictation } from "./recording-state";

export interface DesktopStateMessage<H = unknown> {
  type: "settings" | "history";
  userId: string;
  value: Settings | readonly H[];
}

export type AuthChannelType = "SIGNED_IN" | "SIGNED_OUT";
export interface AuthChannelMessage {
  type: AuthChannelType;
}

export const authChannelName = "zelvon-auth";
export const collectionChangedEvent = "zelvon:collection-changed";
export const cloudAudioClearedEvent = "zelvon:cloud-audio-cleared";
export const cloudHistoryClearedEvent = "zelvon:cloud-history-cleared";

function channelConstructor(): typeof BroadcastChannel | null {
  return typeof BroadcastChannel === "function" ? BroadcastChannel : null;
}

export interface DesktopStateHandlers<H> {
  /** The user signed in in this page, or null. */
  currentUserId(): string | null;
  onSettings(value: Settings): void;
  onHistory(value: H[]): void;
}

/**
 * The root's end of the desktop-state channel: `post` sends (nothing without broadcast
 * channels), and received messages of this page's signed-in user reach the handlers.
 */
export function openDesktopStateChannel<H = unknown>(handlers: DesktopStateHandlers<H>) {
  const Channel = channelConstructor();
  const channel = Channel ? new Channel(desktopStateChannelName) : null;
  if (channel) {
    channel.onmessage = (event: MessageEvent) => {
      const message = event.data as Partial<DesktopStateMessage<H>> | null;
      const userId = handlers.currentUserId();
      if (!message || userId === null || message.userId !== userId) return;
      if (message.type === "settings" && message.value && typeof message.value === "object" && !Array.isArray(message.value)) {
        handlers.onSettings(message.value as Settings);
      } else if (message.type === "history" && Array.isArray(message.value)) {
        handlers.onHistory(message.value as H[]);
      }
    };
  }
  return {
    post(message: DesktopStateMessage<H>): void {
      channel?.postMessage(message);
    },
    close(): void {
      channel?.close();
    },
  };
}

/** Tells the other pages to look at the shared stored sign-in again. */
export function postAuthChannelMessage(type: AuthChannelType): void {
  const Channel = channelConstructor();
  if (!Channel) return;
  try {
    const channel = new Channel(authChannelName);
    channel.postMessage({ type } satisfies AuthChannelMessage);
    channel.close();
  } catch {
    // Another page missing one sign-in notice only delays it until its next token check.
  }
}

/** The page's long-lived receiver of the sign-in channel. */
export function openAuthChannelReceiver(onMessage: (type: AuthChannelType) => void): () => void {
  const Channel = channelConstructor();
  if (!Channel) return () => {};
  const channel = new Channel(authChannelName);
  channel.onmessage = (event: MessageEvent) => {
    const type = (event.data as Partial<AuthChannelMessage> | null)?.type;
    if (type === "SIGNED_IN" || type === "SIGNED_OUT") onMessage(type);
  };
  return () => channel.close();
}

/** A window event that stays within this page. */
export function emitPageEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

function scratchpadDictationOf(value: unknown): ScratchpadDictation | null {
  if (!value || typeof value !== "object") return null;
  const { id, text } = value as Partial<ScratchpadDictation>;
  return typeof id === "string" && typeof text === "string" ? { id, text } : null;
}

export interface MirroredRecordingState {
  status: string;
  volume: number;
  durationSec: number;
  lastCleanText: string;
  errorMessage: string;
  cancelUndoUntil: number;
  retryUntil: number;
  retryAt: number;
  scratchpadTarget: boolean;
  scratchpadDictation: ScratchpadDictation | null;
}

/**
 * What a non-recording window copies of a received recording state: only while a user is
 * signed in in it and the state is that user's; null means "ignore".
 */
export function mirrorRecordingState(signedInUserId: string | null, state: unknown): MirroredRecordingState | null {
  if (signedInUserId === null || !state || typeof state !== "object") return null;
  const s = state as Record<string, unknown>;
  if (s.userId !== signedInUserId) return null;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    status: text(s.status) || "idle",
    volume: num(s.volume),
    durationSec: num(s.durationSec),
    lastCleanText: text(s.lastCleanText),
    errorMessage: text(s.errorMessage),
    cancelUndoUntil: num(s.cancelUndoUntil),
    retryUntil: num(s.retryUntil),
    retryAt: num(s.retryAt),
    scratchpadTarget: s.scratchpadTarget === true,
    scratchpadDictation: scratchpadDictationOf(s.scratchpadDictation),
  };
}
