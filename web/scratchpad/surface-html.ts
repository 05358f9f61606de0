// The editable surface's HTML as `innerHTML` writes it out, kept line by line: a read after an
// input writes out again only the top-level nodes it touched, so that a keystroke in a long
// note does not serialise the whole note (about 6 ms a megabyte in the web engine).
import { allowedAttributes, inertDoc, loadedForms } from "./note-html";

/** A node as its parent's HTML writes it out. */
export function nodeHtml(node: Node): string {
  if (node.nodeType === 1) return (node as Element).outerHTML;
  if (node.nodeType === 3) return (node as Text).data.replace(/[&<>\u00a0]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&nbsp;"));
  if (node.nodeType === 8) return `<!--${(node as Comment).data}-->`;
  return "";
}

const keptAttributes = new Set(allowedAttributes);
// Inline elements the editing commands leave that notes do not hold: their text stays in place.
const unwrappedTags = new Set(["font", "del", "ins", "sub", "sup", "small", "big", "mark", "tt", "abbr", "cite", "q", "var", "kbd", "samp", "dfn", "bdi", "bdo", "time", "data"]);
/** Above this a changed line is only mended in place, not also checked against a load (a keystroke would sanitise all of it). */
export const checkedLineChars = 128 * 1024;

function unwrap(el: Element) {
  el.replaceWith(...Array.from(el.childNodes));
}

/** Takes a link out of the link around it, which goes on after it: both keep their addresses. */
function liftLink(link: Element, outer: Element) {
  const range = link.ownerDocument.createRange();
  range.setStartAfter(link);
  range.setEnd(outer, outer.childNodes.length);
  const rest = range.extractContents();
  outer.after(link);
  if (rest.textContent !== "") {
    const tail = outer.cloneNode(false) as Element;
    tail.append(rest);
    link.after(tail);
  }
  if (outer.textContent === "") outer.remove();
}

/**
 * Mends in place, keeping the nodes (and so the caret), what the editing commands leave in a
 * line that a load of the note would not give back: attributes and comments the sanitiser
 * drops, a link inside a link (the parser ends the outer one there), list items directly inside
 * an item (the parser ends the item there) and inline elements outside the note vocabulary.
 */
export function mendLine(line: Node): void {
  if (line.nodeType !== 1) return;
  const top = line as Element;
  const doc = top.ownerDocument;
  const walker = doc.createTreeWalker(top, 0x1 | 0x80);
  const nodes: Node[] = [];
  for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) nodes.push(node);
  for (const node of nodes) {
    if (node.nodeType === 8) {
      (node as Comment).remove();
      continue;
    }
    const el = node as Element;
    for (const { name } of Array.from(el.attributes)) if (!keptAttributes.has(name.toLowerCase())) el.removeAttribute(name);
    if (el === top) continue;
    const tag = el.localName;
    const outer = tag === "a" ? el.parentElement?.closest("a") : null;
    if (unwrappedTags.has(tag)) unwrap(el);
    else if (outer && top.contains(outer)) liftLink(el, outer);
    else if (tag === "li" && el.parentElement?.localName === "li" && el.previousElementSibling?.localName !== "li") {
      // A run of items inside an item becomes a list inside it, of the kind around it.
      const kind = el.parentElement.parentElement?.closest("ol, ul")?.localName ?? "ul";
      const list = doc.createElement(kind === "ol" ? "ol" : "ul");
      el.before(list);
      while (list.nextSibling?.nodeName === "LI") list.append(list.nextSibling);
    }
  }
}

/** The text offset of a point within a node, or null when the point lies outside it. */
function textOffset(node: Node, container: Node, offset: number): number | null {
  if (!node.contains(container)) return null;
  const range = node.ownerDocument!.createRange();
  range.setStartBefore(node);
  range.setEnd(container, offset);
  return range.toString().length;
}

/** The point at a text offset within the nodes, or just after the last of them. */
function pointAt(nodes: Node[], offset: number): [Node, number] | null {
  let left = offset;
  for (const node of nodes) {
    const walker = node.ownerDocument!.createTreeWalker(node, 0x4);
    for (let text = node.nodeType === 3 ? node : walker.nextNode(); text; text = walker.nextNode()) {
      const length = (text as Text).length;
      if (left <= length) return [text, left];
      left -= length;
    }
  }
  const last = nodes[nodes.length - 1];
  return last?.parentNode ? [last.parentNode, Array.from(last.parentNode.childNodes).indexOf(last as ChildNode) + 1] : null;
}

