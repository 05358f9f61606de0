// What the dictation service answers, read with a bound and cleaned before it is stored, copied
// or pasted: a broken or hostile service must neither freeze the pages with a huge body nor type
// control sequences into the user's terminal.

/** The most a dictation or transform reply may hold; the request itself is capped at 6,000 characters. */
export const maxReplyBytes = 1_048_576;
/** An error body is only read for its code and message. */
export const maxErrorBodyBytes = 65_536;

export { readBoundedText, ReplyTooLarge } from "../core/bounded-read";

const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const lineBreaks = /\r\n?|[\u2028\u2029]/g;
// Control characters but tab and line feed; the invisible format characters that reorder or hide
// text (bidirectional embeddings, overrides and isolates, zero-width space, word joiner, byte
// order mark, interlinear annotation). Joiners and direction marks stay: scripts and emoji need them.
const unwanted = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u200B\u202A-\u202E\u2060\u2066-\u2069\u206A-\u206F\uFEFF\uFFF9-\uFFFB]/g;

/** A text as it may be stored, copied and pasted: lone surrogates as U+FFFD, line breaks as "\n", no control characters but tab and line feed. */
export function cleanReplyText(text: string): string {
  return text.replace(loneSurrogate, "\uFFFD").replace(lineBreaks, "\n").replace(unwanted, "");
}
