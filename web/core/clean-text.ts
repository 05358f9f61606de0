// The text of a dictation as it may be stored, copied and pasted, whatever the service answered
// or an older version stored: nothing that breaks the bridge or types control sequences.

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
