// The comparison the sound checks rest on: it must fail whatever loses or garbles what was said
// (sound lost, doubled, out of order, or silence put in its place), wherever it comes from, and
// let through only the engine's repeat of a single render quantum, which no listener hears.
import { test } from "node:test";
import assert from "node:assert/strict";
import { compareWithSignal, signalRun } from "./known-signal.mjs";

const rate = 16000;
const block = Math.round((4096 / 44100) * rate); // the recorder's block at 44.1 kHz, in samples here

// A recording made of pieces: [signal time to start at, samples] or [null, zeros].
function recording(pieces) {
  const parts = pieces.map(([t, n]) => (t === null ? new Float32Array(n) : Float32Array.from(signalRun(t, rate, new Float64Array(n)))));
  const out = new Float32Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const t0 = 2;
const head = 3 * rate; // three seconds of clean signal first
const after = (skip) => t0 + head / rate + skip;
const ms = (x) => Math.round((x / 1000) * rate);

const quantum = 128 / 44100; // the longest render quantum, in seconds

const cases = [
  { name: "clean", pieces: [[t0, 6 * rate]], ok: true },
  { name: "one render quantum repeated", pieces: [[t0, head], [after(-quantum), 2 * rate]], ok: true },
  { name: "one render quantum of silence, the sound going on where it stopped", pieces: [[t0, head], [null, ms(2.5)], [after(0), 2 * rate]], ok: true },
  { name: "one recorder block lost", pieces: [[t0, head], [after(block / rate), 2 * rate]], ok: false },
  { name: "one recorder block doubled", pieces: [[t0, head], [after(-block / rate), 2 * rate]], ok: false },
  { name: "two render quanta repeated", pieces: [[t0, head], [after(-2 * quantum), 2 * rate]], ok: false },
  { name: "94 ms skipped without silence", pieces: [[t0, head], [after(0.094), 2 * rate]], ok: false },
  { name: "10 ms of silence inserted, the sound going on where it stopped", pieces: [[t0, head], [null, ms(10)], [after(0), 2 * rate]], ok: false },
  { name: "758 ms of silence inserted", pieces: [[t0, head], [null, ms(758)], [after(0), 2 * rate]], ok: false },
  { name: "30 ms of sound replaced by silence", pieces: [[t0, head], [null, ms(30)], [after(0.03), 2 * rate]], ok: false },
  { name: "engine silence, then the sound from before it", pieces: [[t0, head], [null, ms(2)], [after(-0.2), 2 * rate]], ok: false },
  // A starved spell seen on a loaded machine: 177 ms of zeros, the sound 827.5 ms further on, and
  // 131 ms later 641 ms of zeros, the sound then 78 ms further on.
  { name: "a starved spell", pieces: [[t0, head], [null, ms(177)], [after(0.8275), ms(131)], [null, ms(641)], [after(0.8275 + 0.131 + 0.078), 2 * rate]], ok: false },
];

// Letting the engine's own faults through, the recorder's are still caught.
const recorderOnly = [
  { name: "engine silence, the sound going on as far again", pieces: [[t0, head], [null, ms(30)], [after(0.06), 2 * rate]], ok: true },
  { name: "engine silence of 10 ms and 240 ms skipped", pieces: [[t0, head], [null, ms(10)], [after(0.25), 2 * rate]], ok: true },
  { name: "two render quanta repeated", pieces: [[t0, head], [after(-2 * quantum), 2 * rate]], ok: true },
  { name: "engine silence, then two recorder blocks lost", pieces: [[t0, head], [null, ms(10)], [after(0.01 + (2 * block) / rate), 2 * rate]], ok: false },
  { name: "one recorder block doubled", pieces: [[t0, head], [after(-block / rate), 2 * rate]], ok: false },
];

for (const [mode, table, options] of [["", cases, {}], ["letting the engine's faults through, ", recorderOnly, { engineFaults: true }]]) {
  for (const c of table) {
    test(`signal comparison, ${mode}${c.name}`, () => {
      const r = compareWithSignal(recording(c.pieces), rate, [0, 12], options);
      assert.equal(r.ok, c.ok, JSON.stringify({ faults: r.faults, silences: r.silences, minCorrelation: r.minCorrelation }));
    });
  }
}
