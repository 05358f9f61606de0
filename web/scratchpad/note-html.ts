// Note markup: the sanitiser every note and pasted fragment passes, and the conversions between
// note HTML and the markdown-like text that notes arrive in and leave as. All pure.
import DOMPurify from "dompurify";

export const emptyNoteHtml = "<div><br></div>";

export const allowedTags = [
  "div", "p", "br", "span", "b", "strong", "i", "em", "u", "s", "strike",
  "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "code", "ul", "ol", "li", "a",
  "table", "thead", "tbody", "tr", "th", "td", "input", "label",
];
export const allowedAttributes = ["class", "href", "title", "target", "rel", "type", "checked", "contenteditable", "colspan", "rowspan"];

/** How deep a note's markup may nest; what lies deeper is flattened into the element at this depth. */
export const maxNoteDepth = 100;
const voidNames = new Set(["br", "input", "img", "hr", "wbr", "meta", "link", "area", "base", "col", "embed", "source", "track", "param"]);
const blockNames = new Set(["div", "p", "li", "tr", "table", "ul", "ol", "blockquote", "pre", "h1", "h2", "h3", "h4", "h5", "h6", "thead", "tbody"]);

// Elements whose content is text, not markup, up to their end tag.
const rawTextNames = new Set(["script", "style", "textarea", "title", "xmp", "iframe", "noscript", "noembed", "noframes"]);
// What a start tag of the first name ends when one is open, up to the second (the parser's implied end tags).
const impliedEnds: Record<string, [Set<string>, Set<string>]> = {
  li: [new Set(["li"]), new Set(["ul", "ol"])],
  td: [new Set(["td", "th"]), new Set(["tr", "table"])],
  th: [new Set(["td", "th"]), new Set(["tr", "table"])],
  tr: [new Set(["tr", "td", "th"]), new Set(["table", "tbody", "thead"])],
  p: [new Set(["p"]), new Set(["div", "td", "th", "li", "blockquote", "table"])],
};

/** Where a tag that starts at `lt` ends (after its ">"), quoted attribute values skipped. */
function tagEnd(html: string, lt: number): number {
  for (let i = lt + 1; i < html.length; i += 1) {
    const c = html[i];
    if (c === ">") return i + 1;
    if (c === '"' || c === "'") {
      const close = html.indexOf(c, i + 1);
      if (close === -1) return html.length;
      i = close;
    }
  }
  return html.length;
}

/**
 * The markup with every element deeper than `limit` taken out, its content staying in its place
 * (a line, an item or a row that goes ends with a line break). One pass over the text, before
 * any parser sees it: the HTML parser itself, and every walk after it, slow down with the depth
 * (thousands of nested tables cost minutes). Markup within the bound comes back unchanged.
 */
