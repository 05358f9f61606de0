// A known signal for the microphone of the browser and desktop tests, and the block-by-block
// comparison of a recording (the 16 kHz WAV the service receives) with it.
//
// The signal is a sum of tones of fixed, unrelated frequencies below 3.5 kHz: every stretch of
// it is unlike every other, so a window of the recording matches one place of it only, and
// since it is a formula its value is known at any time, between samples too. A recording that
// lost, repeated or reordered any block shows a window whose place is not the previous one's
// plus the window's length.

const tones = (() => {
  let seed = 12345;
  const next = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  return Array.from({ length: 48 }, () => ({ hz: 180 + 3300 * next(), phase: 2 * Math.PI * next() }));
})();
// An RMS of 0.16: the rare peaks of the sum stay below full scale.
const amplitude = 0.16 / Math.sqrt(tones.length / 2);

/** The signal at `t` seconds. */
export function signalAt(t) {
  let v = 0;
  for (const { hz, phase } of tones) v += Math.sin(2 * Math.PI * hz * t + phase);
  return amplitude * v;
}

/**
 * `out.length` values of the signal from `t0` on, `1 / rate` apart: each tone is turned on by
 * a rotation from one sample to the next (and set afresh every 4096), far cheaper than sines.
 */
export function signalRun(t0, rate, out) {
  out.fill(0);
  for (const { hz, phase } of tones) {
    const w = (2 * Math.PI * hz) / rate;
    const cd = Math.cos(w);
    const sd = Math.sin(w);
    let s = 0;
    let c = 0;
    for (let i = 0; i < out.length; i += 1) {
      if ((i & 4095) === 0) {
        const a = 2 * Math.PI * hz * (t0 + i / rate) + phase;
        s = Math.sin(a);
        c = Math.cos(a);
      }
      out[i] += amplitude * s;
      const ns = s * cd + c * sd;
      c = c * cd - s * sd;
      s = ns;
    }
  }
  return out;
}

/** A mono 16-bit PCM WAV file at `rate` whose `n` samples are `sampleAt(i)` (already 16-bit values). */
export function monoWav16(rate, n, sampleAt) {
  const b = Buffer.alloc(44 + 2 * n);
  b.write("RIFF", 0, "ascii");
  b.writeUInt32LE(36 + 2 * n, 4);
  b.write("WAVEfmt ", 8, "ascii");
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36, "ascii");
  b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i += 1) b.writeInt16LE(sampleAt(i), 44 + 2 * i);
  return b;
}

/** `seconds` of the signal as a mono 16-bit WAV file at `rate`. */
export function signalWav(rate, seconds) {
  const n = Math.round(rate * seconds);
  const values = signalRun(0, rate, new Float64Array(n));
  return monoWav16(rate, n, (i) => Math.max(-32768, Math.min(32767, Math.round(32767 * values[i]))));
}

/** The samples of a 16-bit mono WAV file, in -1..1, and its rate. */
export function readWav(buf) {
  const rate = buf.readUInt32LE(24);
  let at = 12;
  while (at + 8 <= buf.length && buf.toString("ascii", at, at + 4) !== "data") at += 8 + buf.readUInt32LE(at + 4);
  const size = Math.min(buf.readUInt32LE(at + 4), buf.length - at - 8);
  const samples = new Float32Array(size >> 1);
  for (let i = 0; i < samples.length; i += 1) samples[i] = buf.readInt16LE(at + 8 + 2 * i) / 32768;
  return { rate, samples };
}

