// What the dictation service answers, read with a bound and cleaned before it is stored, copied
// or pasted: a broken or hostile service must neither freeze the pages with a huge body nor type
// control sequences into the user's terminal.

/** The most a dictation or transform reply may hold; the request itself is capped at 6,000 characters. */
export const maxReplyBytes = 1_048_576;
/** An error body is only read for its code and message. */
export const maxErrorBodyBytes = 65_536;

/** The body of a reply that is larger than the bound. */
export class ReplyTooLarge extends Error {
  constructor(limit: number) {
    super(`The reply is larger than ${limit} bytes`);
    this.name = "ReplyTooLarge";
  }
}

/**
 * The response's body as text, read piece by piece and given up (the rest not downloaded) once
 * it passes `limit` bytes. Fails with `ReplyTooLarge` then; a failed or aborted read fails as
 * the read did.
 */
export async function readBoundedText(response: Response, limit: number): Promise<string> {
  const declared = Number(response.headers.get("content-length") ?? "");
  const body = response.body;
  if (Number.isFinite(declared) && declared > limit) {
    body?.cancel().catch(() => undefined);
    throw new ReplyTooLarge(limit);
  }
  if (!body) {
    const text = await response.text();
    if (text.length > limit) throw new ReplyTooLarge(limit);
    return text;
  }
  const reader = body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      reader.cancel().catch(() => undefined);
      throw new ReplyTooLarge(limit);
    }
    pieces.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

export { cleanReplyText } from "../core/clean-text";
