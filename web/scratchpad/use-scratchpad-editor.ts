// The scratchpad editor's logic: it works directly on an editable surface whose HTML is the active
// note, keeps its own undo history, and writes every change back to the note store at once.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import type { RecordingStatus, ScratchpadDictation } from "../core/recording-state";
import { checklistItemHtml, commonEnd, commonStart, emptyNoteHtml, escapeHtml, isHtml, markdownToHtml, sanitizeNoteHtml, tableHtml } from "./note-html";
import { nodeHtml, SurfaceHtml } from "./surface-html";
import type { ScratchpadNote } from "./use-scratchpad-notes";

export const undoLimit = 50;

/** What an older snapshot has in place of the part between `head` and `tail` of the one above it. */
interface SnapshotChange {
  head: number;
  middle: string;
  tail: number;
}

/**
 * A stack of the note's HTML snapshots: the newest is kept whole, each older one as what it has
 * in place of the one above it, so 50 keystrokes into a 1 MB note hold one copy of it, not 50.
 */
export class SnapshotStack {
  private top: string | null = null;
  private below: SnapshotChange[] = [];

  get length(): number {
    return this.top === null ? 0 : this.below.length + 1;
  }

  peek(): string | undefined {
    return this.top ?? undefined;
  }

  push(html: string) {
    const was = this.top;
    if (was !== null) {
      const head = commonStart(was, html);
      const tail = commonEnd(was, html, Math.min(was.length, html.length) - head);
      // Copied: a part of the old snapshot would keep the whole of it alive.
      this.below.push({ head, middle: JSON.parse(JSON.stringify(was.slice(head, was.length - tail))) as string, tail });
    }
    this.top = html;
  }

  pop(): string | undefined {
    const html = this.top;
    if (html === null) return undefined;
    const change = this.below.pop();
    this.top = change ? html.slice(0, change.head) + change.middle + html.slice(html.length - change.tail) : null;
    return html;
  }

  /** Forgets the oldest snapshots beyond `count`. */
  keep(count: number) {
    if (count <= 0) this.clear();
    else if (this.length > count) this.below.splice(0, this.length - count);
  }

  clear() {
    this.top = null;
    this.below = [];
  }
}

export type FormatCommand = "bold" | "italic" | "underline" | "code" | "bullet" | "number" | "todo" | "quote" | "indent" | "link" | "table";

export interface ActiveFormats {
  bold: boolean;
  italic: boolean;
  underline: boolean;
  code: boolean;
  bullet: boolean;
  number: boolean;
  todo: boolean;
  quote: boolean;
  link: boolean;
  table: boolean;
}

export interface TableContext {
  inTable: boolean;
  tableEl: HTMLTableElement | null;
  cellEl: HTMLTableCellElement | null;
}

export interface LinkModalInitial {
  text: string;
  url: string;
}

export interface ScratchpadEditorInput {
  activeNote: ScratchpadNote | undefined;
  editorKey: number;
  updateContent: (id: string, html: string) => void;
  status?: RecordingStatus;
  scratchpadTarget?: boolean;
  /** Checked again here: the mirrored state comes from another page. */
  scratchpadDictation?: ScratchpadDictation | null;
  /** The notes search field, which keeps its own undo. */
  searchRef?: RefObject<HTMLElement | null>;
}

const noFormats: ActiveFormats = { bold: false, italic: false, underline: false, code: false, bullet: false, number: false, todo: false, quote: false, link: false, table: false };
const noTable: TableContext = { inTable: false, tableEl: null, cellEl: null };
const codeSelector = "code, pre, .scratchpad-inline-code, .scratchpad-code-block";
const zeroWidthSpace = "\u200B";

export function dictationOf(value: unknown): ScratchpadDictation | null {
  if (!value || typeof value !== "object") return null;
  const { id, text } = value as Record<string, unknown>;
  return typeof id === "string" && typeof text === "string" ? { id, text } : null;
}

/** The text a user sees; falls back to the text content where layout is unknown. */
export function visibleText(el: HTMLElement): string {
  const text = (el as HTMLElement & { innerText?: string }).innerText;
  return typeof text === "string" ? text : (el.textContent ?? "");
}

const collapseSpace = (text: string) => text.replace(/\s+/g, " ").trim();

export function countOccurrences(haystack: string, needle: string): number {
  if (!needle) return 0;
  let count = 0;
  for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) count += 1;
  return count;
}

/** Blank: no text once zero-width and non-breaking spaces are gone, and nothing but text inside. */
export function isBlankLine(node: Node | null): boolean {
  if (!node) return true;
  const text = (node.textContent ?? "").replace(/[\u200B\u00A0\s]/g, "");
  if (text) return false;
  return !(node instanceof Element) || node.querySelector("img, table, a, code") === null;
}

function anchorElement(): Element | null {
  const sel = window.getSelection();
  const node = sel?.anchorNode ?? null;
  if (!node) return null;
  return node.nodeType === 1 ? (node as Element) : node.parentElement;
}

function within(surface: HTMLElement | null, el: Element | null): el is Element {
  return !!surface && !!el && surface.contains(el) && el !== surface;
}

function closestIn(surface: HTMLElement | null, selector: string): Element | null {
  const el = anchorElement();
  if (!surface || !el || !surface.contains(el)) return null;
  const found = el.closest(selector);
  return within(surface, found) ? found : null;
}