export function flattenDeep(html: string, limit = maxNoteDepth): string {
  const open: { name: string; kept: boolean }[] = [];
  let depth = 0;
  let out = "";
  let lower: string | null = null;
  // Copied up to `at`; looked at up to `pos`.
  let at = 0;
  let pos = 0;
  /** Closes what is open from `index` up; answers the breaks that end the dropped lines among it. */
  const close = (index: number) => {
    let tail = "";
    while (open.length > index) {
      const top = open.pop()!;
      if (top.kept) depth -= 1;
      else if (blockNames.has(top.name)) tail += "<br>";
    }
    return tail;
  };
  /** Markup up to `lt` copied, `insert` after it, and the copy goes on from `from`. */
  let broken = false;
  const cut = (lt: number, insert: string, from: number) => {
    const kept = html.slice(at, lt);
    // One break ends any number of lines ending together.
    const add = insert !== "" && (kept !== "" || !broken);
    out += add ? `${kept}<br>` : kept;
    if (kept !== "" || add) broken = add;
    at = from;
  };
  for (let lt = html.indexOf("<"); lt !== -1; lt = html.indexOf("<", pos)) {
    pos = lt + 1;
    if (html.startsWith("<!--", lt)) {
      const end = html.indexOf("-->", lt + 4);
      pos = end === -1 ? html.length : end + 3;
      continue;
    }
    const c = html.charCodeAt(lt + 1);
    const closing = c === 47;
    const nameAt = closing ? lt + 2 : lt + 1;
    const first = html.charCodeAt(nameAt);
    if (!((first >= 97 && first <= 122) || (first >= 65 && first <= 90))) {
      if (c === 33 || c === 63) pos = tagEnd(html, lt);
      continue;
    }
    let nameEnd = nameAt + 1;
    while (nameEnd < html.length && /[A-Za-z0-9-]/.test(html[nameEnd])) nameEnd += 1;
    const name = html.slice(nameAt, nameEnd).toLowerCase();
    const end = tagEnd(html, lt);
    pos = end;
    if (closing) {
      let index = open.length - 1;
      while (index >= 0 && open[index].name !== name) index -= 1;
      if (index < 0) continue;
      const kept = open[index].kept;
      const tail = close(index);
      if (!kept) cut(lt, tail, end);
      else if (tail) cut(lt, tail, lt);
      continue;
    }
    const implied = impliedEnds[name];
    if (implied) {
      let index = open.length - 1;
      while (index >= 0 && !implied[0].has(open[index].name) && !implied[1].has(open[index].name)) index -= 1;
      if (index >= 0 && implied[0].has(open[index].name)) {
        const tail = close(index);
        if (tail) cut(lt, tail, lt);
      }
    }
    if (rawTextNames.has(name)) {
      lower ??= html.toLowerCase();
      const endTag = lower.indexOf(`</${name}`, end);
      pos = endTag === -1 ? html.length : tagEnd(html, endTag);
      if (depth >= limit) cut(lt, "", pos);
      continue;
    }
    if (voidNames.has(name) || html.charCodeAt(end - 2) === 47) continue;
    // A row straight in a table gets the body section the parser puts around it.
    if (name === "tr" && open[open.length - 1]?.name === "table") {
      open.push({ name: "tbody", kept: depth < limit });
      if (depth < limit) depth += 1;
    }
    const kept = depth < limit;
    open.push({ name, kept });
    if (kept) depth += 1;
    else cut(lt, "", end);
  }
  return at === 0 && out === "" ? html : out + html.slice(at);
}

/** Whether the markup may nest deeper than `limit`: a quick look before the real pass. */
export function mayNestDeeper(html: string, limit = maxNoteDepth): boolean {
  let depth = 0;
  for (let lt = html.indexOf("<"); lt !== -1; lt = html.indexOf("<", lt + 1)) {
    const c = html.charCodeAt(lt + 1);
    if (c === 47) {
      depth -= 1;
      continue;
    }
    if (!((c >= 97 && c <= 122) || (c >= 65 && c <= 90))) continue;
    let end = lt + 2;
    while (end < html.length && /[A-Za-z0-9]/.test(html[end])) end += 1;
    if (voidNames.has(html.slice(lt + 1, end).toLowerCase())) continue;
    depth += 1;
    if (depth > limit) return true;
  }
  return false;
}

/** Markup with nothing nested deeper than the bound. */
function flattened(html: string): string {
  return mayNestDeeper(html) ? flattenDeep(html) : html;
}

/** Restricts HTML to the note vocabulary; removed elements keep their text unless they never hold any. */
export function sanitizeNoteHtml(html: string): string {
  if (!html) return "";
  // Markup nested thousands deep costs the sanitiser (and a surface showing it) far more than its size.
  return DOMPurify.sanitize(flattened(html), {
    ALLOWED_TAGS: allowedTags,
    ALLOWED_ATTR: allowedAttributes,
    ALLOW_DATA_ATTR: false,
    // On by default; the list above is the whole list.
    ALLOW_ARIA_ATTR: false,
    KEEP_CONTENT: true,
  }) as unknown as string;
}

// Elements whose markup a note can be cut between: plainly nested, with no parsing rule of
// their own that reaches beyond their end tag (no raw text, no foreign content, no forms).
const cuttableTags = new Set([...allowedTags.filter((tag) => tag !== "input"), "font", "del", "ins", "sub", "sup", "small", "mark"]);
const voidTags = new Set(["br", "input", "hr", "img", "wbr"]);
// What a table's parts may hold. Anything else there (text, a line, a bold run) the parser moves
// out in front of the table, which can be outside the piece the table is in.
const tableChildren: Record<string, Set<string>> = {
  table: new Set(["thead", "tbody", "tr"]),
  thead: new Set(["tr"]),
  tbody: new Set(["tr"]),
  tr: new Set(["td", "th"]),
};

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 12 || c === 13;
const isAlpha = (c: number) => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);
const isNameChar = (c: number) => isAlpha(c) || (c >= 48 && c <= 57);
const endsAttributeName = (c: number) => isSpace(c) || c === 62 || c === 47 || c === 61 || c === 34 || c === 39 || c === 60;

