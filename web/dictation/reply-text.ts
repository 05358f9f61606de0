// What the dictation service answers, read with a bound and cleaned before it is stored, copied
// or pasted: a broken or hostile service must neither freeze the pages with a huge body nor type
// control sequences into the user's terminal.

/** The most a dictation or transform reply may hold; the request itself is capped at 6,000 characters. */
export const maxReplyBytes = 1_048_576;
/** An error body is only read for its code and message. */
export const maxErrorBodyBytes = 65_536;

export { readBoundedText, ReplyTooLarge } from "../core/bounded-read";

export { cleanReplyText } from "../core/clean-text";
