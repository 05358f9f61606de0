// Removing the signed-in account's local data from this device: settings, history, collections
// and view state, with the cached recordings, then signing out. The reset marker keeps every
// window from saving the account's data while it runs and is removed in every outcome.
import { audioCache } from "../core/audio-storage";
import { sessionChanged } from "../core/hosted-backend";
import type { HistoryItem } from "../core/history";
import { SettingsStore } from "../core/settings";

export interface ResetDeps {
  isDictationBusy(): boolean;
  /** The section's current user; null when nobody is signed in. */
  currentUserId(): string | null;
  /** The user signed in now, read again after the waits. */
  signedInUserId(): string | null;
  signOut(): Promise<void>;
  dictationBusyText: string;
}

export const audioCacheOps = {
  stopPlayback: () => audioCache.stopCurrentAudio(),
  deleteAudio: (id: string) => audioCache.deleteAudio(id),
};

/** The page's reload; an object so tests can watch it (the test page cannot navigate). */
export const pageReload = {
  run: () => window.location.reload(),
};

export async function resetLocalData(deps: ResetDeps): Promise<void> {
  if (deps.isDictationBusy()) throw new Error(deps.dictationBusyText);
  const userId = deps.currentUserId();
  if (!userId) throw new Error(sessionChanged);
  SettingsStore.setResetting(userId, true);
  try {
    audioCacheOps.stopPlayback();
    const stored = SettingsStore.loadHistory<Partial<HistoryItem>>(userId);
    const ids = stored.map((item) => item?.id).filter((id): id is string => typeof id === "string" && id !== "");
    await Promise.all(ids.map((id) => audioCacheOps.deleteAudio(id)));
    if (deps.signedInUserId() !== userId) throw new Error(sessionChanged);
    SettingsStore.clearAccount(userId);
    await deps.signOut();
  } finally {
    SettingsStore.setResetting(userId, false);
  }
  pageReload.run();
}
