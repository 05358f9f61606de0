// What a page holds and has not yet written (a long note's last keystrokes) is written when the
// session ends: the shell sends every page this event before it quits, and waits a short while
// for the script that delivered it to finish. A flush therefore writes synchronously.
import { listen, shellIpc } from "./ipc";

export const sessionEndEvent = "zelvon://session-end";

const flushes = new Set<() => void>();
let listening: ReturnType<typeof shellIpc> = null;

function flushAll() {
  for (const flush of [...flushes]) {
    try {
      flush();
    } catch (error) {
      console.error("[Session] a flush failed:", error);
    }
  }
}

/** Runs `flush` when the session ends; answers the unsubscribe. */
export function onSessionEnd(flush: () => void): () => void {
  flushes.add(flush);
  const ipc = shellIpc();
  if (ipc && listening !== ipc) {
    listening = ipc;
    listen(sessionEndEvent, flushAll);
  }
  return () => {
    flushes.delete(flush);
  };
}