function placeCaret(node: Node, offset: number) {
  const sel = window.getSelection();
  if (!sel) return;
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}

function caretAtEnd(node: Node) {
  const sel = window.getSelection();
  if (!sel) return;
  const range = document.createRange();
  range.selectNodeContents(node);
  range.collapse(false);
  sel.removeAllRanges();
  sel.addRange(range);
}

function caretAtStart(node: Node) {
  placeCaret(node, 0);
}

function fragmentOf(html: string): DocumentFragment {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content;
}

/** The nearest ancestor of the surface that scrolls it. */
function scrollerOf(surface: HTMLElement): HTMLElement | null {
  for (let el = surface.parentElement; el; el = el.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(el).overflowY)) return el;
  }
  return null;
}

/**
 * Scrolls the caret's line into the part of the scroller that the bottom toolbar leaves free
 * (the surface's bottom padding). The engine does this for its own typing; a paste built here
 * would otherwise leave the caret, and what was pasted, out of sight.
 */
export function revealCaret(surface: HTMLElement): void {
  const sel = window.getSelection();
  const scroller = scrollerOf(surface);
  if (!sel || sel.rangeCount === 0 || !scroller) return;
  const range = sel.getRangeAt(0);
  if (!surface.contains(range.endContainer)) return;
  const rects = typeof range.getClientRects === "function" ? range.getClientRects() : null;
  let box: DOMRect | null = rects && rects.length ? rects[rects.length - 1] : null;
  if (!box || (box.width === 0 && box.height === 0)) {
    const container = range.endContainer;
    const node = container.nodeType === 1 ? (container.childNodes[range.endOffset - 1] ?? container) : container;
    const el = node.nodeType === 1 ? (node as Element) : node.parentElement;
    if (!el) return;
    box = el.getBoundingClientRect();
  }
  const view = scroller.getBoundingClientRect();
  const free = view.bottom - (parseFloat(getComputedStyle(surface).paddingBottom) || 0);
  if (box.bottom > free) scroller.scrollTop += Math.min(box.bottom - free, box.top - view.top);
  else if (box.top < view.top) scroller.scrollTop -= view.top - box.top;
}

function selectionRange(surface: HTMLElement): Range {
  const sel = window.getSelection();
  if (sel && sel.rangeCount > 0) {
    const range = sel.getRangeAt(0);
    if (surface.contains(range.commonAncestorContainer)) return range;
  }
  const range = document.createRange();
  range.selectNodeContents(surface);
  range.collapse(false);
  return range;
}

/** The surface's direct child holding a node, or null when the node is the surface itself. */
function topBlockOf(surface: HTMLElement, node: Node): Element | null {
  let current: Node | null = node;
  while (current && current.parentNode !== surface) current = current.parentNode;
  return current && current.nodeType === 1 ? (current as Element) : null;
}

const blockPattern = /<(div|p|h[1-6]|table|pre|blockquote|ul|ol)[\s>]/i;

/**
 * A dictation's text with a blank in front when the caret follows a word on its line: the
 * dictation service answers sentences without one, which would glue them to that word.
 */
function dictatedTextAtCaret(surface: HTMLElement, text: string): string {
  if (/^[\s,.;:!?)\]}]/.test(text)) return text;
  const range = selectionRange(surface);
  const start = range.startContainer;
  const from = start.nodeType === 1 ? (start as Element) : start.parentElement;
  const line = from?.closest("div, p, li, td, th, blockquote, pre, h1, h2, h3, h4, h5, h6");
  const before = document.createRange();
  before.setStart(line && line !== surface && surface.contains(line) ? line : surface, 0);
  before.setEnd(start, range.startOffset);
  const last = before.toString().slice(-1);
  return last !== "" && !/\s/.test(last) ? ` ${text}` : text;
}

/**
 * Inserts markup at the selection. Block markup goes after the line holding the caret (in place
 * of that line when it is empty), so lines never nest inside lines; inline markup goes at the
 * caret. Answers the inserted nodes.
 */
export function insertHtmlAt(surface: HTMLElement, html: string): Node[] {
  const range = selectionRange(surface);
  if (!range.collapsed) range.deleteContents();
  const fragment = fragmentOf(html);
  const nodes = Array.from(fragment.childNodes);
  const block = blockPattern.test(html) ? topBlockOf(surface, range.startContainer) : null;
  if (!block) range.insertNode(fragment);
  else if (isBlankLine(block) && block.tagName === "DIV") block.replaceWith(fragment);
  else block.after(fragment);
  const last = nodes[nodes.length - 1];
  if (last) {
    const after = document.createRange();
    after.setStartAfter(last);
    after.collapse(true);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(after);
  }
  return nodes;
}

const lineTags = new Set(["DIV", "P", "LI", "H1", "H2", "H3", "H4", "H5", "H6"]);
const lineParents = new Set(["BLOCKQUOTE", "UL", "OL"]);
// Inside these a line break stays inside: a table cell, a checklist item or a code block is one line of the note.
const inlineOnly = new Set(["TD", "TH", "PRE"]);

/** The line a text typed at the node would break: a line of the note, a quote or a list; null where breaks stay inline. */
function breakableLineOf(surface: HTMLElement, node: Node): Element | null {
  for (let current: Node | null = node; current && current !== surface; current = current.parentNode) {
    if (current.nodeType !== 1) continue;
    const el = current as Element;
    if (inlineOnly.has(el.tagName) || el.classList.contains("scratchpad-check-item")) return null;
    const parent = el.parentNode;
    if (lineTags.has(el.tagName) && (parent === surface || (parent && lineParents.has(parent.nodeName)))) return el;
  }
  return null;
}

