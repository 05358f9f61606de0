// Usage: node compare-wav.mjs FILE PRESS RELEASE [LANDED]
// Compares the WAV file a dictation sent with the known signal, which the test began playing
// into the microphone PRESS seconds before the shortcut was pressed, RELEASE seconds before it
// was released and LANDED seconds before the text landed (times since the signal's first
// sample): a page busy at the release stops the recording late, but before the text lands. Prints what it compared and how long
// after the press the first captured sample was played; exits with 1 when the file does not
// follow the signal.
import { readFileSync } from "node:fs";
import { compareWithSignal, describeComparison, readWav } from "./known-signal.mjs";

// SOUND_ENGINE_FAULTS=report lets the web engine's own silences and shifts through (reported).
const [file, pressText, releaseText, landedText] = process.argv.slice(2);
const engineFaults = process.env.SOUND_ENGINE_FAULTS === "report";
const press = Number(pressText);
const release = Number(releaseText);
const landed = landedText === undefined ? release + 1 : Math.max(release, Number(landedText));
const { rate, samples } = readWav(readFileSync(file));
if (rate !== 16000) {
  console.log(`the file is at ${rate} Hz, not 16000`);
  process.exit(1);
}
// The first sample was captured after the press (a little before it at most: the player's start
// is known to some tens of milliseconds) and before the release.
// Sound out of place is looked for between a second before the press and the landing only: a
// search of all the signal played so far takes minutes once a test has dictated for a while.
const report = compareWithSignal(samples, rate, [Math.max(0, press - 1), landed], { firstSpan: [press - 0.2, release], engineFaults });
const firstMs = (report.first - press) * 1000;
const fileMs = firstMs - report.leadingSilence * 1000;
console.log(
  `${describeComparison(report, rate)}; press to first captured sample ${firstMs.toFixed(0)} ms ` +
    `(the file begins ${fileMs.toFixed(0)} ms after the press, ${(report.leadingSilence * 1000).toFixed(0)} ms of it silent)`,
);
console.log(`first-sample-ms ${firstMs.toFixed(0)}`);
process.exit(report.ok ? 0 : 1);
