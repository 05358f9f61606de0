// The recorder in a real browser while the page's thread is kept busy: Chromium's fake
// microphone plays a known signal, the page records it while long tasks hold its thread, and
// the WAV is compared with the signal window by window: nothing lost, doubled or reordered.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { compareWithSignal, describeComparison, readWav, signalWav } from "../signal/known-signal.mjs";
import { buildTestPage, contentSecurityPolicy, startDesktop } from "./harness.mjs";

const signalSeconds = 60;
let work;
let site;
let desktop;
let page;

before(async () => {
  work = await mkdtemp(join(tmpdir(), "zelvon-recorder-stall-"));
  const input = join(work, "signal.wav");
  await writeFile(input, signalWav(48000, signalSeconds));
  // The shell's own content policy: the capture worklet is one of the page's scripts.
  site = await buildTestPage(resolve(import.meta.dirname, "recorder-page"), {
    serviceUrl: "http://127.0.0.1:9",
    backendKey: "unused",
    policy: contentSecurityPolicy,
  });
  desktop = await startDesktop({ fakeAudioFile: input });
  page = await desktop.open(site.url);
  await page.waitForFunction(() => Boolean(window.__rec));
});
after(async () => {
  await desktop?.close();
  await site?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

const rec = (fn, ...args) => page.evaluate(([f, a]) => window.__rec[f](...a), [fn, args]);

/** The WAV of a stop, compared with the signal; prints what was compared. */
function compared(name, file) {
  const { rate, samples } = readWav(Buffer.from(file.base64, "base64"));
  assert.equal(rate, 16000);
  // What these check is the recorder's own blocks; the engine's silences and shifts under a
  // loaded machine are the dictations test's to count.
  const report = compareWithSignal(samples, rate, [0, signalSeconds], { engineFaults: true });
  console.log(`# ${name}: ${describeComparison(report, rate)}`);
  return { report, seconds: samples.length / rate };
}

test("a page stalled 400 ms a frame while recording: every block arrives once, in order", async () => {
  await rec("start");
  assert.equal(await rec("processor"), "AudioWorkletNode", "the samples are taken off the page's thread");
  // Tasks of 400 ms: four blocks' worth at 44.1 kHz each, where a block processor on the page's
  // own thread drops and doubles blocks.
  await rec("stall", 400, 4000);
  const { report, seconds } = compared("stalled 400 ms a frame", await rec("stop"));
  assert.ok(seconds > 3.5, `recorded ${seconds} s`);
  assert.ok(report.ok, "the recording follows the signal without a gap, a repeat or a reordering");
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
});

test("a stop at the end of a long task keeps the blocks captured during it", async () => {
  await rec("start");
  await page.waitForFunction(() => window.__rec.meter().blocks > 3);
  const elapsedBefore = await rec("elapsed");
  const { report, seconds } = compared("stopped after a 1.5 s stall", await rec("stopAfterStall", 1500));
  // The blocks of the stall were still unread when the stop came.
  assert.ok(seconds >= elapsedBefore + 1.4, `recorded ${seconds} s, ${elapsedBefore} s before the stall`);
  assert.ok(report.ok, "the recording follows the signal without a gap, a repeat or a reordering");
});
