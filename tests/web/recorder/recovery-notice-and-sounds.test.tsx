import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RecoveryNotice } from "../../../web/dictation/recovery-notice";
import { SoundEffects } from "../../../web/dictation/sound-effects";

describe("RecoveryNotice", () => {
  const now = new Date("2026-03-01T10:00:00Z").getTime();
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  const show = (props: Partial<Parameters<typeof RecoveryNotice>[0]> = {}) => {
    const onRetry = vi.fn();
    const onDiscard = vi.fn();
    const view = render(<RecoveryNotice retryUntil={now + 600_000} retryAt={now} english={false} onRetry={onRetry} onDiscard={onDiscard} {...props} />);
    return { ...view, onRetry, onDiscard };
  };
  const tick = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("shows nothing without a recovery", () => {
    const { container } = show({ retryUntil: 0 });
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [false, "Pemulihan rekaman", "Tersedia selama 10 menit; dihapus saat keluar akun atau menutup aplikasi.", "Coba ulang rekaman", "Buang rekaman"],
    [true, "Recording recovery", "Available for 10 min; cleared on sign-out or closing the app.", "Retry recording", "Discard recording"],
  ])("offers retry and discard (english %s)", (english, region, line, retry, discard) => {
    const { onRetry, onDiscard } = show({ english });
    expect(screen.getByRole("region", { name: region })).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: retry }));
    fireEvent.click(screen.getByRole("button", { name: discard }));
    expect(onRetry).toHaveBeenCalledTimes(1);
    expect(onDiscard).toHaveBeenCalledTimes(1);
  });

  it("counts the service's wait down once a second, then allows the retry", () => {
    const { onRetry } = show({ english: true, retryAt: now + 12_300 });
    const button = () => screen.getAllByRole("button")[0] as HTMLButtonElement;
    expect(button().textContent).toBe("Retry in 13s");
    expect(button().disabled).toBe(true);
    fireEvent.click(button());
    expect(onRetry).not.toHaveBeenCalled();
    tick(1000);
    expect(button().textContent).toBe("Retry in 12s");
    tick(12_000);
    expect(button().textContent).toBe("Retry recording");
    expect(button().disabled).toBe(false);
  });

  it("says at least one minute and vanishes at the refresh after the end", () => {
    const { container } = show({ english: true, retryUntil: now + 20_000 });
    expect(screen.getByText("Available for 1 min; cleared on sign-out or closing the app.")).toBeTruthy();
    tick(19_000);
    expect(container.innerHTML).not.toBe("");
    tick(1000);
    expect(container.innerHTML).toBe("");
  });

  it("a recovery that appears later is measured from its own start", () => {
    const view = show({ retryUntil: 0, english: true });
    tick(3_600_000);
    const later = Date.now();
    view.rerender(<RecoveryNotice retryUntil={later + 120_000} retryAt={later + 5_000} english onRetry={vi.fn()} onDiscard={vi.fn()} />);
    expect(screen.getByText("Available for 2 min; cleared on sign-out or closing the app.")).toBeTruthy();
    expect(screen.getAllByRole("button")[0].textContent).toBe("Retry in 5s");
  });

  it("while a dictation is processed both buttons are disabled", () => {
    show({ busy: true });
    const [retry, discard] = screen.getAllByRole("button") as HTMLButtonElement[];
    expect(retry.textContent).toBe("Memproses…");
    expect([retry.disabled, discard.disabled]).toEqual([true, true]);
  });

  it("the compact form has no frame", () => {
    const { container } = show({ compact: true });
    const region = container.querySelector("[data-recovery-notice]") as HTMLElement;
    expect(region.dataset.recoveryNotice).toBe("compact");
    expect(region.className).not.toMatch(/border/);
  });
});

// ---- Tones --------------------------------------------------------------------------------------

type Call = [string, ...unknown[]];

class Param {
  constructor(readonly log: Call[], readonly name: string) {}
  setValueAtTime(v: number, t: number) {
    this.log.push([`${this.name}.set`, v, t]);
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.log.push([`${this.name}.ramp`, v, t]);
  }
}

