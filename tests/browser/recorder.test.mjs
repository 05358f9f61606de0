// The recorder in a real browser: Chromium's fake microphone plays a 440 Hz tone from a WAV file,
// the page records it through the web audio graph, and the 16 kHz WAV goes to the stand-in service.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { buildTestPage, startDesktop } from "./harness.mjs";
import { monoWav16 } from "../signal/known-signal.mjs";

const key = "recorder-test-key";
const toneHz = 440;
let standin;
let serviceUrl;
let work;
let site;
let desktop;
let page;

/** A mono 16-bit WAV of a steady tone, the fake microphone's input. */
function toneWav(rate = 48000, seconds = 4) {
  return monoWav16(rate, rate * seconds, (i) => Math.round(16000 * Math.sin((2 * Math.PI * toneHz * i) / rate)));
}

function readWav(buf) {
  return {
    riff: buf.toString("ascii", 0, 4),
    wave: buf.toString("ascii", 8, 12),
    chunkSize: buf.readUInt32LE(4),
    format: buf.readUInt16LE(20),
    channels: buf.readUInt16LE(22),
    rate: buf.readUInt32LE(24),
    bits: buf.readUInt16LE(34),
    dataSize: buf.readUInt32LE(40),
    samples: Int16Array.from({ length: (buf.length - 44) / 2 }, (_, i) => buf.readInt16LE(44 + 2 * i)),
  };
}

before(async () => {
  work = await mkdtemp(join(tmpdir(), "zelvon-recorder-"));
  const input = join(work, "tone.wav");
  await writeFile(input, toneWav());
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `recorder-${Date.now()}-${Math.random()}`, anonKey: key });
  serviceUrl = await standin.listen(0);
  site = await buildTestPage(resolve(import.meta.dirname, "recorder-page"), { serviceUrl, backendKey: key });
  desktop = await startDesktop({ fakeAudioFile: input });
  page = await desktop.open(site.url);
  await page.waitForFunction(() => Boolean(window.__rec));
});
after(async () => {
  await desktop?.close();
  await site?.close();
  await standin?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

const rec = (fn, ...args) => page.evaluate(([f, a]) => window.__rec[f](...a), [fn, args]);

test("records the microphone into a 16 kHz mono WAV of what was heard", async () => {
  const devices = await rec("devices");
  assert.ok(devices.length > 0, "the fake microphone is listed");

  const { rate } = await rec("start");
  await page.waitForTimeout(1500);
  const elapsed = await rec("elapsed");
  const meter = await rec("meter");
  assert.ok(elapsed > 1 && elapsed < 10, `elapsed ${elapsed}`);
  assert.ok(meter.levels > 5 && meter.maxLevel > 0, `level meter ${JSON.stringify(meter)}`);
  assert.ok(meter.blocks > 5 && meter.maxRms > 0.01, `blocks ${JSON.stringify(meter)}`);
  assert.ok(Math.abs(meter.blockMs - (4096 / rate) * 1000) < 0.01);

  const file = await rec("stop");
  assert.equal(file.type, "audio/wav");
  const wav = readWav(Buffer.from(file.base64, "base64"));
  assert.deepEqual([wav.riff, wav.wave, wav.format, wav.channels, wav.rate, wav.bits], ["RIFF", "WAVE", 1, 1, 16000, 16]);
  assert.equal(wav.dataSize, 2 * wav.samples.length);
  assert.equal(wav.chunkSize, 36 + wav.dataSize);
  const seconds = wav.samples.length / 16000;
  assert.ok(seconds > 1 && seconds <= elapsed + 0.5, `recorded ${seconds} s of ${elapsed} s`);

  // The tone survives capture and resampling: count its rising zero crossings in the last second.
  const tail = wav.samples.subarray(wav.samples.length - 16000);
  let crossings = 0;
  for (let i = 1; i < tail.length; i += 1) if (tail[i - 1] < 0 && tail[i] >= 0) crossings += 1;
  assert.ok(Math.abs(crossings - toneHz) < toneHz * 0.1, `${crossings} Hz heard`);

  assert.equal(await rec("stopAgain"), "Tidak ada rekaman aktif.");
  assert.equal(await rec("trackEnded"), 0, "the owner's stop is not a disconnection");
});

test("a device that does not exist: the default microphone unless strict", async () => {
  assert.equal(await rec("startFailure", "no-such-device", false), null);
  assert.match(await rec("startFailure", "no-such-device", true), /OverconstrainedError|NotFoundError/);
});

test("the recording goes to the dictation service and its answer comes back", async () => {
  await fetch(`${serviceUrl}/__standin/seed`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...testHeaders },
    body: JSON.stringify({ users: [{ email: "rec@example.com", password: "secret-pass" }] }),
  });
  const userId = await rec("signIn", "rec@example.com", "secret-pass");
  await rec("start");
  await page.waitForTimeout(800);
  await rec("stop");
  const result = await rec("dictate", `${serviceUrl}/`);
  assert.equal(result.success, true);
  assert.equal(result.cleanText, "Ini dikte percobaan dari server lokal.");
  assert.ok(result.audioDurationSec > 0.5);

  const log = await (await fetch(`${serviceUrl}/__standin/requests`, { headers: testHeaders })).json();
  const entry = log.find((e) => e.path === "/api/dictate");
  assert.equal(entry.userId, userId);
  assert.equal(entry.requestId, result.requestId);
  assert.equal(entry.platform, "desktop-windows");
  assert.deepEqual(entry.body.options, { language: "auto", vocabulary: [], snippetTriggers: ["sig"], formattingMode: "auto" });
  assert.equal(entry.body.audio.sampleRate, 16000);
});