/**
 * Where the top-level pieces of note HTML begin, and its length: a piece is an element with
 * everything inside it, or the text between two. Null unless every tag is a plainly nested one
 * of `cuttableTags` (or void), with no comment, no stray "<" and no self-closing form, so that
 * the HTML parser builds each piece alone as it builds it within the whole.
 */
function pieceBounds(html: string): number[] | null {
  const bounds = [0];
  const open: string[] = [];
  const n = html.length;
  let pieceStart = 0;
  let at = 0;
  const inTablePart = () => open.length > 0 && open[open.length - 1] in tableChildren;
  for (let lt = html.indexOf("<"); lt !== -1; lt = html.indexOf("<", at)) {
    if (lt > at && inTablePart() && html.slice(at, lt).trim() !== "") return null;
    if (open.length === 0 && lt > pieceStart) {
      bounds.push(lt);
      pieceStart = lt;
    }
    let i = lt + 1;
    const closing = html.charCodeAt(i) === 47;
    if (closing) i += 1;
    const nameStart = i;
    if (!isAlpha(html.charCodeAt(i))) return null;
    while (i < n && isNameChar(html.charCodeAt(i))) i += 1;
    const name = html.slice(nameStart, i).toLowerCase();
    let selfClosing = false;
    for (;;) {
      while (i < n && isSpace(html.charCodeAt(i))) i += 1;
      const c = html.charCodeAt(i);
      if (c === 62) break;
      if (c === 47 && html.charCodeAt(i + 1) === 62) {
        selfClosing = true;
        i += 1;
        break;
      }
      if (closing || i >= n) return null;
      const attributeStart = i;
      while (i < n && !endsAttributeName(html.charCodeAt(i))) i += 1;
      if (i === attributeStart) return null;
      while (i < n && isSpace(html.charCodeAt(i))) i += 1;
      if (html.charCodeAt(i) !== 61) continue;
      i += 1;
      while (i < n && isSpace(html.charCodeAt(i))) i += 1;
      const quote = html.charCodeAt(i);
      if (quote === 34 || quote === 39) {
        const close = html.indexOf(quote === 34 ? '"' : "'", i + 1);
        if (close === -1) return null;
        i = close + 1;
      } else {
        const valueStart = i;
        while (i < n && !isSpace(html.charCodeAt(i)) && html.charCodeAt(i) !== 62) i += 1;
        if (i === valueStart) return null;
      }
    }
    at = i + 1;
    if (!closing && inTablePart() && !tableChildren[open[open.length - 1]].has(name)) return null;
    if (voidTags.has(name)) {
      if (closing) return null;
    } else if (!cuttableTags.has(name) || selfClosing) {
      return null;
    } else if (!closing) {
      open.push(name);
    } else if (open.pop() !== name) {
      return null;
    }
    if (open.length === 0) {
      bounds.push(at);
      pieceStart = at;
    }
  }
  if (open.length) return null;
  if (pieceStart < n) bounds.push(n);
  return bounds;
}

// Sets the pieces apart in one pass of the sanitiser: text that no note holds, and that the
// sanitiser and the HTML serialiser leave as it is.
const pieceMark = "\uE000\uF8FF\uE000";
// A piece of markup around the pieces, so that text among them is parsed and written out as it
// is within a whole note, and the first of them is not taken for the start of a document.
const pieceGuard = "<br>";

// A line of plain text as the serialiser writes it (an empty line is "<div><br></div>"): the
// sanitiser gives it back unchanged, so a pasted text's lines need not pass it. Raw ">", a
// non-breaking space, a carriage return or another entity would be written out otherwise.
// Written as an unrolled loop: an alternation per character is slow in some engines' matchers.
const plainLine = /^<div>(?:<br>|[^<>&\r\0\u00a0]*(?:&(?:amp|lt|gt|nbsp);[^<>&\r\0\u00a0]*)*)<\/div>$/;

/** How many characters the two texts have in common at their start. */
export function commonStart(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let at = 0;
  // Whole runs are compared by the engine; only the run that differs goes a character at a time.
  for (const run of [65536, 1024]) while (at + run <= limit && a.slice(at, at + run) === b.slice(at, at + run)) at += run;
  while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at += 1;
  return at;
}

