// The microphone's samples, taken on the audio rendering thread: whatever the page's own thread
// is doing, every render quantum is copied here in order, and each full block is posted to the
// page through the node's port, whose messages queue until the page reads them. A page that
// stalls for any length of time therefore gets every block late, never lost, doubled or out of
// order.
//
// Messages to the page: a Float32Array of `blockFrames` samples per full block; after a "flush"
// from the page, the block in progress (possibly empty) and then "flushed"; nothing further.

const blockFrames = 4096;

interface WorkletScope {
  AudioWorkletProcessor: new () => { readonly port: MessagePort };
  registerProcessor(name: string, processor: new () => unknown): void;
}
const scope = globalThis as unknown as WorkletScope;

class CaptureProcessor extends scope.AudioWorkletProcessor {
  private block = new Float32Array(blockFrames);
  private filled = 0;
  private ended = false;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => {
      if (event.data !== "flush" || this.ended) return;
      this.ended = true;
      const rest = this.block.slice(0, this.filled);
      this.port.postMessage(rest, [rest.buffer]);
      this.port.postMessage("flushed");
    };
  }

  process(inputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    // No channel while nothing is connected: there is no sample to keep.
    const channel = inputs[0]?.[0];
    if (!channel) return true;
    let at = 0;
    while (at < channel.length) {
      const take = Math.min(channel.length - at, blockFrames - this.filled);
      this.block.set(channel.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === blockFrames) {
        const full = this.block;
        this.port.postMessage(full, [full.buffer]);
        this.block = new Float32Array(blockFrames);
        this.filled = 0;
      }
    }
    return true;
  }
}

scope.registerProcessor("zelvon-capture", CaptureProcessor);

export {};