let made: ToneContext[] = [];
class ToneContext {
  state: "running" | "suspended" | "closed" = "running";
  currentTime = 2;
  log: Call[] = [];
  destination = {};
  resumed = 0;
  constructor() {
    made.push(this);
  }
  resume() {
    this.resumed += 1;
    return new Promise(() => undefined);
  }
  createOscillator() {
    const log = this.log;
    const osc = {
      type: "",
      frequency: new Param(log, "freq"),
      connect: () => log.push(["osc.connect", osc.type]),
      start: (t: number) => log.push(["start", t]),
      stop: (t: number) => log.push(["stop", t]),
    };
    return osc;
  }
  createGain() {
    const log = this.log;
    return { gain: new Param(log, "gain"), connect: (to: unknown) => log.push(["gain.connect", to === this.destination]) };
  }
}

describe("SoundEffects", () => {
  beforeEach(() => {
    made = [];
    vi.stubGlobal("AudioContext", ToneContext);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const rounded = (log: Call[]) => log.map((c) => c.map((x) => (typeof x === "number" ? Math.round(x * 1000) / 1000 : x)));

  it.each([
    ["playStart", [["freq.set", 480, 2], ["freq.ramp", 760, 2.1], ["gain.set", 0.001, 2], ["gain.ramp", 0.18, 2.02], ["gain.ramp", 0.001, 2.15], ["osc.connect", "sine"], ["gain.connect", true], ["start", 2], ["stop", 2.16]]],
    ["playStop", [["freq.set", 640, 2], ["freq.ramp", 420, 2.1], ["gain.set", 0.001, 2], ["gain.ramp", 0.12, 2.02], ["gain.ramp", 0.001, 2.13], ["osc.connect", "sine"], ["gain.connect", true], ["start", 2], ["stop", 2.14]]],
    ["playError", [["freq.set", 320, 2], ["freq.set", 240, 2.1], ["gain.set", 0.001, 2], ["gain.ramp", 0.15, 2.02], ["gain.ramp", 0.001, 2.25], ["osc.connect", "triangle"], ["gain.connect", true], ["start", 2], ["stop", 2.26]]],
    ["playSuccess", [
      ["freq.set", 784, 2], ["gain.set", 0.001, 2], ["gain.ramp", 0.15, 2.02], ["gain.ramp", 0.001, 2.12], ["osc.connect", "sine"], ["gain.connect", true], ["start", 2], ["stop", 2.13],
      ["freq.set", 1046, 2.08], ["gain.set", 0.001, 2.08], ["gain.ramp", 0.2, 2.1], ["gain.ramp", 0.001, 2.28], ["osc.connect", "sine"], ["gain.connect", true], ["start", 2.08], ["stop", 2.3],
    ]],
  ] as const)("%s schedules its tone on the audio clock", (name, expected) => {
    const player = new SoundEffects();
    player[name]();
    expect(rounded(made[0].log)).toEqual(expected);
  });

  it("plays nothing when disabled; plays when enabled is true or not given", () => {
    const player = new SoundEffects();
    player.playSuccess(false);
    expect(made).toHaveLength(0);
    player.playSuccess(true);
    player.playSuccess();
    expect(made).toHaveLength(1);
    expect(made[0].log.filter((c) => c[0] === "start")).toHaveLength(4);
  });

  it("resumes a suspended context without waiting and replaces a closed one", () => {
    const player = new SoundEffects();
    player.playStart();
    made[0].state = "suspended";
    player.playStop();
    expect(made[0].resumed).toBe(1);
    expect(made[0].log.filter((c) => c[0] === "start")).toHaveLength(2);
    made[0].state = "closed";
    player.playError();
    expect(made).toHaveLength(2);
  });

  it("a tone that cannot play is skipped with a warning", () => {
    vi.stubGlobal("AudioContext", class {
      constructor() {
        throw new Error("no output");
      }
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(() => new SoundEffects().playError()).not.toThrow();
    expect(warn).toHaveBeenCalledWith("[SoundEffects] playError error:", expect.any(Error));
  });
});