/** How many characters the two texts have in common at their end, at most `limit`. */
export function commonEnd(a: string, b: string, limit: number): number {
  let n = 0;
  for (const run of [65536, 1024]) while (n + run <= limit && a.slice(a.length - n - run, a.length - n) === b.slice(b.length - n - run, b.length - n)) n += run;
  while (n < limit && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
  return n;
}

/**
 * Sanitises the successive versions of one note: only the top-level pieces around what changed
 * since the last version pass the sanitiser again. The result is what `sanitizeNoteHtml` gives
 * for the whole note; markup that cannot be cut into pieces safely is sanitised whole.
 */
export class NoteSanitizer {
  private html = "";
  private clean = "";
  /** Where each piece begins in `html` and in `clean`, then their lengths; empty when not cut. */
  private rawAt: number[] = [];
  private cleanAt: number[] = [];

  sanitize(html: string): string {
    if (this.rawAt.length && html === this.html) return this.clean;
    const done = html.includes("<") && !html.includes(pieceMark) && (this.rawAt.length ? this.again(html) : this.whole(html));
    if (done) return this.clean;
    this.rawAt = [];
    this.cleanAt = [];
    return sanitizeNoteHtml(html);
  }

  private whole(html: string): boolean {
    const bounds = pieceBounds(html);
    const clean = bounds && cleanPieces(html, bounds, false);
    if (!bounds || !clean) return false;
    this.keep(html, bounds, clean);
    return true;
  }

  /** The pieces that lie wholly in what is unchanged at the start and at the end keep their clean form. */
  private again(html: string): boolean {
    const before = this.html;
    const m = this.rawAt.length - 1;
    const start = commonStart(before, html);
    const end = commonEnd(before, html, Math.min(before.length, html.length) - start);
    // A piece is kept only with a character to spare on either side: text next to a change can
    // be part of the text it makes, and the note's first piece is then never kept from the end
    // (at the start of a document the parser can place text otherwise, out of a table for one).
    let head = 0;
    while (head < m && this.rawAt[head + 1] < start) head += 1;
    let tail = m;
    while (tail > head && this.rawAt[tail - 1] > before.length - end) tail -= 1;
    const shift = html.length - before.length;
    const from = this.rawAt[head];
    const to = this.rawAt[tail] + shift;
    const bounds = pieceBounds(html.slice(from, to));
    const clean = bounds && (bounds.length > 1 ? cleanPieces(html.slice(from, to), bounds, head > 0) : []);
    if (!bounds || !clean) return this.whole(html);
    const cleanFrom = this.cleanAt[head];
    const cleanTo = this.cleanAt[tail];
    const middleClean = clean.join("");
    const cleanShift = middleClean.length - (cleanTo - cleanFrom);
    const rawAt = [...this.rawAt.slice(0, head)];
    const cleanAt = [...this.cleanAt.slice(0, head)];
    let at = cleanFrom;
    for (let i = 0; i + 1 < bounds.length; i += 1) {
      rawAt.push(from + bounds[i]);
      cleanAt.push(at);
      at += clean[i].length;
    }
    for (let i = tail; i <= m; i += 1) {
      rawAt.push(this.rawAt[i] + shift);
      cleanAt.push(this.cleanAt[i] + cleanShift);
    }
    this.html = html;
    this.clean = this.clean.slice(0, cleanFrom) + middleClean + this.clean.slice(cleanTo);
    this.rawAt = rawAt;
    this.cleanAt = cleanAt;
    return true;
  }

  private keep(html: string, bounds: number[], clean: string[]) {
    this.html = html;
    this.clean = clean.join("");
    this.rawAt = bounds;
    this.cleanAt = [0];
    for (const piece of clean) this.cleanAt.push(this.cleanAt[this.cleanAt.length - 1] + piece.length);
  }
}

/**
 * The clean form of each piece of `html` in one pass of the sanitiser, or null when the pass
 * came out unexpected; `inside` when the pieces do not begin the note.
 */
function cleanPieces(html: string, bounds: number[], inside: boolean): string[] | null {
  const pieces: string[] = [];
  const plain: boolean[] = [];
  const passing: string[] = [];
  for (let i = 0; i + 1 < bounds.length; i += 1) {
    const piece = html.slice(bounds[i], bounds[i + 1]);
    pieces.push(piece);
    plain.push(plainLine.test(piece));
    if (!plain[i]) passing.push(piece);
  }
  if (passing.length === 0) return pieces;
  const lead = inside ? pieceGuard + pieceMark : "";
  const out = sanitizeNoteHtml(lead + passing.join(pieceMark) + pieceMark + pieceGuard).split(pieceMark);
  if (inside && out.shift() !== pieceGuard) return null;
  if (out.pop() !== pieceGuard || out.length !== passing.length) return null;
  let next = 0;
  return pieces.map((piece, i) => (plain[i] ? piece : out[next++]));
}

let inertDocument: Document | null = null;
/** A document of its own for parsing: nothing parsed there loads or runs. */
export function inertDoc(): Document {
  inertDocument ??= document.implementation.createHTMLDocument("");
  return inertDocument;
}

/** HTML as a surface holding it writes it out again. */
function parsedBack(html: string): string {
  const holder = inertDoc().createElement("div");
  holder.innerHTML = html;
  return holder.innerHTML;
}

/**
 * What each of a note's top-level pieces comes back as when the note is loaded again: the
 * sanitiser's form as a surface writes it out. A piece that comes back as it is passes both
 * steps unchanged. The pieces pass the sanitiser and the parser together, set apart by a mark.
 */
export function loadedForms(pieces: string[]): string[] {
  const out = pieces.slice();
  const passing: number[] = [];
  pieces.forEach((piece, i) => {
    if (!plainLine.test(piece)) passing.push(i);
  });
  if (passing.length === 0) return out;
  const joined = passing.map((i) => pieces[i]);
  let back: string[] | null = null;
  if (!joined.some((piece) => piece.includes(pieceMark))) {
    const clean = sanitizeNoteHtml(pieceGuard + pieceMark + joined.join(pieceMark) + pieceMark + pieceGuard);
    const split = parsedBack(clean).split(pieceMark);
    if (split.length === joined.length + 2 && split[0] === pieceGuard && split[split.length - 1] === pieceGuard) back = split.slice(1, -1);
  }
  // A piece that swallowed the mark (or held it) is taken alone.
  passing.forEach((i, n) => {
    out[i] = back ? back[n] : parsedBack(sanitizeNoteHtml(pieces[i]));
  });
  return out;
}

function parser(): DOMParser | null {
  return typeof DOMParser === "undefined" ? null : new DOMParser();
}

export function htmlToText(html: string): string {
  const p = parser();
  if (!p) {
    return html
      .replace(/&amp;/g, "&")
      .replace(/&lt;/g, "<")
      .replace(/&gt;/g, ">")
      .replace(/&quot;/g, '"')
      .replace(/&#039;/g, "'")
      .replace(/&nbsp;/g, " ");
  }
  return p.parseFromString(html, "text/html").body?.textContent ?? "";
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#039;");
}

// The tag name may run on ("<article>", "<i word>"), as the note vocabulary's test always allowed.
const htmlTagPattern = /<\/?(?:div|p|span|b|i|u|strong|em|ul|ol|li|br|table|thead|tbody|tr|td|th|input|blockquote|pre|code|h[1-6]|a)[^>]*>/i;

export function isHtml(text: string): boolean {
  return !!text && htmlTagPattern.test(text);
}

export function inlineMarkdownToHtml(line: string): string {
  if (!line) return "";
  const text = line.replace(/&amp;nbsp;/g, " ").replace(/&nbsp;/g, " ").trim();
  if (!text) return "";
  return escapeHtml(text)
    .replace(/`([^`]+)`/g, '<code class="scratchpad-inline-code">$1</code>')
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/\*([^*]+)\*/g, "<em>$1</em>")
    .replace(/_([^_]+)_/g, "<u>$1</u>")
    .replace(/~~(.+?)~~/g, "<del>$1</del>")
    .replace(/\[([^\]]*)\]\(([^)]*)\)/g, '<a href="$2" target="_blank" rel="noopener noreferrer" class="scratchpad-link">$1</a>');
}

export const checklistPattern = /^[-*+]\s+\[([ xX])\]\s*(.*)$/;
export const bulletPattern = /^[-*+]\s+(.*)$/;
export const numberedPattern = /^(\d+)\.\s+(.*)$/;
const isPipeLine = (line: string) => line.startsWith("|") && line.endsWith("|");

/** Cells of a pipe row: the text between the outer bars split at "|", each trimmed. */
export function pipeCells(line: string): string[] {
  return line.slice(1, -1).split("|").map((cell) => cell.trim());
}

export interface PipeTable {
  header: string[] | null;
  body: string[][];
}

/**
 * A run of pipe rows as a table. Without a separator row the first row is kept as the first body
 * row, so that no row of the text is lost.
 */
export function pipeTable(lines: string[]): PipeTable {
  if (lines.length > 1 && lines[1].includes("---")) {
    return { header: pipeCells(lines[0]), body: lines.slice(2).map(pipeCells) };
  }
  return { header: null, body: lines.map(pipeCells) };
}

/** Length of the run of trimmed pipe lines starting at index (0 when it does not start one). */
export function pipeRunLength(lines: string[], start: number): number {
  let end = start;
  while (end < lines.length && isPipeLine(lines[end].trim())) end += 1;
  return end - start;
}

export function checklistItemHtml(checked: boolean, textHtml: string, fromSystem = false): string {
  const type = fromSystem ? ' data-type="checklist"' : "";
  const box = `<input type="checkbox" class="scratchpad-checkbox"${checked ? " checked" : ""}>`;
  const textClass = checked ? "scratchpad-check-text line-through text-neutral-400" : "scratchpad-check-text";
  return `<div class="scratchpad-check-item"${type}>${box}<span class="${textClass}">${textHtml || "<br>"}</span></div>`;
}

const cellHtml = (tag: "th" | "td", cell: string) => `<${tag}>${inlineMarkdownToHtml(cell) || "<br>"}</${tag}>`;

interface ListItem {
  tag: "ul" | "ol";
  text: string;
  indent: number;
}

/** The width of a line's leading blanks, a tab counting four. */
export function indentOf(line: string): number {
  let width = 0;
  for (const c of line) {
    if (c === " ") width += 1;
    else if (c === "\t") width += 4;
    else break;
  }
  return width;
}

/** A bullet or numbered line (a checklist line is neither), with its indentation. */
export function listItemOf(raw: string): ListItem | null {
  const line = raw.trim();
  if (checklistPattern.test(line)) return null;
  const bullet = bulletPattern.exec(line);
  if (bullet) return { tag: "ul", text: bullet[1], indent: indentOf(raw) };
  const numbered = numberedPattern.exec(line);
  return numbered ? { tag: "ol", text: numbered[2], indent: indentOf(raw) } : null;
}

const listClass = { ul: "scratchpad-bullet-list", ol: "scratchpad-ordered-list" } as const;

/**
 * A run of list lines from `start`: a line indented deeper than the one before opens a list
 * inside that item, a line indented less goes back out to the list of its depth. At the outer
 * level a line of the other kind ends the list, so that a bullet list and a numbered one that
 * follow each other stay two lists.
 */
function listHtml(lines: string[], start: number): { html: string; next: number } {
  const open: { tag: "ul" | "ol"; indent: number }[] = [];
  const openList = (item: ListItem) => {
    open.push({ tag: item.tag, indent: item.indent });
    return `<${item.tag} class="${listClass[item.tag]}">`;
  };
  let html = "";
  let i = start;
  for (; i < lines.length; i += 1) {
    const item = listItemOf(lines[i]);
    if (!item) break;
    while (open.length > 1 && item.indent < open[open.length - 1].indent) html += `</li></${open.pop()!.tag}>`;
    const top = open[open.length - 1];
    if (!top || item.indent > top.indent) html += openList(item);
    else if (item.tag === top.tag) html += "</li>";
    else if (open.length === 1) break;
    else {
      open.pop();
      html += `</li></${top.tag}>${openList({ ...item, indent: top.indent })}`;
    }
    html += `<li>${inlineMarkdownToHtml(item.text)}`;
  }
  while (open.length) html += `</li></${open.pop()!.tag}>`;
  return { html, next: i };
}

export function markdownToHtml(text: string): string {
  if (!text || !text.trim()) return emptyNoteHtml;
  if (isHtml(text)) return text;
  const lines = text.split("\n");
  let out = "";
  let i = 0;
  while (i < lines.length) {
    const raw = lines[i];
    const line = raw.trim();
    if (!line) {
      out += emptyNoteHtml;
      i += 1;
      continue;
    }
    if (line.startsWith("```")) {
      const collected: string[] = [];
      i += 1;
      while (i < lines.length && !lines[i].trim().startsWith("```")) {
        collected.push(escapeHtml(lines[i]));
        i += 1;
      }
      i += 1;
      out += `<pre class="scratchpad-code-block"><code>${collected.join("\n")}</code></pre>`;
      continue;
    }
    const run = pipeRunLength(lines, i);
    if (run >= 2) {
      const table = pipeTable(lines.slice(i, i + run).map((l) => l.trim()));
      out += '<table class="scratchpad-table">';
      if (table.header) out += `<thead><tr>${table.header.map((c) => cellHtml("th", c)).join("")}</tr></thead>`;
      out += `<tbody>${table.body.map((row) => `<tr>${row.map((c) => cellHtml("td", c)).join("")}</tr>`).join("")}</tbody></table>${emptyNoteHtml}`;
      i += run;
      continue;
    }
    const heading = /^(#{1,3})\s+(.*)$/.exec(line);
    if (heading) {
      const level = heading[1].length;
      out += `<h${level}>${inlineMarkdownToHtml(heading[2])}</h${level}>`;
      i += 1;
      continue;
    }
    const check = checklistPattern.exec(line);
    if (check) {
      out += checklistItemHtml(check[1] !== " ", inlineMarkdownToHtml(check[2]));
      i += 1;
      continue;
    }
    if (line.startsWith(">")) {
      let quote = "";
      while (i < lines.length && lines[i].trim().startsWith(">")) {
        quote += `<div>${inlineMarkdownToHtml(lines[i].trim().replace(/^>\s*/, "")) || "<br>"}</div>`;
        i += 1;
      }
      out += `<blockquote class="scratchpad-quote">${quote}</blockquote>`;
      continue;
    }
    if (listItemOf(raw)) {
      const list = listHtml(lines, i);
      out += list.html;
      i = list.next;
      continue;
    }
    out += `<div>${inlineMarkdownToHtml(raw) || "<br>"}</div>`;
    i += 1;
  }
  return out;
}

