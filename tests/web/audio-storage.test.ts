import { afterEach, describe, expect, it, vi } from "vitest";
import { AudioStorage, audioUnavailable } from "../../web/core/audio-storage";

// jsdom has neither media playback nor speech synthesis: small stand-ins record what was asked.
class FakeAudio {
  static played: string[] = [];
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  paused = false;
  constructor(public src: string) {}
  async play() {
    FakeAudio.played.push(this.src);
  }
  pause() {
    this.paused = true;
  }
}

function installSpeech() {
  const spoken: Array<{ text: string; lang: string }> = [];
  class Utterance {
    lang = "";
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(public text: string) {}
  }
  vi.stubGlobal("SpeechSynthesisUtterance", Utterance);
  vi.stubGlobal("speechSynthesis", { speak: (u: Utterance) => spoken.push({ text: u.text, lang: u.lang }), cancel: vi.fn() });
  return spoken;
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeAudio.played = [];
});

describe("recordings cache", () => {
  it("reads, deletes entry by entry and clears", async () => {
    const cache = new AudioStorage();
    await cache.saveAudio("a", new Blob(["one"]), 2);
    await cache.saveAudio("b", new Blob(["two"]));
    expect(await cache.getAudio("a")).not.toBeNull();
    await cache.deleteAudio("a");
    expect(await cache.getAudio("a")).toBeNull();
    expect(await cache.getAudio("b")).not.toBeNull();
    await cache.clearAllAudio();
    expect(await cache.getAudio("b")).toBeNull();
    // A second object opens the same database.
    await cache.saveAudio("c", new Blob(["three"]));
    expect(await new AudioStorage().getAudio("c")).not.toBeNull();
  });

  it("a database that cannot be opened fails every later operation of the page", async () => {
    const cache = new AudioStorage();
    const open = vi.spyOn(indexedDB, "open").mockImplementation(() => {
      throw new Error("blocked");
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await cache.getAudio("x")).toBeNull();
    open.mockRestore();
    await expect(cache.deleteAudio("x")).rejects.toThrow("blocked");
    expect(errors).toHaveBeenCalledWith("[AudioStorage] Failed to get audio:", expect.any(Error));
    errors.mockRestore();
  });
});

describe("playback", () => {
  it("a second press stops; another entry stops the first and plays the second", async () => {
    vi.stubGlobal("Audio", FakeAudio);
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => `blob:${Math.random()}`, revokeObjectURL: vi.fn() }));
    const cache = new AudioStorage();
    await cache.clearAllAudio();
    await cache.saveAudio("one", new Blob(["1"]));
    await cache.saveAudio("two", new Blob(["2"]));
    const ended = vi.fn();
    expect(await cache.togglePlayAudio("one", null, ended)).toEqual({ isPlaying: true, playingId: "one" });
    expect(await cache.togglePlayAudio("two")).toEqual({ isPlaying: true, playingId: "two" });
    expect(ended).toHaveBeenCalledTimes(1);
    expect(FakeAudio.played.length).toBe(2);
    expect(await cache.togglePlayAudio("two")).toEqual({ isPlaying: false, playingId: null });
    expect(cache.getCurrentPlayingId()).toBeNull();
  });

  it("an entry without any recording is spoken in its language, else unavailable", async () => {
    const spoken = installSpeech();
    const cache = new AudioStorage();
    await cache.clearAllAudio();
    await cache.togglePlayAudio("none", "halo semua", undefined, "jv");
    expect(spoken).toEqual([{ text: "halo semua", lang: "jv" }]);
    cache.stopCurrentAudio();
    await expect(cache.togglePlayAudio("none", "")).rejects.toThrow(audioUnavailable);
    expect(cache.getCurrentPlayingId()).toBeNull();
  });

  it("a playback superseded while its recording is fetched does not start", async () => {
    vi.stubGlobal("Audio", FakeAudio);
    const cache = new AudioStorage();
    let deliver: (b: Blob) => void = () => {};
    const slow = cache.togglePlayAudio("cloud", null, undefined, "id-ID", () => new Promise<Blob>((r) => (deliver = r)));
    cache.stopCurrentAudio();
    deliver(new Blob(["late"]));
    expect(await slow).toEqual({ isPlaying: false, playingId: null });
    expect(FakeAudio.played).toEqual([]);
  });
});
