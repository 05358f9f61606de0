// The editable surface's HTML as `innerHTML` writes it out, kept line by line: a read after an
// input writes out again only the top-level nodes it touched, so that a keystroke in a long
// note does not serialise the whole note (about 6 ms a megabyte in the web engine).

/** A node as its parent's HTML writes it out. */
export function nodeHtml(node: Node): string {
  if (node.nodeType === 1) return (node as Element).outerHTML;
  if (node.nodeType === 3) return (node as Text).data.replace(/[&<>\u00a0]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&nbsp;"));
  if (node.nodeType === 8) return `<!--${(node as Comment).data}-->`;
  return "";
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

  constructor(readonly surface: HTMLElement) {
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
        if (record.type === "childList") this.listChanged = true;
        continue;
      }
      let node: Node | null = record.target;
      while (node && node.parentNode !== this.surface) node = node.parentNode;
      if (node) this.touched.add(node);
    }
  }

  read(): string {
    this.note(this.observer.takeRecords());
    for (const node of this.touched) this.written.delete(node);
    if (!this.listChanged) {
      for (const node of this.touched) {
        const at = this.places.get(node);
        if (at === undefined) {
          this.listChanged = true;
          break;
        }
        const html = nodeHtml(node);
        this.written.set(node, html);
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