const hasClass = (el: Element, name: string) => el.classList.contains(name);
const isCheckbox = (el: Element) => el.tagName === "INPUT" && (el.getAttribute("type") ?? "").toLowerCase() === "checkbox";
const isTicked = (el: Element | null) => !!el && ((el as HTMLInputElement).checked === true || el.hasAttribute("checked"));
const checkMark = (ticked: boolean) => `- [${ticked ? "x" : " "}] `;

function inner(node: Node): string {
  let text = "";
  node.childNodes.forEach((child) => {
    // A quote starts on a line of its own, also after text in the same line ("… wrote:<blockquote>").
    if (child.nodeName === "BLOCKQUOTE" && text !== "" && !text.endsWith("\n")) text += "\n";
    text += nodeMarkdown(child);
  });
  return text;
}

const isList = (node: Node) => node.nodeName === "UL" || node.nodeName === "OL";

/**
 * The lines of a list, each item's own text after its mark and the lists nested in it indented
 * two blanks deeper: inside the item (as pasted lists have them) or right inside the list, after
 * the item they follow (as the editor's indenting makes them).
 */
function listLines(list: Element, depth: number): string[] {
  const indent = "  ".repeat(depth);
  const lines: string[] = [];
  let count = 0;
  for (const child of Array.from(list.childNodes)) {
    if (isList(child)) {
      lines.push(...listLines(child as Element, depth + 1));
      continue;
    }
    let text = "";
    const nested: Element[] = [];
    if (child.nodeName === "LI") child.childNodes.forEach((c) => (isList(c) ? nested.push(c as Element) : (text += nodeMarkdown(c))));
    else if (!(text = nodeMarkdown(child)).trim()) continue;
    count += 1;
    const mark = list.nodeName === "UL" ? "- " : `${count}. `;
    // Further lines of an item's text stay under it.
    const [first, ...more] = text.trim().split("\n");
    lines.push(indent + mark + first, ...more.map((line) => (line.trim() ? `${indent}  ${line.trim()}` : "")));
    for (const sub of nested) lines.push(...listLines(sub, depth + 1));
  }
  return lines;
}