/** Blanks as typing leaves them: a run of them, or one at either end of a line, would otherwise collapse. */
const visibleBlanks = (line: string) =>
  line
    .replace(/ {2,}/g, (run) => "\u00a0 ".repeat(run.length >> 1) + (run.length & 1 ? "\u00a0" : ""))
    .replace(/^ | $/g, "\u00a0");

const isEmptyLine = (el: Element) => el.textContent === "" && el.querySelector("br, img, input") === null;

/**
 * Inserts plain text at the selection as typing it would: each line break ends the line holding
 * the caret and starts a new one like it, the rest of the line following the last. Built as
 * nodes in one pass, so a long text costs what its length does (the editing command's insertion
 * of text is quadratic in its lines).
 */
export function insertTextAt(surface: HTMLElement, text: string): void {
  const range = selectionRange(surface);
  if (!range.collapsed) range.deleteContents();
  const start = range.startContainer;
  const inPre = !!(start.nodeType === 1 ? (start as Element) : start.parentElement)?.closest("pre");
  const raw = text.replace(/\r\n?/g, "\n").split("\n");
  const lines = inPre ? raw : raw.map(visibleBlanks);
  const line = lines.length > 1 ? breakableLineOf(surface, start) : null;
  const sel = window.getSelection();
  const caretAfter = (node: Node) => {
    const after = document.createRange();
    after.setStartAfter(node);
    after.collapse(true);
    sel?.removeAllRanges();
    sel?.addRange(after);
  };
  if (!line) {
    const fragment = document.createDocumentFragment();
    if (inPre) fragment.append(lines.join("\n"));
    else
      lines.forEach((part, n) => {
        if (n > 0) fragment.append(document.createElement("br"));
        if (part) fragment.append(part);
      });
    const last = fragment.lastChild;
    range.insertNode(fragment);
    if (last) caretAfter(last);
    return;
  }
  const tail = document.createRange();
  tail.setStart(range.startContainer, range.startOffset);
  tail.setEnd(line, line.childNodes.length);
  const rest = tail.extractContents();
  // A line's only content may be the break that keeps it open; it is not text to carry along.
  if (rest.textContent === "" && rest.querySelectorAll("*").length === 1) Array.from(rest.childNodes).find((node) => node.nodeName === "BR")?.remove();
  // Nor is a break left in front of the caret: it would stay as an empty line before the text.
  if (line.textContent === "" && line.childNodes.length === 1 && isBareBreak(line.firstChild)) line.firstChild!.remove();
  if (lines[0]) line.append(lines[0]);
  if (isEmptyLine(line)) line.append(document.createElement("br"));
  const fragment = document.createDocumentFragment();
  const fresh = () => (/^H\d$/.test(line.tagName) ? document.createElement("div") : (line.cloneNode(false) as Element));
  let last: Element = line;
  for (let n = 1; n < lines.length; n += 1) {
    last = fresh();
    if (lines[n]) last.append(lines[n]);
    if (n < lines.length - 1 && !lines[n]) last.append(document.createElement("br"));
    fragment.append(last);
  }
  const caret = last.lastChild;
  last.append(rest);
  if (isEmptyLine(last)) last.append(document.createElement("br"));
  line.after(fragment);
  if (caret) caretAfter(caret);
  else placeCaret(last, 0);
}

function commandState(name: string): boolean {
  try {
    return typeof document.queryCommandState === "function" && document.queryCommandState(name) === true;
  } catch {
    return false;
  }
}

function runCommand(name: string, value?: string): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

function selectedText(surface: HTMLElement): string {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return "";
  const range = sel.getRangeAt(0);
  if (!surface.contains(range.commonAncestorContainer)) return "";
  return sel.toString();
}

const isBareBreak = (node: Node | null) => node?.nodeName === "BR" && !(node as Element).attributes.length;

/**
 * Drives the placeholder: shown while the surface is empty or holds one empty line. Read from
 * the nodes, not the HTML, which would be the whole note written out again at every keystroke.
 */
function markEmpty(surface: HTMLElement) {
  const nodes = surface.childNodes;
  const only = nodes.length === 1 ? nodes[0] : null;
  const emptyLine = only?.nodeName === "DIV" && !(only as Element).attributes.length && only.childNodes.length === 1 && isBareBreak(only.firstChild);
  const empty = String(nodes.length === 0 || (only?.nodeType === 3 && only.textContent === "") || isBareBreak(only) || emptyLine);
  if (surface.dataset.empty !== empty) surface.dataset.empty = empty;
}


/**
 * Sets the surface's HTML, building anew only the top-level blocks around what differs (and one
 * on either side): an undo of a keystroke in a long note otherwise parses and lays out the
 * whole note again. Where the blocks built alone come out otherwise, the whole HTML is set.
 */