const windowSamples = 1024;
/** How far into a recording the signal may begin (the engine settling), and in what steps. */
const settleLimit = 0.05;
const settleStep = 64;
/** The recorder's block at the rates an engine runs at, and how far from it a shift may be. */
const blockSeconds = [4096 / 48000, 4096 / 44100];
const blockSlack = 0.004;
/** Whether a shift (seconds) could be the recorder's: whole blocks, or more than half a second. */
function blockLike(shift) {
  return (
    Math.abs(shift) > 0.5 ||
    blockSeconds.some((block) => {
      const k = Math.round(Math.abs(shift) / block);
      return k >= 1 && Math.abs(Math.abs(shift) - k * block) <= blockSlack;
    })
  );
}
/** A repeat of one render quantum: 128 frames at 48 kHz to 128 frames at 44.1 kHz, in seconds. */
const quantumRepeat = [128 / 48000 - 0.0002, 128 / 44100 + 0.0002];
/** The most sound a recording may lose, repeat or have inserted in one place: one render quantum. */
const longestQuantum = quantumRepeat[1];

/**
 * Digital silence inside a recording comes from the web engine: its microphone source gives zeros
 * while its capture is starved (on a loaded machine), and the recorder only copies what it is
 * given. Runs of at least `silenceSamples` zeros (the signal's own stay far shorter) are such
 * silence; runs less than a window apart are one stretch, since what lies between them is too
 * short to place. After one, the sound goes on where it stopped (delayed) or further on: as far
 * as twice the silence (replaced, and the engine's capture overflowing meanwhile, which drops as
 * much again), give or take `silenceSlack` seconds, or further still when the capture was starved
 * long (10 ms of zeros and 240 ms skipped has been seen). A sound from before where it stopped is
 * a fault, and so is a jump further on by whole blocks of the recorder's (`blockLike`), with or
 * without the silence's own length: what the recorder could lose comes in blocks, what the
 * engine skips does not.
 */
const silenceSamples = 16;
const silenceSlack = 0.05;
/**
 * Silences at most this far apart (seconds) are one starved spell of the engine's capture: what
 * it dropped across the spell may show after the first of them, so the sound after each may go
 * on as far as twice the spell's silence.
 */
const spellGap = 0.5;

/** The stretches [start, end) of engine silence in the samples from `from` on. */
function silentStretches(samples, from) {
  const runs = [];
  let zeros = 0;
  for (let i = from; i <= samples.length; i += 1) {
    if (i < samples.length && Math.abs(samples[i]) < 0.5 / 32768) {
      zeros += 1;
      continue;
    }
    if (zeros >= silenceSamples) {
      const last = runs[runs.length - 1];
      if (last && i - zeros - last.end < windowSamples) last.end = i;
      else runs.push({ start: i - zeros, end: i });
    }
    zeros = 0;
  }
  return runs;
}

