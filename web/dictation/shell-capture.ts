// The shell's own microphone capture, where the shell offers one (on Linux): its samples come
// through the bridge in batches, already one channel at the recorder's rate.
import { invoke, listen, shellIpc } from "../core/ipc";

export const shellCaptureCalls = { sources: "capture|sources", start: "capture|start", stop: "capture|stop" } as const;
export const shellCaptureEvents = { samples: "zelvon://capture", ended: "zelvon://capture-ended" } as const;

/** How long a stop waits at most for batches the shell sent before its answer. */
const lastBatchTimeoutMs = 3000;

export interface ShellInput {
  deviceId: string;
  label: string;
}

/** Whether the shell captures the microphone itself. */
export function shellCaptureOffered(): boolean {
  const ipc = shellIpc() as { capture?: unknown } | null;
  return ipc?.capture === true;
}

/** The shell's audio inputs; rejects when it cannot list them. */
export async function shellInputs(): Promise<ShellInput[]> {
  const list = await invoke<unknown>(shellCaptureCalls.sources);
  if (!Array.isArray(list)) return [];
  return list
    .filter((entry): entry is ShellInput => !!entry && typeof entry.deviceId === "string" && typeof entry.label === "string")
    .map(({ deviceId, label }) => ({ deviceId, label }));
}

function decodeSamples(text: string): Float32Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length - (binary.length % 4));
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = binary.charCodeAt(i);
  // The shell sends little-endian floats, as every platform the program runs on keeps them.
  return new Float32Array(bytes.buffer);
}

/** A failure the shell names as the engine would: the page's error texts follow the name. */
function startError(error: unknown): Error {
  const message = error instanceof Error ? error.message : String(error);
  if (message === "NotFoundError") return new DOMException("No microphone", "NotFoundError");
  return error instanceof Error ? error : new Error(message);
}

export interface ShellCapture {
  readonly rate: number;
  /** Stops the capture; resolves once every sample it took has been handed to `onSamples`. */
  stop(): Promise<void>;
  /** Stops the capture without waiting for anything. */
  release(): void;
}

/**
 * Starts the shell's capture on `deviceId` ("" for the default input; with `strict`, that input
 * or a failure). Samples go to `onSamples` in the order captured; `onEnded` is called once if the
 * input goes away.
 */
export async function startShellCapture(deviceId: string, strict: boolean, onSamples: (samples: Float32Array) => void, onEnded: () => void): Promise<ShellCapture> {
  let id: number | null = null;
  let received = 0;
  let released = false;
  // Batches of a capture whose start has not been answered yet wait for its id.
  const early: { id: unknown; samples: Float32Array }[] = [];
  let arrived: (() => void) | null = null;
  const take = (samples: Float32Array) => {
    received += samples.length;
    if (!released) onSamples(samples);
    arrived?.();
  };
  const endSamples = listen(shellCaptureEvents.samples, (payload) => {
    const event = payload as { id?: unknown; samples?: unknown } | null;
    if (!event || typeof event.samples !== "string") return;
    const samples = decodeSamples(event.samples);
    if (id === null) early.push({ id: event.id, samples });
    else if (event.id === id) take(samples);
  });
  let endedTold = false;
  const endEnded = listen(shellCaptureEvents.ended, (payload) => {
    const event = payload as { id?: unknown } | null;
    if (id === null || event?.id !== id || endedTold || released) return;
    endedTold = true;
    onEnded();
  });
  const unsubscribe = () => {
    endSamples();
    endEnded();
  };
  let answer: { id?: unknown; rate?: unknown };
  try {
    answer = (await invoke<{ id?: unknown; rate?: unknown }>(shellCaptureCalls.start, { device: deviceId, strict })) ?? {};
  } catch (error) {
    unsubscribe();
    throw startError(error);
  }
  if (typeof answer.id !== "number" || typeof answer.rate !== "number") {
    unsubscribe();
    throw new Error("The shell's capture did not start.");
  }
  const own = answer.id;
  id = own;
  for (const batch of early.splice(0)) if (batch.id === own) take(batch.samples);
  const stopCall = () => invoke<{ frames?: unknown }>(shellCaptureCalls.stop, { id: own });
  return {
    rate: answer.rate,
    async stop() {
      try {
        const { frames } = (await stopCall()) ?? {};
        // The shell sent every batch before its answer; they are read in that order, this only
        // bounds a page that missed one.
        if (typeof frames === "number" && received < frames) {
          await new Promise<void>((resolve) => {
            const timer = setTimeout(done, lastBatchTimeoutMs);
            function done() {
              clearTimeout(timer);
              arrived = null;
              resolve();
            }
            arrived = () => {
              if (received >= frames) done();
            };
          });
        }
      } catch (error) {
        console.warn("[AudioRecorder] The shell's capture did not stop cleanly:", error);
      } finally {
        released = true;
        unsubscribe();
      }
    },
    release() {
      if (released) return;
      released = true;
      unsubscribe();
      stopCall().catch(() => undefined);
    },
  };
}