function nodeMarkdown(node: Node): string {
  if (node.nodeType === 3) return node.textContent ?? "";
  if (node.nodeType !== 1) return "";
  const el = node as Element;
  const tag = el.tagName.toLowerCase();

  if (hasClass(el, "scratchpad-check-item") || el.getAttribute("data-type") === "checklist") {
    const box = Array.from(el.querySelectorAll("input")).find(isCheckbox) ?? null;
    const textEl = el.querySelector(".scratchpad-check-text");
    const text = textEl
      ? nodeMarkdown(textEl).trim()
      : Array.from(el.childNodes)
          .filter((c) => !(c.nodeType === 1 && (c as Element).tagName === "INPUT"))
          .map(nodeMarkdown)
          .join("")
          .trim();
    return `${checkMark(isTicked(box))}${text}\n`;
  }

  switch (tag) {
    case "h1":
    case "h2":
    case "h3":
    case "h4":
      return `${"#".repeat(Number(tag[1]))} ${inner(el).trim()}\n\n`;
    case "p":
      return `${inner(el).trim()}\n\n`;
    case "div": {
      const text = inner(el);
      return text.trim() ? `${text}\n` : "";
    }
    case "b":
    case "strong":
      return `**${inner(el)}**`;
    case "i":
    case "em":
      return `*${inner(el)}*`;
    case "u":
    case "ins":
      return `_${inner(el)}_`;
    case "s":
    case "strike":
    case "del":
      return `~~${inner(el)}~~`;
    case "code":
      return el.parentElement?.tagName === "PRE" ? inner(el) : `\`${inner(el)}\``;
    case "pre":
      return `\`\`\`\n${inner(el).trim()}\n\`\`\`\n\n`;
    case "blockquote": {
      // The content is converted once, nested quotes and lines included, then quoted line by
      // line. Converting each descendant div by itself repeated the text of every nested div
      // (doubling per level of a quoted mail thread).
      const lines = inner(el)
        .split("\n")
        .map((l) => l.trim())
        .filter(Boolean);
      return `${lines.length ? lines.map((l) => `> ${l}`).join("\n") : "> "}\n\n`;
    }
    case "ul":
    case "ol":
      return `${listLines(el, 0).join("\n")}\n\n`;
    case "input":
      return isCheckbox(el) ? checkMark(isTicked(el)) : "";
    case "a": {
      const address = el.getAttribute("href") ?? "#";
      return `[${inner(el).trim() || address}](${address})`;
    }
    case "table": {
      // Its own rows: a table in a cell comes with the cell's text, once.
      const rows = Array.from(el.querySelectorAll("tr")).filter((tr) => tr.closest("table") === el);
      if (!rows.length) return "";
      const rowText = (cells: string[]) => `| ${cells.join(" | ")} |`;
      const cellsOf = (tr: Element) =>
        Array.from(tr.children)
          .filter((c) => c.tagName === "TH" || c.tagName === "TD")
          .map((c) => inner(c).trim());
      const cells = rows.map(cellsOf);
      const lines = cells.map(rowText);
      // The header's cells counted, not converted again: a table in one would be, once per level.
      lines.splice(1, 0, rowText(cells[0].map(() => "---")));
      return `${lines.join("\n")}\n\n`;
    }
    case "br":
      return "\n";
    case "hr":
      return "---\n\n";
    default:
      return inner(el);
  }
}

export function htmlToMarkdown(html: string): string {
  if (!html) return "";
  if (!isHtml(html)) return html.trim();
  try {
    const p = parser();
    if (!p) throw new Error("no parser");
    const doc = p.parseFromString(`<div>${flattened(html)}</div>`, "text/html");
    const root: Node = doc.body.firstElementChild ?? doc.body;
    return nodeMarkdown(root).replace(/\n{3,}/g, "\n\n").trim();
  } catch {
    return htmlToText(html.replace(/<[^>]*>/g, "")).trim();
  }
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, Math.floor(Number.isFinite(value) ? value : low)));

export function tableHtml(rows: number, columns: number, header = true): string {
  const r = clamp(rows, 1, 20);
  const c = clamp(columns, 1, 10);
  const cells = (tag: string) => `<${tag}><br></${tag}>`.repeat(c);
  const head = header ? `<thead><tr>${cells("th")}</tr></thead>` : "";
  const bodyRows = Math.max(1, header ? r - 1 : r);
  return `<table class="scratchpad-table">${head}<tbody>${`<tr>${cells("td")}</tr>`.repeat(bodyRows)}</tbody></table>${emptyNoteHtml}`;
}
