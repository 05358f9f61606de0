// The four short tones of the dictation, synthesised on the page's audio clock.

type ToneName = "playStart" | "playStop" | "playSuccess" | "playError";

interface Voice {
  type: OscillatorType;
  /** Pitch changes: [time offset, Hz, how]; the first entry is the start pitch. */
  pitch: ReadonlyArray<readonly [number, number, "set" | "glide"]>;
  /** Gain targets after 0.001 at `from`, each reached by an exponential ramp. */
  gain: ReadonlyArray<readonly [number, number]>;
  from: number;
  end: number;
}

const startGain = 0.001;

export const tones: Readonly<Record<ToneName, readonly Voice[]>> = {
  playStart: [{ type: "sine", pitch: [[0, 480, "set"], [0.1, 760, "glide"]], gain: [[0.02, 0.18], [0.15, 0.001]], from: 0, end: 0.16 }],
  playStop: [{ type: "sine", pitch: [[0, 640, "set"], [0.1, 420, "glide"]], gain: [[0.02, 0.12], [0.13, 0.001]], from: 0, end: 0.14 }],
  playSuccess: [
    { type: "sine", pitch: [[0, 784, "set"]], gain: [[0.02, 0.15], [0.12, 0.001]], from: 0, end: 0.13 },
    { type: "sine", pitch: [[0.08, 1046, "set"]], gain: [[0.1, 0.2], [0.28, 0.001]], from: 0.08, end: 0.3 },
  ],
  playError: [{ type: "triangle", pitch: [[0, 320, "set"], [0.1, 240, "set"]], gain: [[0.02, 0.15], [0.25, 0.001]], from: 0, end: 0.26 }],
};

export class SoundEffects {
  audioCtx: AudioContext | null = null;

  playStart(enabled = true): void {
    this.play("playStart", enabled);
  }

  playStop(enabled = true): void {
    this.play("playStop", enabled);
  }

  playSuccess(enabled = true): void {
    this.play("playSuccess", enabled);
  }

  playError(enabled = true): void {
    this.play("playError", enabled);
  }

  private context(): AudioContext {
    if (!this.audioCtx || this.audioCtx.state === "closed") this.audioCtx = new AudioContext();
    const ctx = this.audioCtx;
    if (ctx.state === "suspended") ctx.resume().catch(() => undefined);
    return ctx;
  }

  private play(name: ToneName, enabled: boolean): void {
    if (enabled === false) return;
    try {
      const ctx = this.context();
      const t = ctx.currentTime;
      for (const voice of tones[name]) {
        const osc = ctx.createOscillator();
        const gain = ctx.createGain();
        osc.type = voice.type;
        for (const [offset, hz, how] of voice.pitch) {
          if (how === "glide") osc.frequency.exponentialRampToValueAtTime(hz, t + offset);
          else osc.frequency.setValueAtTime(hz, t + offset);
        }
        gain.gain.setValueAtTime(startGain, t + voice.from);
        for (const [offset, level] of voice.gain) gain.gain.exponentialRampToValueAtTime(level, t + offset);
        osc.connect(gain);
        gain.connect(ctx.destination);
        osc.start(t + voice.from);
        osc.stop(t + voice.end);
      }
    } catch (error) {
      console.warn(`[SoundEffects] ${name} error:`, error);
    }
  }
}

/** The page's one player of the dictation tones. */
export const soundPlayer = new SoundEffects();
