// The page's cache of recordings in IndexedDB, read for playback and emptied entry by entry,
// and the one playback slot of the page.
export const audioDatabaseName = "skiv_dictation_audio_db";
export const audioStoreName = "recordings";
export const audioUnavailable = "Audio is unavailable";

export interface AudioRecord {
  id: string;
  blob: Blob;
  durationSec: number;
  createdAt: number;
}

export type AudioFetcher = () => Promise<Blob | null | undefined>;

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

function transactionDone(tx: IDBTransaction, failed: string, aborted: string): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error(failed));
    tx.onabort = () => reject(tx.error ?? new Error(aborted));
  });
}

export class AudioStorage {
  dbPromise: Promise<IDBDatabase> | null = null;
  currentPlayingAudio: HTMLAudioElement | null = null;
  currentPlayingId: string | null = null;
  playbackGeneration = 0;
  playbackUrl: string | null = null;
  utterance: SpeechSynthesisUtterance | null = null;
  playbackEnded: (() => void) | null = null;

  /** The first use opens the database; that opening, failed or not, serves every later use. */
  getDB(): Promise<IDBDatabase> {
    if (!this.dbPromise) {
      this.dbPromise = new Promise<IDBDatabase>((resolve, reject) => {
        let request: IDBOpenDBRequest;
        try {
          request = indexedDB.open(audioDatabaseName, 1);
        } catch (error) {
          reject(error);
          return;
        }
        request.onupgradeneeded = () => {
          const db = request.result;
          if (!db.objectStoreNames.contains(audioStoreName)) db.createObjectStore(audioStoreName, { keyPath: "id" });
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error ?? new Error("Audio database could not be opened"));
      });
      this.dbPromise.catch(() => {});
    }
    return this.dbPromise;
  }

  async getAudio(id: string): Promise<Blob | null> {
    try {
      const db = await this.getDB();
      const record = await requestResult(db.transaction(audioStoreName, "readonly").objectStore(audioStoreName).get(id));
      return (record as AudioRecord | undefined)?.blob ?? null;
    } catch (error) {
      console.error("[AudioStorage] Failed to get audio:", error);
      return null;
    }
  }

  async deleteAudio(id: string): Promise<void> {
    const db = await this.getDB();
    const tx = db.transaction(audioStoreName, "readwrite");
    const done = transactionDone(tx, "Audio deletion failed", "Audio deletion aborted");
    tx.objectStore(audioStoreName).delete(id);
    await done;
  }

  async saveAudio(id: string, blob: Blob, durationSec = 0): Promise<void> {
    try {
      const db = await this.getDB();
      const tx = db.transaction(audioStoreName, "readwrite");
      const done = transactionDone(tx, "Audio save failed", "Audio save aborted");
      tx.objectStore(audioStoreName).put({ id, blob, durationSec, createdAt: Date.now() } satisfies AudioRecord);
      await done;
    } catch (error) {
      console.error("[AudioStorage] Failed to save audio:", error);
    }
  }

  async clearAllAudio(): Promise<void> {
    try {
      const db = await this.getDB();
      const tx = db.transaction(audioStoreName, "readwrite");
      const done = transactionDone(tx, "Audio clearing failed", "Audio clearing aborted");
      tx.objectStore(audioStoreName).clear();
      await done;
    } catch (error) {
      console.error("[AudioStorage] Failed to clear audio:", error);
    }
  }

  getCurrentPlayingId(): string | null {
    return this.currentPlayingId;
  }

  stopCurrentAudio(): void {
    this.playbackGeneration += 1;
    const audio = this.currentPlayingAudio;
    if (audio) {
      audio.onended = null;
      audio.onerror = null;
      try {
        audio.pause();
      } catch {
        // An element that never started cannot be paused; dropping it is enough.
      }
      this.currentPlayingAudio = null;
    }
    if (this.playbackUrl) {
      URL.revokeObjectURL(this.playbackUrl);
      this.playbackUrl = null;
    }
    if (this.utterance) {
      this.utterance.onend = null;
      this.utterance.onerror = null;
      this.utterance = null;
    }
    if (typeof speechSynthesis !== "undefined") {
      try {
        speechSynthesis.cancel();
      } catch {
        // Nothing was being spoken.
      }
    }
    this.currentPlayingId = null;
    const ended = this.playbackEnded;
    this.playbackEnded = null;
    ended?.();
  }

  async togglePlayAudio(
    id: string,
    text?: string | null,
    onEnded?: () => void,
    language = "id-ID",
    fetcher?: AudioFetcher | null,
  ): Promise<{ isPlaying: boolean; playingId: string | null }> {
    const wasThis = this.currentPlayingId === id;
    this.stopCurrentAudio();
    if (wasThis) return { isPlaying: false, playingId: null };

    const generation = this.playbackGeneration;
    this.currentPlayingId = id;
    this.playbackEnded = onEnded ?? null;
    const stopIfCurrent = () => {
      if (this.playbackGeneration === generation) this.stopCurrentAudio();
    };
    try {
      const blob = fetcher ? await fetcher() : await this.getAudio(id);
      if (this.playbackGeneration !== generation) return this.state();
      if (blob) {
        const url = URL.createObjectURL(blob);
        this.playbackUrl = url;
        const audio = new Audio(url);
        this.currentPlayingAudio = audio;
        audio.onended = stopIfCurrent;
        audio.onerror = stopIfCurrent;
        await audio.play();
      } else if (text && typeof speechSynthesis !== "undefined" && typeof SpeechSynthesisUtterance !== "undefined") {
        const utterance = new SpeechSynthesisUtterance(text);
        utterance.lang = language;
        utterance.onend = stopIfCurrent;
        utterance.onerror = stopIfCurrent;
        this.utterance = utterance;
        speechSynthesis.speak(utterance);
      } else {
        throw new Error(audioUnavailable);
      }
    } catch (error) {
      stopIfCurrent();
      throw error;
    }
    return this.state();
  }

  private state() {
    return { isPlaying: this.currentPlayingId !== null, playingId: this.currentPlayingId };
  }
}

export const audioCache = new AudioStorage();