/** Normalised correlation of the window at `from` with the signal from `t0` on at `rate`. */
const run = new Float64Array(windowSamples);
function correlation(samples, from, t0, rate) {
  signalRun(t0, rate, run);
  let xy = 0;
  let xx = 0;
  let yy = 0;
  for (let i = 0; i < windowSamples; i += 1) {
    const x = samples[from + i];
    const y = run[i];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / Math.sqrt(xx * yy) : 0;
}

/**
 * Where in the signal (seconds) the window at `from` matches best, within [lo, hi]: every
 * 16 kHz grid point is tried with a quarter of the window's samples, and the best few are
 * refined with all of them.
 */
function locate(samples, from, rate, lo, hi) {
  const step = 1 / 16000;
  const grid = Math.ceil((hi - lo) / step) + Math.ceil((windowSamples / rate) / step) + 2;
  const table = signalRun(lo, 16000, new Float32Array(grid));
  const ratio = 16000 / rate;
  const taps = [];
  for (let i = 0; i < windowSamples; i += 4) taps.push(i);
  const offsets = Int32Array.from(taps, (i) => Math.round(i * ratio));
  const xs = Float32Array.from(taps, (i) => samples[from + i]);
  let xx = 0;
  for (const x of xs) xx += x * x;
  if (xx === 0) return { t: lo, c: 0 };
  const best = [];
  const last = Math.floor((hi - lo) / step);
  for (let k = 0; k <= last; k += 1) {
    let xy = 0;
    let yy = 0;
    for (let i = 0; i < xs.length; i += 1) {
      const y = table[k + offsets[i]];
      xy += xs[i] * y;
      yy += y * y;
    }
    const c = xy / Math.sqrt(xx * yy);
    if (best.length < 5 || c > best[best.length - 1].c) {
      best.push({ t: lo + k * step, c });
      best.sort((a, b) => b.c - a.c);
      if (best.length > 5) best.pop();
    }
  }
  return best.map((b) => refine(samples, from, rate, b.t, step)).reduce((a, b) => (b.c > a.c ? b : a));
}

/** The best match near `t` (within about `reach` seconds), by halving steps. */
function refine(samples, from, rate, t, reach) {
  let best = { t, c: correlation(samples, from, t, rate) };
  for (let h = reach; h > 1 / rate / 64; h /= 2) {
    for (const d of [-h, h]) {
      const c = correlation(samples, from, best.t + d, rate);
      if (c > best.c) best = { t: best.t + d, c };
    }
  }
  return best;
}

/**
 * Compares a recording (samples at `rate`) with the signal played from `span` = [start, end]
 * seconds of it. Leading silence (the engine's before the first sample arrived) is skipped and
 * reported. Every window of 1024 samples must match the signal at the previous window's place
 * plus its length (within `tolerance` seconds) with a correlation of at least `minCorrelation`:
 * a chance match of a window elsewhere stays near 0, the window across a gap or a doubled block
 * falls to about 0.5 to 0.7, and a browser's voice processing keeps a window in place above 0.8.
 * The engine's own start-up before the signal (at most 50 ms) is skipped and reported, and so are
 * shifts that are no whole block of the recorder's (see below), and the engine's silences inside
 * the recording (see `silentStretches`). `firstSpan`, within `span`, narrows the search for the first window where its place is known
 * roughly. `engineFaults` lets the engine's silences and shifts through (see the end). Answers { ok, leadingSilence, first (signal time of the first sample), windows, minCorrelation,
 * faults: [{ window, at, expected, found, c }] }.
 */
export function compareWithSignal(samples, rate, span, { minCorrelation = 0.75, tolerance = 0.5 / 16000, maxFaults = 5, firstSpan = span, engineFaults = false } = {}) {
  let lead = 0;
  while (lead < samples.length && Math.abs(samples[lead]) < 1 / 4096) lead += 1;
  const windows = Math.floor((samples.length - lead) / windowSamples);
  const report = { ok: false, leadingSilence: lead / rate, first: NaN, windows, minCorrelation: 1, faults: [] };
  if (windows < 1) return report;
  const coarse = 1 / 16000;
  const lo = Math.max(span[0], firstSpan[0]);
  const hi = Math.min(span[1], firstSpan[1]);
  // The first few milliseconds may be the engine's own start-up (its resampler settling), unlike
  // the signal: the comparison begins where the signal does, within `settleLimit` seconds.
  let start = locate(samples, lead, rate, lo, hi);
  let settle = 0;
  while (start.c < minCorrelation && settle + settleStep <= settleLimit * rate && lead + settle + settleStep + windowSamples <= samples.length) {
    settle += settleStep;
    start = locate(samples, lead + settle, rate, lo, hi);
  }
  report.settle = settle / rate;
  report.first = start.t - settle / rate;
  report.minCorrelation = start.c;
  if (start.c < minCorrelation) report.faults.push({ window: 0, at: 0, expected: NaN, found: start.t, c: start.c });
  const windowsFrom = lead + settle;
  report.windows = Math.floor((samples.length - windowsFrom) / windowSamples);
  report.quantumRepeats = [];
  report.silences = [];
  const gaps = silentStretches(samples, windowsFrom);
  // Where each window is in the signal, and how far that is from right after the one before.
  const placed = [{ from: windowsFrom, t: start.t, c: start.c, shift: 0 }];
  let searches = 0;
  let from = windowsFrom + windowSamples;
  let gap = 0;
  while (from + windowSamples <= samples.length && searches < maxFaults * 4) {
    while (gap < gaps.length && gaps[gap].end <= from) gap += 1;
    const prev = placed[placed.length - 1];
    if (gap < gaps.length && gaps[gap].start < from + windowSamples) {
      // The engine's silence: the sound after it goes on where it stopped or a little further.
      const { start: s, end: e } = gaps[gap];
      const stopped = prev.t + (Math.max(s, prev.from) - prev.from) / rate;
      const length = (e - s) / rate;
      from = e;
      if (from + windowSamples > samples.length) break;
      let here = [stopped, stopped + length].map((t) => refine(samples, from, rate, t, coarse)).reduce((a, b) => (b.c > a.c ? b : a));
      if (here.c < minCorrelation) {
        here = locate(samples, from, rate, span[0], span[1]);
        searches += 1;
      }
      const jump = here.t - stopped;
      let spell = length;
      for (let g = gap + 1, end = e; g < gaps.length && gaps[g].start - end <= spellGap * rate; g += 1) {
        spell += (gaps[g].end - gaps[g].start) / rate;
        end = gaps[g].end;
      }
      const fits = here.c >= minCorrelation && jump >= -silenceSlack && (jump <= 2 * spell + silenceSlack || (!blockLike(jump) && !blockLike(jump - length)));
      report.silences.push({ at: s / rate, length, jump });
      placed.push({ from, t: here.t, c: here.c, shift: fits ? 0 : jump, expected: stopped, silence: true });
      from += windowSamples;
      continue;
    }
    const expected = prev.t + windowSamples / rate;
    let here = refine(samples, from, rate, expected, coarse);
    if (here.c < minCorrelation || Math.abs(here.t - expected) > tolerance) {
      // Out of place: where did this window come from?
      here = locate(samples, from, rate, span[0], span[1]);
      searches += 1;
    }
    placed.push({ from, t: here.t, c: here.c, shift: here.t - expected });
    from += windowSamples;
  }
  const unchecked = from + windowSamples <= samples.length && searches >= maxFaults * 4;
  report.windows = placed.length;
  // What the recorder could do wrong comes in whole blocks of 4,096 frames (85.3 ms at 48 kHz,
  // 92.9 ms at 44.1 kHz): a block lost, doubled, kept from elsewhere or out of order. A shift of
  // some other length comes from before the recorder: the web engine's source node plays one
  // render quantum (128 frames) twice when its input comes late, and a capture starved on a loaded
  // machine drops or repeats a few milliseconds. Those are told apart in the report, and fail
  // below when longer than a quantum. The windows across such a shift match neither side well;
  // the ones after it show what it was.
  const upstream = (p) => p && Math.abs(p.shift) > tolerance && !blockLike(p.shift);
  report.upstream = [];
  for (let w = 1; w < placed.length; w += 1) {
    const p = placed[w];
    const at = p.from / rate;
    if (p.silence) {
      if (p.shift !== 0 || p.c < minCorrelation) {
        if (report.faults.length < maxFaults) report.faults.push({ window: w, at, expected: p.expected, found: p.t, c: p.c });
      } else report.minCorrelation = Math.min(report.minCorrelation, p.c);
      continue;
    }
    if (upstream(p)) {
      const repeat = p.shift <= -quantumRepeat[0] && p.shift >= -quantumRepeat[1];
      (repeat ? report.quantumRepeats : report.upstream).push({ at, shift: p.shift });
      continue;
    }
    const inPlace = Math.abs(p.shift) <= tolerance;
    if (inPlace && p.c < minCorrelation && upstream(placed[w + 1]) && !placed[w + 1].silence) continue;
    if (!inPlace || p.c < minCorrelation) {
      if (report.faults.length < maxFaults) report.faults.push({ window: w, at, expected: p.t - p.shift, found: p.t, c: p.c });
      continue;
    }
    report.minCorrelation = Math.min(report.minCorrelation, p.c);
  }
  if (unchecked) report.faults.push({ window: placed.length, at: NaN, expected: NaN, found: NaN, c: NaN, unchecked: true });
  // Wherever it comes from, a stretch of lost, repeated or inserted sound longer than one render
  // quantum loses or garbles what was said: a fault, named for what it was. With `engineFaults`
  // the engine's own (silences and shifts that are no whole block) are only reported: a check of
  // the recorder alone, on a machine whose web engine is known to starve.
  for (const q of engineFaults ? [] : report.silences) {
    if (q.length > longestQuantum || q.jump < -longestQuantum || q.jump > q.length + longestQuantum) {
      report.faults.push({ kind: "silence", at: q.at, length: q.length, jump: q.jump });
    }
  }
  for (const q of engineFaults ? [] : report.upstream) {
    if (Math.abs(q.shift) > longestQuantum) report.faults.push({ kind: "shift", at: q.at, shift: q.shift });
  }
  report.ok = report.faults.length === 0 && report.minCorrelation >= minCorrelation;
  return report;
}

/** One line of what was compared, for the test's output. */
export function describeComparison(r, rate) {
  const repeats = r.quantumRepeats?.length
    ? `; the engine repeated a render quantum ${r.quantumRepeats.length} time(s), at ${r.quantumRepeats.map((q) => `${q.at.toFixed(3)} s (${(-q.shift * 1000).toFixed(1)} ms)`).join(", ")}`
    : "";
  const other = r.upstream?.length
    ? `; before the recorder, the sound shifted ${r.upstream.length} time(s): ${r.upstream.map((q) => `${(q.shift * 1000).toFixed(1)} ms at ${q.at.toFixed(3)} s`).join(", ")}`
    : "";
  const silent = r.silences?.length
    ? `; the engine gave silence ${r.silences.length} time(s): ${r.silences.map((q) => `${(q.length * 1000).toFixed(1)} ms at ${q.at.toFixed(3)} s (the sound went on ${(q.jump * 1000).toFixed(1)} ms after where it stopped)`).join(", ")}`
    : "";
  const head = `${r.windows} windows of ${windowSamples} samples (${((r.windows * windowSamples) / rate).toFixed(2)} s) after ${(r.leadingSilence * 1000).toFixed(0)} ms of leading silence and ${((r.settle ?? 0) * 1000).toFixed(0)} ms of the engine settling; first sample = signal at ${r.first.toFixed(4)} s; lowest correlation ${r.minCorrelation.toFixed(4)}${repeats}${other}${silent}`;
  if (r.faults.length === 0) return `${head}; every window follows the one before`;
  const faults = r.faults.map((f) =>
    f.kind === "silence"
      ? `${(f.length * 1000).toFixed(1)} ms of silence at ${f.at.toFixed(3)} s, the sound going on ${(f.jump * 1000).toFixed(1)} ms after where it stopped`
      : f.kind === "shift"
      ? `the sound ${f.shift > 0 ? "skipped" : "repeated"} ${(Math.abs(f.shift) * 1000).toFixed(1)} ms at ${f.at.toFixed(3)} s`
      : f.unchecked
      ? `windows from ${f.window} on not checked (too many out of place)`
      : Number.isNaN(f.expected)
      ? `window 0 matches nothing (best ${f.c.toFixed(3)} at ${f.found.toFixed(4)} s)`
      : `window ${f.window} (${f.at.toFixed(3)} s into the file) is the signal at ${f.found.toFixed(4)} s, expected ${f.expected.toFixed(4)} s (${((f.found - f.expected) * 1000).toFixed(1)} ms off, correlation ${f.c.toFixed(3)})`,
  );
  return `${head}; faults: ${faults.join("; ")}`;
}