export function replaceSurfaceHtml(surface: HTMLElement, html: string, current = surface.innerHTML): void {
  if (current === html) return;
  const head = commonStart(current, html);
  const tail = commonEnd(current, html, Math.min(current.length, html.length) - head);
  const changedEnd = current.length - tail;
  let first: ChildNode | null = null;
  let last: ChildNode | null = null;
  let from = 0;
  let to = 0;
  let at = 0;
  let previousAt = 0;
  for (let node = surface.firstChild; node; node = node.nextSibling) {
    const end = at + nodeHtml(node).length;
    if (!first && end >= head) {
      first = node.previousSibling ?? node;
      from = first === node ? at : previousAt;
    }
    if (first && at > changedEnd) {
      last = node;
      to = end;
      break;
    }
    last = node;
    to = end;
    previousAt = at;
    at = end;
  }
  // Taking out most of the note block by block costs the engine far more than building it whole.
  if (!first || !last || html.length - (current.length - to) < from || (to - from) * 2 > current.length) {
    surface.innerHTML = html;
    return;
  }
  const template = document.createElement("template");
  template.innerHTML = html.slice(from, html.length - (current.length - to));
  const range = document.createRange();
  range.setStartBefore(first);
  range.setEndAfter(last);
  range.deleteContents();
  range.insertNode(template.content);
  if (surface.innerHTML !== html) surface.innerHTML = html;
}

/** Puts the surface's content into one line, the caret (or selection) staying where it was in it. */
export function wrapInLine(surface: HTMLElement): void {
  const sel = window.getSelection();
  const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
  const line = document.createElement("div");
  const at = (node: Node, offset: number): [Node, number] => (node === surface ? [line, offset] : [node, offset]);
  const ends = range && surface.contains(range.startContainer) && surface.contains(range.endContainer) ? [at(range.startContainer, range.startOffset), at(range.endContainer, range.endOffset)] : null;
  line.append(...Array.from(surface.childNodes));
  surface.append(line);
  if (ends && sel) sel.setBaseAndExtent(ends[0][0], ends[0][1], ends[1][0], ends[1][1]);
}

const linesHtml = (text: string) =>
  text
    .split(/\r?\n/)
    .map((line) => `<div>${escapeHtml(line) || "<br>"}</div>`)
    .join("");

