// The one way a screen changes the signed-in user's settings: validate, carry the shortcut
// and autostart to the shell, move the history between storage modes, save, adopt, tell the
// other windows; and put everything back when a step after the shortcut fails.
import { audioCache } from "./audio-storage";
import { serviceBaseUrl } from "./config";
import type { DesktopStateMessage } from "./desktop-state";
import { clearLocalHistory, deleteCachedAudio, queueHistoryForSync, syncHistory, type HistoryItem } from "./history";
import { sessionChanged } from "./hosted-backend";
import { normalizeLanguageSettings } from "./languages";
import { messagesForLanguage } from "./messages";
import { NativeBridge } from "./native-bridge";
import { OnboardingStore } from "./onboarding-store";
import { SettingsStore, settingsVersion, type Settings } from "./settings";
import { validateShortcut } from "./shortcut";
import { isBusyStatus } from "./recording-state";

export interface SettingsApplyHost {
  userId(): string | null;
  /** The settings in force in this page. */
  settings(): Settings;
  history(): HistoryItem[];
  status(): string;
  setSettings(next: Settings): void;
  postDesktopState(message: DesktopStateMessage<HistoryItem>): void;
  scheduleHistorySync(): void;
}

export interface SettingsApplyDeps {
  applyShortcut(text: string): Promise<unknown>;
  setAutostart(enabled: boolean): Promise<unknown>;
  deleteAudio(id: string): Promise<unknown>;
  syncHistory(userId: string, valid: () => boolean): Promise<unknown>;
  markReturning(): void;
}

const defaultDeps: SettingsApplyDeps = {
  applyShortcut: (text) => NativeBridge.applyShortcut(text),
  setAutostart: (enabled) => NativeBridge.setAutostart(enabled),
  deleteAudio: (id) => audioCache.deleteAudio(id),
  syncHistory: (userId, valid) => syncHistory(userId, valid),
  markReturning: () => OnboardingStore.markReturning(),
};


const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The candidate's own changes (against the record it was made from) laid over the record now
 * in force, so that an apply that waited for an earlier one does not undo that one's changes.
 */
export function rebaseCandidate(candidate: Settings, base: Settings, current: Settings): Settings {
  if (base === current) return candidate;
  const result: Record<string, unknown> = { ...current };
  for (const key of new Set([...Object.keys(candidate), ...Object.keys(base)])) {
    if (same(candidate[key], base[key])) continue;
    if (Object.prototype.hasOwnProperty.call(candidate, key)) result[key] = candidate[key];
    else delete result[key];
  }
  return result as Settings;
}

export function createSettingsApply(host: SettingsApplyHost, overrides: Partial<SettingsApplyDeps> = {}) {
  const deps = { ...defaultDeps, ...overrides };
  // Applies run one after the other: each waits for the earlier ones and starts from the
  // record they left in force.
  let queue: Promise<unknown> = Promise.resolve();

  /**
   * One apply for the user signed in when it was asked for (`owner`). Once another user, or
   * none, is signed in it stops with "Session changed" at its next step: it never starts from
   * another user's record, writes under its owner what the page shows of another, or hands its
   * record to another user's page.
   */
  async function run(candidate: Settings, base: Settings, owner: string | null): Promise<void> {
    const language = (candidate.appLanguage || base.appLanguage || "id") === "en" ? "en" : "id";
    const texts = messagesForLanguage(language);
    if (!owner) throw new Error(texts.ui_app_user_session_not_available);
    const ownerSignedIn = () => host.userId() === owner;
    const stayOwner = () => {
      if (!ownerSignedIn()) throw new Error(sessionChanged);
    };
    stayOwner();

    const previous = host.settings();
    const wanted = rebaseCandidate(candidate, base, previous);
    const validation = validateShortcut(String(wanted.hotkey ?? ""), language);
    if (!validation.valid) throw new Error(validation.message || texts.ui_app_invalid_shortcut);
    const hotkey = validation.normalized;

    if (
      isBusyStatus(host.status()) &&
      (hotkey !== previous.hotkey || wanted.dictationMode !== previous.dictationMode || wanted.selectedAudioDeviceId !== previous.selectedAudioDeviceId)
    ) {
      throw new Error(texts.ui_app_stop_dictation_before_changing_shortcut_mode_or);
    }

    const next: Settings = {
      ...wanted,
      ...normalizeLanguageSettings(wanted),
      settingsVersion,
      apiUrl: serviceBaseUrl,
      hotkey,
      formattingMode: wanted.formattingMode === "raw" ? "raw" : "auto",
      vocabulary: Array.isArray(wanted.vocabulary) ? wanted.vocabulary.slice(0, 50) : [],
      email: previous.email,
    };
    delete (next as Record<string, unknown>).authToken;
    if (previous.email === undefined) delete (next as Record<string, unknown>).email;

    const shortcutChanged = next.hotkey !== previous.hotkey;
    const autostartChanged = (next.startOnBoot === true) !== (previous.startOnBoot === true);
    if (shortcutChanged) await deps.applyShortcut(next.hotkey);

    const previousMode = previous.localDataStorage;
    const nextMode = next.localDataStorage;
    let saved = false;
    try {
      stayOwner();
      if (autostartChanged) {
        await deps.setAutostart(next.startOnBoot === true);
        stayOwner();
      }
      if (previousMode === "cloud_sync" && nextMode === "session_only") {
        await deps.syncHistory(owner, () => ownerSignedIn() && !SettingsStore.isResetting(owner));
        stayOwner();
      }
      SettingsStore.save(owner, next);
      saved = true;
      if (next.onboardingCompleted === true) deps.markReturning();
      if (previousMode !== "session_only" && nextMode === "session_only") {
        await Promise.all(host.history().map((item) => deleteCachedAudio(deps, item.id)));
        stayOwner();
        clearLocalHistory(owner);
      } else if (nextMode !== "session_only") {
        SettingsStore.saveHistory(owner, host.history());
      }
      if (nextMode === "cloud_sync" && previousMode !== "cloud_sync") queueHistoryForSync(owner, host.history(), true);
      host.setSettings(next);
      host.postDesktopState({ type: "settings", userId: owner, value: next });
      if (nextMode === "cloud_sync") host.scheduleHistorySync();
    } catch (error) {
      // The shortcut of a user who is gone is no longer this page's: the next user's one (or
      // the signed-out one) has been registered in its place.
      const stillOwner = ownerSignedIn();
      if (shortcutChanged && stillOwner) await deps.applyShortcut(previous.hotkey).catch(() => {});
      if (autostartChanged) await deps.setAutostart(previous.startOnBoot === true).catch(() => {});
      if (saved || stillOwner) {
        try {
          SettingsStore.save(owner, previous);
        } catch {
          // The reset that refused the save also keeps the old record in place.
        }
      }
      // The visible history is the owner's only while the owner is signed in (asked again:
      // the rollback waited for the shell).
      if (ownerSignedIn() && previousMode !== "session_only") {
        try {
          SettingsStore.saveHistory(owner, host.history());
        } catch {
          // As above.
        }
      }
      throw error;
    }
  }

  return function applySettings(candidate: Settings): Promise<void> {
    const owner = host.userId();
    const base = host.settings();
    const result = queue.then(() => run(candidate, base, owner));
    queue = result.catch(() => {});
    return result;
  };
}
