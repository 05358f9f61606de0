// The browser benchmark of the pages' heavy paths, run in the desktop program's web engine
// by webkit_bench: a 300 s recording at 48 kHz from stop to WAV (with the longest task the
// page saw meanwhile), a keystroke into a 1 MB note through the notes store, the cost of
// one recording-state broadcast in each window, and a paste of 200 KB and 1 MB into the
// scratchpad window with the keystrokes after it, the dashboard's notes view while a long
// note changes in another window, and notes nested thousands deep opened in the window.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import * as recorder from "../../../web/dictation/audio-recorder";
import { CollectionStore } from "../../../web/core/collections";
import { useScratchpadNotes, type ScratchpadNote, type ScratchpadNotesStore } from "../../../web/scratchpad/use-scratchpad-notes";
import { broadcastCost } from "./broadcast";
import { localNotesBackend, median, withLongestTask } from "./measure";
import { nestingCost } from "./nesting";
import { notesViewCost } from "./notes-view";
import { pasting } from "./paste";

declare global {
  interface Window {
    benchScale?: number;
    webkit?: { messageHandlers: { bench: { postMessage(text: string): void } } };
  }
}

const say = (text: string) => (window.webkit ? window.webkit.messageHandlers.bench.postMessage(text) : console.log(text));
const scale = Math.max(0.01, window.benchScale ?? 1);
const runs = scale < 1 ? 1 : 3;

async function recording() {
  const rate = 48_000;
  const seconds = Math.round(300 * scale);
  const blocks: Float32Array[] = [];
  for (let left = seconds * rate; left > 0; left -= 4096) {
    const block = new Float32Array(Math.min(4096, left));
    for (let i = 0; i < block.length; i += 1) block[i] = Math.sin(i / 7) * 0.5;
    blocks.push(block);
  }
  // The page has been painting for a while when a recording stops: start from a painted frame.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const times: number[] = [];
  const longest: number[] = [];
  const frames: string[] = [];
  for (let run = 0; run < runs; run += 1) {
    const r = await withLongestTask(() => recorder.recordingWav(blocks, rate));
    times.push(r.ms);
    longest.push(r.longest);
    frames.push(`${r.frames} frames, longest gap ${r.frameGap.toFixed(0)} ms`);
  }
  say(
    `recording ${seconds} s at 48 kHz, stop to WAV ready: ${median(times).toFixed(0)} ms, longest task ${Math.max(...longest).toFixed(0)} ms ` +
      `(runs: ${times.map((t) => t.toFixed(0)).join(" ")}; painted: ${frames.join("; ")})`,
  );
}

function noteHtml(chars: number, word: string): string {
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < chars; i += 1) {
    const part =
      i % 7 === 6
        ? `<ul><li>${word} item ${i}</li><li>another <b>bold</b> point</li></ul>`
        : `<div>${word} paragraph ${i} with <i>some</i> <b>marked</b> text and a <a href="https://example.invalid/${i}">link</a>.</div>`;
    parts.push(part);
    size += part.length;
  }
  return parts.join("");
}

async function typing() {
  const user = { id: "bench-user" };
  const backend = localNotesBackend(user);
  window.localStorage.clear();
  const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
  const big = noteHtml(Math.round(1_000_000 * scale), "Large");
  const note = (id: string, content: string): ScratchpadNote => ({ id, title: "", content, contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 });
  store.put(note("large", big));
  for (let i = 0; i < 9; i += 1) store.put(note(`other-${i}`, noteHtml(Math.round(20_000 * scale), `Other ${i}`)));

  let notes: ScratchpadNotesStore | null = null;
  function Probe() {
    notes = useScratchpadNotes({ appLanguage: "en", privateCloudSync: false }, true, backend);
    return null;
  }
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  flushSync(() => root.render(<Probe />));
  const times: number[] = [];
  let content = big;
  for (let key = 0; key < 5 * runs; key += 1) {
    content = content.slice(0, -6) + "x</div>";
    const start = performance.now();
    flushSync(() => notes!.updateContent("large", content));
    times.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  // A long note is written to the device once typing pauses: that write is a task of its own.
  const written = () => store.read("large")?.item.content === content;
  const write = await withLongestTask(async () => {
    while (!written()) await new Promise((resolve) => setTimeout(resolve, 5));
  });
  root.unmount();
  window.localStorage.clear();
  say(
    `typing into a ${(big.length / 1e6).toFixed(1)} MB note among 10: ${median(times).toFixed(0)} ms a keystroke (keystrokes: ${times.map((t) => t.toFixed(0)).join(" ")}); ` +
      `its write once typing paused: longest task ${write.longest.toFixed(0)} ms`,
  );
}

(async () => {
  try {
    await recording();
    await typing();
    await broadcastCost(say);
    await pasting(say, scale);
    await notesViewCost(say, scale);
    await nestingCost(say, scale);
    say("done");
  } catch (e) {
    say(`error: ${e instanceof Error ? `${e.name}: ${e.message}\n${e.stack}` : String(e)}`);
  }
})();