export function useScratchpadEditor({ activeNote, editorKey, updateContent, status = "idle", scratchpadTarget = false, scratchpadDictation = null, searchRef }: ScratchpadEditorInput) {
  const editorRef = useRef<HTMLDivElement | null>(null);
  const undoStack = useRef(new SnapshotStack());
  const redoStack = useRef(new SnapshotStack());
  const lastSaved = useRef("");
  const restoring = useRef(false);
  const savedSelection = useRef<Range | null>(null);
  const surfaceHtml = useRef<SurfaceHtml | null>(null);
  const dictationTarget = useRef<string | null>(null);
  const dictationBaseline = useRef("");
  const lastHandledDictation = useRef<string | null>(null);
  const previousStatus = useRef<RecordingStatus>(status);

  const [tableModalOpen, setTableModalOpen] = useState(false);
  const [linkModalOpen, setLinkModalOpen] = useState(false);
  const [linkModalInitial, setLinkModalInitial] = useState<LinkModalInitial>({ text: "", url: "https://" });
  const [tableContext, setTableContext] = useState<TableContext>(noTable);
  const [activeFormats, setActiveFormats] = useState<ActiveFormats>(noFormats);

  const noteRef = useRef(activeNote);
  noteRef.current = activeNote;
  const updateRef = useRef(updateContent);
  updateRef.current = updateContent;
  const activeId = activeNote?.id;

  const updateTableContext = useCallback(() => {
    const surface = editorRef.current;
    const cell = closestIn(surface, "td, th") as HTMLTableCellElement | null;
    const table = cell?.closest("table") ?? null;
    const inTable = !!cell && !!table && within(surface, table);
    // Unchanged, it stays the same value: a new one would render the whole window at every key.
    setTableContext((was) => (!inTable ? noTable : was.cellEl === cell && was.tableEl === table ? was : { inTable: true, tableEl: table as HTMLTableElement, cellEl: cell }));
  }, []);

  const updateActiveFormats = useCallback(() => {
    const surface = editorRef.current;
    const el = anchorElement();
    const inside = !!surface && !!el && surface.contains(el);
    const near = (selector: string) => inside && within(surface, el!.closest(selector));
    const next: ActiveFormats = {
      bold: commandState("bold"),
      italic: commandState("italic"),
      underline: commandState("underline"),
      bullet: commandState("insertUnorderedList"),
      number: commandState("insertOrderedList"),
      code: near(codeSelector),
      quote: near("blockquote, .scratchpad-quote"),
      todo: near(".scratchpad-check-item"),
      link: near("a, .scratchpad-link"),
      table: near("table, .scratchpad-table"),
    };
    setActiveFormats((was) => ((Object.keys(next) as (keyof ActiveFormats)[]).every((name) => was[name] === next[name]) ? was : next));
  }, []);

  // Loading a note: a fresh surface and a fresh history.
  useLayoutEffect(() => {
    const surface = editorRef.current;
    const note = noteRef.current;
    undoStack.current.clear();
    redoStack.current.clear();
    if (!surface || !note) {
      lastSaved.current = "";
      return undefined;
    }
    const content = isHtml(note.content) ? note.content : markdownToHtml(note.content);
    surface.innerHTML = sanitizeNoteHtml(content) || emptyNoteHtml;
    const html = new SurfaceHtml(surface, true);
    surfaceHtml.current = html;
    lastSaved.current = html.read();
    markEmpty(surface);
    setTableContext(noTable);
    const timer = setTimeout(() => editorRef.current?.focus(), 50);
    return () => {
      clearTimeout(timer);
      html.disconnect();
      if (surfaceHtml.current === html) surfaceHtml.current = null;
    };
  }, [editorKey, activeId]);

  /** The surface's HTML, written out again only where it changed since the last read. */
  const readSurface = useCallback((surface: HTMLElement) => {
    const read = () => {
      const html = surfaceHtml.current;
      return html?.surface === surface ? html.read() : surface.innerHTML;
    };
    const html = read();
    if (!html || isHtml(html)) return html;
    // Text typed into an emptied surface stands alone; stored so, a load would take it for markdown.
    wrapInLine(surface);
    return read();
  }, []);

  const pushUndoSnapshot = useCallback((html: string) => {
    if (restoring.current || !html) return;
    const stack = undoStack.current;
    if (stack.peek() === html) return;
    stack.push(html);
    stack.keep(undoLimit);
    redoStack.current.clear();
  }, []);

  const onEditorInput = useCallback(() => {
    const surface = editorRef.current;
    const note = noteRef.current;
    if (!surface || !note) return;
    const html = readSurface(surface) || emptyNoteHtml;
    if (!restoring.current && lastSaved.current && lastSaved.current !== html) pushUndoSnapshot(lastSaved.current);
    lastSaved.current = html;
    markEmpty(surface);
    updateRef.current(note.id, html);
    updateTableContext();
    updateActiveFormats();
  }, [pushUndoSnapshot, readSurface, updateTableContext, updateActiveFormats]);

  const restore = useCallback(
    (from: { current: SnapshotStack }, to: { current: SnapshotStack }) => {
      const surface = editorRef.current;
      const note = noteRef.current;
      if (!surface || !note || from.current.length === 0) return;
      const snapshot = from.current.pop() as string;
      restoring.current = true;
      const current = readSurface(surface);
      to.current.push(current);
      replaceSurfaceHtml(surface, snapshot, current);
      lastSaved.current = snapshot;
      markEmpty(surface);
      updateRef.current(note.id, snapshot);
      updateTableContext();
      restoring.current = false;
    },
    [readSurface, updateTableContext],
  );
  const handleUndo = useCallback(() => restore(undoStack, redoStack), [restore]);
  const handleRedo = useCallback(() => restore(redoStack, undoStack), [restore]);

  // Undo and redo keys act on the note from anywhere in the window but the notes search field.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const key = event.key.toLowerCase();
      const undo = key === "z" && !event.shiftKey;
      const redo = key === "y" || (key === "z" && event.shiftKey);
      if (!undo && !redo) return;
      const search = searchRef?.current;
      if (search && (document.activeElement === search || search.contains(document.activeElement))) return;
      event.preventDefault();
      if (undo) handleUndo();
      else handleRedo();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [handleUndo, handleRedo, searchRef]);

  const saveSelection = useCallback(() => {
    const surface = editorRef.current;
    const sel = window.getSelection();
    savedSelection.current = surface && sel && sel.rangeCount > 0 && surface.contains(sel.getRangeAt(0).commonAncestorContainer) ? sel.getRangeAt(0).cloneRange() : null;
  }, []);

  const restoreSelection = useCallback(() => {
    const range = savedSelection.current;
    const surface = editorRef.current;
    if (!range || !surface || !surface.contains(range.commonAncestorContainer)) return;
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }, []);

  const toggleCode = (surface: HTMLElement) => {
    const code = closestIn(surface, codeSelector);
    if (code) {
      const text = document.createTextNode((code.textContent ?? "").replace(/\u200B/g, ""));
      code.replaceWith(text);
      placeCaret(text, text.length);
      return;
    }
    const text = selectedText(surface);
    if (!text) {
      const [inserted] = insertHtmlAt(surface, `<code class="scratchpad-inline-code">${zeroWidthSpace}</code>`);
      if (inserted?.firstChild) placeCaret(inserted.firstChild, 1);
    } else if (text.includes("\n")) {
      insertHtmlAt(surface, `<pre class="scratchpad-code-block"><code>${escapeHtml(text)}</code></pre>${emptyNoteHtml}`);
    } else {
      insertHtmlAt(surface, `<code class="scratchpad-inline-code">${escapeHtml(text)}</code>`);
    }
  };

  const toggleQuote = (surface: HTMLElement) => {
    const quote = closestIn(surface, "blockquote");
    if (quote) {
      const divs = Array.from(quote.children).filter((c) => c.tagName === "DIV");
      let lines: string[];
      if (divs.length) lines = divs.map((d) => d.innerHTML || "<br>");
      else {
        const parts = quote.innerHTML.split(/<br\s*\/?>/i);
        lines = parts.length > 1 ? parts.map((p) => p.trim() || "<br>") : [quote.innerHTML || "<br>"];
      }
      const nodes = Array.from(fragmentOf(lines.map((l) => `<div>${l}</div>`).join("")).childNodes);
      quote.replaceWith(...nodes);
      if (nodes[0]) caretAtEnd(nodes[0]);
      return;
    }
    const text = selectedText(surface);
    if (text) {
      const [inserted] = insertHtmlAt(surface, `<blockquote class="scratchpad-quote">${linesHtml(text)}</blockquote>${emptyNoteHtml}`);
      const next = inserted?.nextSibling;
      if (next) caretAtStart(next);
      return;
    }
    const anchor = anchorElement();
    const block = anchor && surface.contains(anchor) ? topBlockOf(surface, window.getSelection()!.anchorNode!) : null;
    if (block) {
      const quoteEl = document.createElement("blockquote");
      quoteEl.className = "scratchpad-quote";
      const line = document.createElement("div");
      line.innerHTML = block.innerHTML || "<br>";
      quoteEl.append(line);
      block.replaceWith(quoteEl);
      caretAtEnd(line);
    } else {
      const [inserted] = insertHtmlAt(surface, `<blockquote class="scratchpad-quote">${emptyNoteHtml}</blockquote>${emptyNoteHtml}`);
      const line = (inserted as Element | undefined)?.firstChild;
      if (line) caretAtStart(line);
    }
  };

  const format = useCallback(
    (command: FormatCommand) => {
      const surface = editorRef.current;
      if (!surface) return;
      surface.focus();
      pushUndoSnapshot(readSurface(surface));
      switch (command) {
        case "bold":
        case "italic":
        case "underline":
          runCommand(command);
          break;
        case "bullet":
          runCommand("insertUnorderedList");
          break;
        case "number":
          runCommand("insertOrderedList");
          break;
        case "indent":
          runCommand("indent");
          break;
        case "code":
          toggleCode(surface);
          break;
        case "quote":
          toggleQuote(surface);
          break;
        case "todo": {
          const text = selectedText(surface);
          const [item] = insertHtmlAt(surface, checklistItemHtml(false, text ? escapeHtml(text) : "<br>", true) + emptyNoteHtml);
          const span = (item as Element | undefined)?.querySelector?.(".scratchpad-check-text");
          if (span) caretAtEnd(span);
          break;
        }
        case "link": {
          const text = selectedText(surface);
          saveSelection();
          setLinkModalInitial({ text, url: "https://" });
          setLinkModalOpen(true);
          break;
        }
        case "table":
          saveSelection();
          setTableModalOpen(true);
          break;
      }
      onEditorInput();
      updateActiveFormats();
    },
    [pushUndoSnapshot, readSurface, onEditorInput, updateActiveFormats, saveSelection],
  );

  const handleInsertCustomTable = useCallback(
    (rows: number, columns: number, header = true) => {
      const surface = editorRef.current;
      if (!surface) return;
      surface.focus();
      pushUndoSnapshot(readSurface(surface));
      restoreSelection();
      const [table] = insertHtmlAt(surface, tableHtml(rows, columns, header));
      const cell = (table as Element | undefined)?.querySelector?.("th, td");
      if (cell) caretAtStart(cell);
      setTableModalOpen(false);
      onEditorInput();
    },
    [pushUndoSnapshot, readSurface, restoreSelection, onEditorInput],
  );

  /** Answers whether the link went in; a refused address leaves the editor open. */
  const handleInsertLink = useCallback(
    (text: string, url: string): boolean => {
      const surface = editorRef.current;
      if (!surface) return false;
      const address = url.trim() || "https://";
      if (!/^(https?:\/\/|mailto:)/i.test(address)) return false;
      surface.focus();
      pushUndoSnapshot(readSurface(surface));
      restoreSelection();
      const label = text.trim() || address;
      insertHtmlAt(surface, `<a href="${escapeHtml(address)}" target="_blank" rel="noopener noreferrer" class="scratchpad-link">${escapeHtml(label)}</a>&nbsp;`);
      setLinkModalOpen(false);
      onEditorInput();
      return true;
    },
    [pushUndoSnapshot, readSurface, restoreSelection, onEditorInput],
  );

  // Table commands act on the table of the table context (or of its cell) inside the surface.
  const tableCommand = useCallback(
    (change: (table: HTMLTableElement, cell: HTMLTableCellElement | null) => void) => {
      const surface = editorRef.current;
      const { tableEl, cellEl } = tableContext;
      const table = (tableEl ?? cellEl?.closest("table") ?? null) as HTMLTableElement | null;
      if (!surface || !table || !surface.contains(table)) return;
      pushUndoSnapshot(readSurface(surface));
      change(table, cellEl && table.contains(cellEl) ? cellEl : null);
      onEditorInput();
    },
    [tableContext, pushUndoSnapshot, readSurface, onEditorInput],
  );

  const leaveTable = (table: HTMLTableElement) => {
    table.remove();
    setTableContext(noTable);
  };

  const emptyCell = (tag: "td" | "th") => {
    const cell = document.createElement(tag);
    cell.innerHTML = "<br>";
    return cell;
  };

  const handleAddTableRow = useCallback(
    () =>
      tableCommand((table, cell) => {
        const rows = Array.from(table.rows);
        const row = (cell?.parentElement as HTMLTableRowElement | null) ?? rows.find((r) => r.parentElement?.lastElementChild === r) ?? null;
        if (!row) return;
        const fresh = document.createElement("tr");
        for (let n = 0; n < row.cells.length; n += 1) fresh.append(emptyCell("td"));
        row.after(fresh);
      }),
    [tableCommand],
  );

  const handleAddTableColumn = useCallback(
    () =>
      tableCommand((table, cell) => {
        const index = cell ? cell.cellIndex : -1;
        for (const row of Array.from(table.rows)) {
          const fresh = emptyCell(row.querySelector(":scope > th") ? "th" : "td");
          const at = index >= 0 ? row.cells[index] : undefined;
          if (at) at.after(fresh);
          else row.append(fresh);
        }
      }),
    [tableCommand],
  );

  const handleDeleteTableRow = useCallback(
    () =>
      tableCommand((table, cell) => {
        const rows = Array.from(table.rows);
        if (rows.length <= 1) return leaveTable(table);
        ((cell?.parentElement as HTMLTableRowElement | null) ?? rows[rows.length - 1]).remove();
        if (cell) setTableContext(noTable);
      }),
    [tableCommand],
  );

  const handleDeleteTableColumn = useCallback(
    () =>
      tableCommand((table, cell) => {
        const rows = Array.from(table.rows);
        if ((rows[0]?.cells.length ?? 0) <= 1) return leaveTable(table);
        const index = cell ? cell.cellIndex : -1;
        for (const row of rows) {
          const target = index >= 0 ? row.cells[index] : row.cells[row.cells.length - 1];
          target?.remove();
        }
        if (cell) setTableContext(noTable);
      }),
    [tableCommand],
  );

  const handleDeleteTable = useCallback(() => tableCommand((table) => leaveTable(table)), [tableCommand]);

  const enterInChecklist = (item: Element) => {
    const textEl = item.querySelector(".scratchpad-check-text");
    const blank = isBlankLine(textEl ?? item);
    if (blank) {
      const line = fragmentOf(emptyNoteHtml).firstChild as Element;
      item.replaceWith(line);
      caretAtStart(line);
    } else {
      const fresh = fragmentOf(checklistItemHtml(false, "<br>", true)).firstChild as Element;
      item.after(fresh);
      caretAtStart(fresh.querySelector(".scratchpad-check-text") ?? fresh);
    }
  };

  const quoteHasContent = (quote: Element) => !isBlankLine(quote) || quote.querySelector("img, table, a, code, div") !== null;

  const enterInQuote = (quote: Element) => {
    const sel = window.getSelection();
    const anchor = sel?.anchorNode ?? null;
    let line: Element | null = null;
    if (anchor === quote) {
      // The caret sits between the quote's children: the child before it is the line.
      const child = quote.childNodes[Math.max(0, (sel?.anchorOffset ?? 1) - 1)];
      line = child && child.nodeType === 1 ? (child as Element) : null;
    } else if (anchor) {
      let current: Node | null = anchor;
      while (current && current.parentNode !== quote) current = current.parentNode;
      line = current && current.nodeType === 1 ? (current as Element) : null;
    }
    if (!line) {
      const wrapper = document.createElement("div");
      wrapper.append(...Array.from(quote.childNodes));
      quote.append(wrapper);
      line = wrapper;
    }
    if (isBlankLine(line)) {
      line.remove();
      const empty = fragmentOf(emptyNoteHtml).firstChild as Element;
      if (quoteHasContent(quote)) quote.after(empty);
      else quote.replaceWith(empty);
      caretAtStart(empty);
      return;
    }
    const fresh = document.createElement("div");
    const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
    if (range && line.contains(range.startContainer)) {
      const tail = document.createRange();
      tail.setStart(range.startContainer, range.startOffset);
      tail.setEndAfter(line.lastChild ?? line);
      if (!line.lastChild) tail.setEnd(line, 0);
      const moved = tail.cloneContents();
      const holder = document.createElement("div");
      holder.append(moved);
      if (!isBlankLine(holder)) {
        tail.deleteContents();
        fresh.append(...Array.from(holder.childNodes));
      } else {
        tail.deleteContents();
      }
    }
    if (isBlankLine(line) && !line.querySelector("br")) line.innerHTML = "<br>";
    if (!fresh.hasChildNodes()) fresh.innerHTML = "<br>";
    line.after(fresh);
    caretAtStart(fresh);
  };

  const tabInTable = (event: KeyboardEvent, cell: HTMLTableCellElement, table: HTMLTableElement) => {
    event.preventDefault();
    if (event.shiftKey) return;
    const row = cell.parentElement as HTMLTableRowElement;
    const cells = Array.from(row.cells);
    const next = cells[cells.indexOf(cell) + 1];
    if (next) return caretAtEnd(next);
    const rows = Array.from(table.rows);
    const following = rows[rows.indexOf(row) + 1];
    if (following?.cells[0]) return caretAtEnd(following.cells[0]);
    let body = table.tBodies[0];
    if (!body) {
      body = document.createElement("tbody");
      table.append(body);
    }
    const fresh = document.createElement("tr");
    for (let n = 0; n < cells.length; n += 1) fresh.append(emptyCell("td"));
    body.append(fresh);
    caretAtEnd(fresh.cells[0]);
    onEditorInput();
  };

  const onEditorKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const surface = editorRef.current;
      if (!surface) return;
      if (event.key === "Enter" && !event.shiftKey) {
        const item = closestIn(surface, ".scratchpad-check-item");
        if (item) {
          event.preventDefault();
          pushUndoSnapshot(readSurface(surface));
          enterInChecklist(item);
          onEditorInput();
          return;
        }
        const quote = closestIn(surface, "blockquote");
        if (quote) {
          event.preventDefault();
          pushUndoSnapshot(readSurface(surface));
          enterInQuote(quote);
          onEditorInput();
          updateActiveFormats();
        }
        return;
      }
      if (event.key === "Tab") {
        const cell = closestIn(surface, "td, th") as HTMLTableCellElement | null;
        const table = cell?.closest("table") as HTMLTableElement | null;
        if (cell && table && surface.contains(table)) tabInTable(event, cell, table);
      }
    },
    [pushUndoSnapshot, readSurface, onEditorInput, updateActiveFormats],
  );

  const onEditorClick = useCallback(
    (event: MouseEvent<HTMLElement>) => {
      const surface = editorRef.current;
      const target = event.target as Element;
      if (surface && target instanceof HTMLInputElement && target.type === "checkbox" && surface.contains(target)) {
        if (target.checked) target.setAttribute("checked", "");
        else target.removeAttribute("checked");
        const textEl = target.parentElement?.querySelector(".scratchpad-check-text") ?? target.nextElementSibling;
        textEl?.classList.toggle("line-through", target.checked);
        textEl?.classList.toggle("text-neutral-400", target.checked);
        onEditorInput();
        return;
      }
      updateTableContext();
      updateActiveFormats();
    },
    [onEditorInput, updateTableContext, updateActiveFormats],
  );

  const onEditorKeyUp = useCallback(() => {
    updateTableContext();
    updateActiveFormats();
  }, [updateTableContext, updateActiveFormats]);

  const onEditorPaste = useCallback(
    (event: ClipboardEvent<HTMLElement>) => {
      const surface = editorRef.current;
      event.preventDefault();
      if (!surface) return;
      const html = event.clipboardData.getData("text/html");
      const text = event.clipboardData.getData("text/plain");
      pushUndoSnapshot(readSurface(surface));
      if (html) {
        const clean = sanitizeNoteHtml(html);
        if (clean) insertHtmlAt(surface, clean);
      } else if (text) {
        // While a dictation aims at the note, a plain paste is the shell delivering its text.
        const typed = dictationTarget.current !== null ? dictatedTextAtCaret(surface, text) : text;
        // One line goes through the surface's own typing, which keeps the blanks around it as typed.
        if (/[\r\n]/.test(typed) || !runCommand("insertText", typed)) insertTextAt(surface, typed);
      }
      revealCaret(surface);
      onEditorInput();
    },
    [pushUndoSnapshot, readSurface, onEditorInput],
  );

  const onEditorDrop = useCallback((event: DragEvent<HTMLElement>) => event.preventDefault(), []);

  // Selection changes anywhere move the toolbar's state with the caret.
  useEffect(() => {
    const onChange = () => {
      const surface = editorRef.current;
      const el = anchorElement();
      if (surface && el && surface.contains(el)) {
        updateTableContext();
        updateActiveFormats();
      }
    };
    document.addEventListener("selectionchange", onChange);
    return () => document.removeEventListener("selectionchange", onChange);
  }, [updateTableContext, updateActiveFormats]);

  // Dictation, start: the note that was active as a dictation aimed at the scratchpad began.
  useEffect(() => {
    if (status === "requesting_permission" && previousStatus.current !== "requesting_permission") {
      dictationTarget.current = null;
      dictationBaseline.current = "";
    }
    const surface = editorRef.current;
    if (scratchpadTarget && (status === "requesting_permission" || status === "recording") && dictationTarget.current === null && activeId && surface) {
      dictationTarget.current = activeId;
      dictationBaseline.current = visibleText(surface);
    }
    previousStatus.current = status;
  }, [status, scratchpadTarget, activeId]);

  // Dictation, end: append the text unless the shell's paste already delivered it.
  useEffect(() => {
    const dictation = dictationOf(scratchpadDictation);
    if (!dictation || (status !== "idle" && status !== "error") || dictation.id === lastHandledDictation.current) return;
    lastHandledDictation.current = dictation.id;
    const target = dictationTarget.current;
    dictationTarget.current = null;
    const text = dictation.text.trim();
    const surface = editorRef.current;
    if (!scratchpadTarget || !text || !target || activeId !== target || !surface) return;
    const needle = collapseSpace(text);
    if (countOccurrences(collapseSpace(visibleText(surface)), needle) > countOccurrences(collapseSpace(dictationBaseline.current), needle)) return;
    const current = readSurface(surface);
    pushUndoSnapshot(current);
    const result = current && current !== emptyNoteHtml ? current + linesHtml(text) : linesHtml(text);
    surface.innerHTML = result;
    lastSaved.current = result;
    markEmpty(surface);
    updateRef.current(target, result);
  }, [scratchpadDictation, status, scratchpadTarget, activeId, pushUndoSnapshot, readSurface]);

  return {
    editorRef,
    undoStack,
    redoStack,
    tableModalOpen,
    setTableModalOpen,
    linkModalOpen,
    setLinkModalOpen,
    linkModalInitial,
    tableContext,
    activeFormats,
    handleUndo,
    handleRedo,
    pushUndoSnapshot,
    format,
    handleInsertCustomTable,
    handleInsertLink,
    handleAddTableRow,
    handleAddTableColumn,
    handleDeleteTableRow,
    handleDeleteTableColumn,
    handleDeleteTable,
    onEditorInput,
    onEditorClick,
    onEditorKeyUp,
    onEditorKeyDown,
    onEditorPaste,
    onEditorDrop,
    updateTableContext,
    updateActiveFormats,
  };
}

export type ScratchpadEditor = ReturnType<typeof useScratchpadEditor>;
