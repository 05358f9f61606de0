// The recording relay: the dictation controller's wiring to the shell and to the other windows.
// The recording window registers the user's shortcut, turns shortcut events and recording
// commands into actions and publishes its state; every other window mirrors that state; every
// window lets Escape cancel an active recording.
import { useEffect, useRef } from "react";
import { mirrorRecordingState } from "../core/desktop-state";
import { formatMessage, messagesForLanguage } from "../core/messages";
import type { NativeBridge, ShortcutEventPayload, Unsubscribe, WindowRole } from "../core/native-bridge";
import {
  isRecordingAction,
  isRecordingStatus,
  recordingStateFor,
  type RecordingAction,
  type RecordingStore,
  type RootRecordingState,
} from "../core/recording-state";
import type { Settings } from "../core/settings";
import { dictationErrorMessage } from "./dictation-controller";

export type RelayBridge = Pick<typeof NativeBridge, "applyShortcut" | "onShortcutEvent" | "onRecordingCommand" | "onRecordingState" | "broadcastRecordingState">;

export function isRecordingWindowRole(role: WindowRole | null): boolean {
  return role === "main" || role === "browser";
}

/** The action a shortcut event asks for under the live settings, or null. */
export function shortcutAction(payload: Partial<ShortcutEventPayload> | null | undefined, settings: Pick<Settings, "hotkey" | "dictationMode">): RecordingAction | null {
  if (!payload || payload.shortcut !== settings.hotkey) return null;
  if (settings.dictationMode === "push_to_talk") {
    if (payload.state === "Pressed") return "start";
    if (payload.state === "Released") return "stop";
    return null;
  }
  return payload.state === "Pressed" ? "toggle" : null;
}

/** The text shown when the shell refuses the user's shortcut. */
export function shortcutRegistrationMessage(hotkey: string, error: unknown, language: unknown): string {
  return formatMessage(messagesForLanguage(language).shortcutRegistrationError, {
    shortcut: hotkey,
    reason: dictationErrorMessage(error, language),
  });
}

/** A received broadcast as this window's copy, or null when it is not for the signed-in user. */
export function mirroredRecordingState(signedInUserId: string | null, payload: unknown): RootRecordingState | null {
  const copy = mirrorRecordingState(signedInUserId, payload);
  if (!copy) return null;
  return { ...copy, status: isRecordingStatus(copy.status) ? copy.status : "idle" };
}

/**
 * Adopts an asynchronous subscription: the returned function ends it, also when the
 * subscription is confirmed only after that.
 */
export function adoptSubscription(pending: Promise<Unsubscribe>): Unsubscribe {
  let ended = false;
  let unsubscribe: Unsubscribe | null = null;
  pending.then(
    (confirmed) => {
      if (ended) confirmed();
      else unsubscribe = confirmed;
    },
    (error) => console.error("[NativeBridge] subscription error:", error),
  );
  return () => {
    ended = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}

/**
 * Escape cancels an active recording, or the wait for the service (the recording is kept).
 * Caught in the capture phase on the window, so it is kept
 * from every other handler of the page.
 */
export function installEscapeCancel(status: () => string, dispatch: (action: RecordingAction) => void, target: Window = window): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.repeat) return;
    const current = status();
    if (current !== "recording" && current !== "requesting_permission" && current !== "processing") return;
    event.preventDefault();
    event.stopImmediatePropagation();
    dispatch("cancel");
  };
  target.addEventListener("keydown", onKeyDown, true);
  return () => target.removeEventListener("keydown", onKeyDown, true);
}

/**
 * Publishes the recording window's state: every change, with changes made in one step sent
 * once. Failures of the broadcast are not shown.
 */
export class StateBroadcaster {
  private scheduled = false;
  private stopped = false;

  constructor(
    private readonly bridge: Pick<RelayBridge, "broadcastRecordingState">,
    private readonly store: RecordingStore,
    private readonly userId: string,
  ) {}

  send(): void {
    if (this.stopped) return;
    this.bridge.broadcastRecordingState(recordingStateFor(this.userId, this.store.get())).catch(() => {});
  }

  schedule = (): void => {
    if (this.scheduled || this.stopped) return;
    this.scheduled = true;
    queueMicrotask(() => {
      this.scheduled = false;
      this.send();
    });
  };

  /** Sends the current state now and then every change; answers the stop. */
  start(): () => void {
    this.send();
    const unsubscribe = this.store.subscribe(this.schedule);
    return () => {
      this.stopped = true;
      unsubscribe();
    };
  }
}

export interface RecordingRelayInput {
  role: WindowRole | null;
  /** The signed-in user record; a refreshed sign-in of the same user is a new record. */
  user: { id: string } | null;
  settings: Settings;
  settingsLoaded: boolean;
  store: RecordingStore;
  dispatch(action: RecordingAction): void;
  /** Shows a refused shortcut; by default only the error state is set. */
  showError?(message: string): void;
  bridge: RelayBridge;
}

/** The relay's subscriptions for one page root. */
export function useRecordingRelay(input: RecordingRelayInput): void {
  const live = useRef(input);
  live.current = input;
  const { role, user, settings, settingsLoaded, store, bridge } = input;
  const userId = user?.id ?? null;
  const recordingWindow = isRecordingWindowRole(role);
  const onboardingCompleted = settings.onboardingCompleted === true;
  const dispatch = (action: RecordingAction) => live.current.dispatch(action);

  // Escape, in every window.
  useEffect(() => installEscapeCancel(() => store.get().status, dispatch), [store]);

  // Recording commands reach the recording window whoever is signed in.
  useEffect(() => {
    if (!recordingWindow) return;
    return adoptSubscription(
      bridge.onRecordingCommand((action) => {
        if (isRecordingAction(action)) dispatch(action);
      }),
    );
  }, [recordingWindow, bridge]);

  // Shortcut events, only for a signed-in user who finished the onboarding.
  useEffect(() => {
    if (!recordingWindow || userId === null || !onboardingCompleted) return;
    return adoptSubscription(
      bridge.onShortcutEvent((payload) => {
        const action = shortcutAction(payload, live.current.settings);
        if (action) dispatch(action);
      }),
    );
  }, [recordingWindow, userId, onboardingCompleted, bridge]);

  // The user's shortcut, registered again when it, the interface language or the user changes.
  const hotkey = settings.hotkey;
  const language = settings.appLanguage;
  useEffect(() => {
    if (!recordingWindow || user === null || !settingsLoaded) return;
    let active = true;
    bridge.applyShortcut(hotkey).catch((error: unknown) => {
      if (!active || live.current.user?.id !== user.id) return;
      const message = shortcutRegistrationMessage(hotkey, error, language);
      const show = live.current.showError;
      if (show) show(message);
      else store.set({ errorMessage: message, status: "error" });
    });
    return () => {
      active = false;
    };
  }, [recordingWindow, user, settingsLoaded, hotkey, language, bridge, store]);

  // Broadcast from the recording window, mirror everywhere else.
  useEffect(() => {
    if (!recordingWindow || userId === null || !settingsLoaded) return;
    return new StateBroadcaster(bridge, store, userId).start();
  }, [recordingWindow, userId, settingsLoaded, bridge, store]);

  useEffect(() => {
    if (role === null || recordingWindow) return;
    return adoptSubscription(
      bridge.onRecordingState((payload) => {
        const copy = mirroredRecordingState(live.current.user?.id ?? null, payload);
        if (copy) store.replace(copy);
      }),
    );
  }, [role, recordingWindow, bridge, store]);
}
