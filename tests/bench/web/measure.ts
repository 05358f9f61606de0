// Timing helpers of the browser benchmark.
import { createRoot, type Root } from "react-dom/client";
import { CollectionStore } from "../../../web/core/collections";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";
import styles from "../../../web/assets/styles.css?inline";

/** Resolves once the page has painted the frame after the current task. */
export const painted = () =>
  new Promise<void>((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    }),
  );

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
/**
 * The longest time between two turns of a chain of tasks posted while `work` runs, which is
 * the longest task the page ran meanwhile (the chain's own tasks are empty), and the frames
 * the page painted meanwhile with the longest time between two of them.
 */
export async function withLongestTask<T>(work: () => Promise<T>): Promise<{ ms: number; longest: number; frames: number; frameGap: number }> {
  let longest = 0;
  let last = performance.now();
  let running = true;
  const channel = new MessageChannel();
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (running) channel.port2.postMessage(null);
  };
  channel.port1.onmessage = tick;
  channel.port2.postMessage(null);
  let frames = 0;
  let frameGap = 0;
  let lastFrame = performance.now();
  const frame = (now: number) => {
    frames += 1;
    frameGap = Math.max(frameGap, now - lastFrame);
    lastFrame = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const start = performance.now();
  await work();
  const ms = performance.now() - start;
  running = false;
  frameGap = Math.max(frameGap, performance.now() - lastFrame);
  await new Promise((resolve) => setTimeout(resolve, 10));
  channel.port1.close();
  return { ms, longest, frames, frameGap };
}

/** A notes backend of the signed-in user that keeps nothing: the benchmarks measure the pages alone. */
export const localNotesBackend = (user: { id: string }) => ({
  getCurrentUser: () => user,
  onAuthChange: () => () => {},
  getValidAccessToken: async () => null,
  fetchScratchpadNotes: async () => [],
  upsertScratchpadNote: async () => true,
  deleteScratchpadNote: async () => true,
});

/**
 * A fresh scratchpad of its own user for a benchmark: the notes backend, the note store on
 * emptied local storage, the pages' styles, and a root on a host that fills the window.
 */
export function scratchpadBench(userId: string): { backend: ReturnType<typeof localNotesBackend>; store: CollectionStore<ScratchpadNote>; host: HTMLElement; root: Root } {
  const user = { id: userId };
  const backend = localNotesBackend(user);
  window.localStorage.clear();
  const store = new CollectionStore<ScratchpadNote>(user.id, "scratchpad");
  const style = document.createElement("style");
  style.textContent = styles;
  document.head.append(style);
  const host = document.createElement("div");
  host.style.cssText = "position: fixed; inset: 0";
  document.body.append(host);
  return { backend, store, host, root: createRoot(host) };
}