/** Puts a load's form of a line in its place; a caret inside it stays at the same place in the text. */
function replaceLine(line: ChildNode, html: string): ChildNode[] {
  const doc = line.ownerDocument!;
  const holder = inertDoc().createElement("div");
  holder.innerHTML = html;
  const nodes = Array.from(holder.childNodes).map((node) => doc.importNode(node, true) as ChildNode);
  const sel = doc.getSelection?.();
  const range = sel && sel.rangeCount > 0 ? sel.getRangeAt(0) : null;
  const caret = range && range.collapsed ? textOffset(line, range.startContainer, range.startOffset) : null;
  const parent = line.parentNode!;
  if (nodes.length) line.replaceWith(...nodes);
  else line.remove();
  if (caret !== null && sel) {
    const point = nodes.length ? pointAt(nodes, caret) : null;
    if (point) sel.collapse(point[0], point[1]);
    else sel.collapse(parent, 0);
  }
  return nodes;
}

export class SurfaceHtml {
  private readonly observer: MutationObserver;
  /** Each top-level node's HTML as last written out. */
  private readonly written = new WeakMap<Node, string>();
  /** The top-level nodes in order with their HTML, and each one's place, while the list is unchanged. */
  private parts: string[] = [];
  private places = new Map<Node, number>();
  private html = "";
  /** The list of top-level nodes changed since the last read (or there was none). */
  private listChanged = true;
  private readonly touched = new Set<Node>();
  /** Whether the lines read are first mended to what a load of the note gives back. */
  private mending = false;

  /**
   * With `mend`, every line an edit touched is made what a load of the note would show before it
   * is written out (the first read takes the surface as loaded), so the HTML read is the note
   * the screen shows and a reload shows it again.
   */
  constructor(
    readonly surface: HTMLElement,
    private readonly mend = false,
  ) {
    this.observer = new MutationObserver((records) => this.note(records));
    this.observer.observe(surface, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  /**
   * What the mutations touched: the top-level node each happened in, as the node stands now. A
   * node that has left the surface since needs nothing: its leaving changed a node still in it
   * (or the list itself), and that mutation is among the records too.
   */
  private note(records: MutationRecord[]) {
    for (const record of records) {
      if (record.target === this.surface) {
        // The surface's own attributes are not part of its HTML.
        if (record.type !== "childList") continue;
        this.listChanged = true;
        // A node that leaves the top level is edited elsewhere (inside a bold run, a list) and
        // those edits are credited to where it is then: what it was written out as is stale.
        record.removedNodes.forEach((node) => this.written.delete(node));
        continue;
      }
      let node: Node | null = record.target;
      while (node && node.parentNode !== this.surface) node = node.parentNode;
      if (node) this.touched.add(node);
    }
  }

  /** Mends the lines about to be written out again, and writes out those a load gives back as they are. */
  private mendTouched() {
    const lines: ChildNode[] = [];
    if (this.listChanged) {
      for (let node = this.surface.firstChild; node; node = node.nextSibling) if (!this.written.has(node)) lines.push(node);
    } else {
      for (const node of this.touched) if (node.parentNode === this.surface) lines.push(node as ChildNode);
    }
    if (lines.length === 0) return;
    for (const line of lines) mendLine(line);
    this.note(this.observer.takeRecords());
    for (const node of this.touched) this.written.delete(node);
    const live = lines.filter((line) => line.parentNode === this.surface);
    const htmls = live.map(nodeHtml);
    const checked = live.map((_, i) => htmls[i].length <= checkedLineChars);
    const loaded = loadedForms(htmls.filter((_, i) => checked[i]));
    let next = 0;
    live.forEach((line, i) => {
      const back = checked[i] ? loaded[next++] : htmls[i];
      if (back === htmls[i]) {
        this.written.set(line, back);
        return;
      }
      for (const node of replaceLine(line, back)) this.written.set(node, nodeHtml(node));
      this.touched.delete(line);
    });
    this.note(this.observer.takeRecords());
  }

  read(): string {
    this.note(this.observer.takeRecords());
    for (const node of this.touched) this.written.delete(node);
    if (this.mending) this.mendTouched();
    this.mending = this.mend;
    if (!this.listChanged) {
      for (const node of this.touched) {
        const at = this.places.get(node);
        if (at === undefined || node.parentNode !== this.surface) {
          this.listChanged = true;
          break;
        }
        let html = this.written.get(node);
        if (html === undefined) {
          html = nodeHtml(node);
          this.written.set(node, html);
        }
        let offset = 0;
        for (let i = 0; i < at; i += 1) offset += this.parts[i].length;
        this.html = this.html.slice(0, offset) + html + this.html.slice(offset + this.parts[at].length);
        this.parts[at] = html;
      }
    }
    this.touched.clear();
    if (this.listChanged) {
      this.parts = [];
      this.places = new Map();
      for (let node = this.surface.firstChild; node; node = node.nextSibling) {
        let html = this.written.get(node);
        if (html === undefined) {
          html = nodeHtml(node);
          this.written.set(node, html);
        }
        this.places.set(node, this.parts.length);
        this.parts.push(html);
      }
      this.html = this.parts.join("");
      this.listChanged = false;
    }
    return this.html;
  }

  disconnect() {
    this.observer.disconnect();
  }
}
