// The note the editor stores is the one its surface shows, after every edit and after a reload:
// random edit sequences over the real editor logic, with the engine's own editing played by the
// DOM changes it makes (jsdom has no editing commands).
import { act, render } from "@testing-library/react";
import fc from "fast-check";
import { useEffect } from "react";
import { describe, expect, it } from "vitest";
import { sanitizeNoteHtml } from "../../../web/scratchpad/note-html";
import { mendLine, SurfaceHtml } from "../../../web/scratchpad/surface-html";
import { useScratchpadEditor, type ScratchpadEditor } from "../../../web/scratchpad/use-scratchpad-editor";
import type { ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";

const noteOf = (content: string): ScratchpadNote => ({ id: "n", title: "", content, contentFormat: "html", pinned: false, createdAt: 1, updatedAt: 1 });

function Editor({ note, editorKey, onEditor, save }: { note: ScratchpadNote; editorKey: number; onEditor: (e: ScratchpadEditor) => void; save: (html: string) => void }) {
  const editor = useScratchpadEditor({ activeNote: note, editorKey, updateContent: (_id, html) => save(html) });
  useEffect(() => {
    onEditor(editor);
  });
  return <div ref={editor.editorRef} className="scratchpad-editor" contentEditable suppressContentEditableWarning onInput={editor.onEditorInput} />;
}

function openEditor(content: string) {
  let editor!: ScratchpadEditor;
  // An empty note is stored as one empty line.
  let stored = content || "<div><br></div>";
  let key = 0;
  const save = (html: string) => (stored = html);
  const view = render(<Editor note={noteOf(content)} editorKey={key} onEditor={(e) => (editor = e)} save={save} />);
  const surface = view.container.querySelector(".scratchpad-editor") as HTMLElement;
  return {
    surface,
    editor: () => editor,
    stored: () => stored,
    /** The stored note loaded again, as a change from elsewhere or a restart loads it. */
    reload() {
      key += 1;
      view.rerender(<Editor note={noteOf(stored)} editorKey={key} onEditor={(e) => (editor = e)} save={save} />);
    },
    unmount: view.unmount,
  };
}

function caretIn(node: Node, offset: number) {
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
}

function selectContents(node: Node) {
  const range = document.createRange();
  range.selectNodeContents(node);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
}

const pick = <T,>(list: T[], n: number): T | undefined => (list.length ? list[n % list.length] : undefined);
const textsIn = (root: Node) => {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const out: Text[] = [];
  for (let t = walker.nextNode(); t; t = walker.nextNode()) out.push(t as Text);
  return out;
};
const elementsIn = (root: Element, selector = "*") => Array.from(root.querySelectorAll(selector));

type Step = [kind: number, a: number, b: number];

/** One edit: what the engine's typing and commands do to the nodes, or one of the editor's own commands. */
function edit(surface: HTMLElement, editor: ScratchpadEditor, [kind, a, b]: Step): string {
  const el = (selector = "*") => pick(elementsIn(surface, selector), a);
  switch (kind) {
    case 0: {
      // typing into a text (or an empty element)
      const text = pick(textsIn(surface), a);
      if (text) text.insertData(b % (text.length + 1), ["kopi", " susu", "&<", "\u00a0x"][b % 4]);
      else surface.append("kopi");
      return "type";
    }
    case 1: {
      // bold over a run of top-level nodes (select all, Bold)
      const nodes = Array.from(surface.childNodes);
      if (!nodes.length) return "bold over nothing";
      const from = a % nodes.length;
      const to = Math.min(nodes.length, from + 1 + (b % 3));
      const bold = document.createElement("b");
      nodes[from].before(bold);
      bold.append(...nodes.slice(from, to));
      return "wrap in bold";
    }
    case 2: {
      // bold, italic or a span taken off again
      const inline = el("b, i, u, span:not(.scratchpad-check-text)");
      inline?.replaceWith(...Array.from(inline.childNodes));
      return "unwrap";
    }
    case 3: {
      // Backspace and Delete: a node goes
      const node = pick([...elementsIn(surface), ...textsIn(surface)], a);
      (node as ChildNode | undefined)?.remove();
      return "delete";
    }
    case 4: {
      // the engine's leftovers: inline styles, a font element, a data attribute
      const target = el();
      if (target && b % 3 === 0) target.setAttribute("style", "font-size: 14px");
      else if (target && b % 3 === 1) target.setAttribute("data-x", "1");
      else if (target) {
        const font = document.createElement("font");
        font.setAttribute("color", "red");
        target.prepend(font);
        font.append("f");
      }
      return "style";
    }
    case 5: {
      // the bullet command on a nested item: an item directly inside the one before it
      const item = el("li");
      const previous = item?.previousElementSibling;
      if (item && previous?.tagName === "LI") previous.append(item);
      else {
        const list = document.createElement("ul");
        list.innerHTML = "<li>one</li><li>two</li>";
        surface.append(list);
      }
      return "item into item";
    }
    case 6: {
      // a line broken, or a line joined to the one before
      const line = pick(Array.from(surface.children), a);
      if (!line) return "no line";
      if (b % 2) line.after(Object.assign(document.createElement("div"), { innerHTML: "<br>" }));
      else if (line.previousElementSibling) line.previousElementSibling.append(...Array.from(line.childNodes)), line.remove();
      return "break or join";
    }
    case 7: {
      // a link inserted with the caret inside a link (or anywhere)
      const link = el("a");
      const text = pick(textsIn(link ?? surface), b);
      if (text) caretIn(text, b % (text.length + 1));
      act(() => void editor.format("link"));
      act(() => void editor.handleInsertLink(`link ${b}`, `https://example.invalid/${b}`));
      return "insert link";
    }
    case 8: {
      const text = pick(textsIn(surface), a);
      if (text) caretIn(text, b % (text.length + 1));
      const command = (["todo", "quote", "code"] as const)[b % 3];
      act(() => void editor.format(command));
      return command;
    }
    case 9: {
      const text = pick(textsIn(surface), a);
      if (text) caretIn(text, 0);
      act(() => void editor.format("table"));
      act(() => void editor.handleInsertCustomTable(2 + (b % 2), 2, b % 2 === 0));
      return "table";
    }
    case 10: {
      const data = new Map([["text/html", ["<b>pa<i>st</i>ed</b>", '<a href="https://example.invalid">x<a href="https://example.invalid/2">y</a></a>', "<li>loose</li>", "<p>para<div>in</div></p>"][b % 4]]]);
      const text = pick(textsIn(surface), a);
      if (text) caretIn(text, b % (text.length + 1));
      act(() => void editor.onEditorPaste({ preventDefault() {}, clipboardData: { getData: (type: string) => data.get(type) ?? "" } } as never));
      return "paste";
    }
    case 11: {
      // a checklist box deleted, or its text's span taken off
      const item = el(".scratchpad-check-item");
      if (b % 2) item?.querySelector("input")?.remove();
      else item?.querySelector("span")?.replaceWith(...Array.from(item.querySelector("span")!.childNodes));
      return "checklist part deleted";
    }
    case 12:
      act(() => void editor.handleUndo());
      return "undo";
    case 13:
      act(() => void editor.handleRedo());
      return "redo";
    default: {
      selectContents(surface);
      const text = textsIn(surface)[0];
      if (text) caretIn(text, 0);
      return "caret moved";
    }
  }
}

const steps = fc.array(fc.tuple(fc.integer({ min: 0, max: 14 }), fc.nat(1000), fc.nat(1000)), { minLength: 1, maxLength: 24 });
const starts = ["", "<div><br></div>", "<div>kopi <b>susu</b></div><ul><li>a</li><li>b</li></ul>", '<div class="scratchpad-check-item"><input type="checkbox" class="scratchpad-checkbox"><span class="scratchpad-check-text">buy</span></div><div><a href="https://example.invalid" class="scratchpad-link">site</a> after</div>'];
// A change that runs synchronously in a test is taken at the next read; the engine's arrive as
// records in between too.
const settle = () => new Promise<void>((done) => queueMicrotask(done));

describe("the note the editor stores", () => {
  it("is the surface's HTML after every edit, and a reload shows it again", async () => {
    await fc.assert(
      fc.asyncProperty(fc.constantFrom(...starts), steps, fc.boolean(), async (start, sequence, deliver) => {
        const view = openEditor(start);
        try {
          const log: string[] = [];
          for (const step of sequence) {
            const name = edit(view.surface, view.editor(), step);
            log.push(name);
            if (deliver) await settle();
            if (!["undo", "redo", "insert link", "table", "paste", "todo", "quote", "code"].includes(name)) act(() => view.editor().onEditorInput());
            // An emptied surface is stored as one empty line, which is what it shows.
            expect({ log, stored: view.stored() }).toEqual({ log, stored: view.surface.innerHTML || "<div><br></div>" });
          }
          const stored = view.stored();
          view.reload();
          expect({ log, reloaded: view.surface.innerHTML }).toEqual({ log, reloaded: stored });
        } finally {
          view.unmount();
        }
      }),
      { seed: 3201, numRuns: 60, endOnFailure: true, includeErrorInReport: true },
    );
  });

  it("the kopi susu sequence: text edited inside bold and unwrapped again is stored as shown", () => {
    const view = openEditor("");
    const surface = view.surface;
    surface.replaceChildren("kopi");
    act(() => view.editor().onEditorInput());
    const bold = document.createElement("b");
    surface.firstChild!.before(bold);
    bold.append(surface.childNodes[1]);
    act(() => view.editor().onEditorInput());
    (bold.querySelector("div")!.firstChild as Text).appendData(" susu");
    act(() => view.editor().onEditorInput());
    bold.replaceWith(...Array.from(bold.childNodes));
    act(() => view.editor().onEditorInput());
    // Text standing alone is stored in a line: bare, a load would take it for markdown.
    expect([view.stored(), view.surface.innerHTML]).toEqual(["<div>kopi susu</div>", "<div>kopi susu</div>"]);
    view.reload();
    expect(view.surface.innerHTML).toBe("<div>kopi susu</div>");
    view.unmount();
  });
});

describe("a line mended to what a load gives back", () => {
  // The parser would not build a link in a link or an item in an item: "x-a" and "x-li" are
  // parsed as they stand and then become them.
  const mended = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    for (const odd of Array.from(holder.querySelectorAll("x-a, x-li")).reverse()) {
      const real = document.createElement(odd.localName.slice(2));
      for (const { name, value } of Array.from(odd.attributes)) real.setAttribute(name, value);
      real.append(...Array.from(odd.childNodes));
      odd.replaceWith(real);
    }
    mendLine(holder.firstChild!);
    return holder.innerHTML;
  };
  it.each([
    ["a link inside a link is split around it, both addresses kept", '<div><a href="https://a.invalid">ab<b>c<x-a href="https://b.invalid">new</x-a>d</b>e</a></div>', '<div><a href="https://a.invalid">ab<b>c</b></a><a href="https://b.invalid">new</a><a href="https://a.invalid"><b>d</b>e</a></div>'],
    ["a link at the end of a link leaves no empty one", '<div><a href="https://a.invalid">ab<x-a href="https://b.invalid">new</x-a></a></div>', '<div><a href="https://a.invalid">ab</a><a href="https://b.invalid">new</a></div>'],
    ["items inside an item become a list of the kind around them", "<ol><li>a<x-li>b</x-li><x-li>c</x-li></li></ol>", "<ol><li>a<ol><li>b</li><li>c</li></ol></li></ol>"],
    ["styles, data and unknown attributes go, classes stay", '<div style="x" data-type="checklist" class="k"><span style="font-size: 9px" id="i">t</span></div>', '<div class="k"><span>t</span></div>'],
    ["inline elements outside the vocabulary keep their text", '<div><font color="red">r</font><sup>2</sup></div>', "<div>r2</div>"],
    ["comments go", "<div>a<!-- c -->b</div>", "<div>ab</div>"],
  ])("%s", (_name, html, expected) => {
    expect(mended(html)).toBe(expected);
    // What a mended line holds is what a load gives back.
    const holder = document.createElement("div");
    holder.innerHTML = sanitizeNoteHtml(expected);
    expect(holder.innerHTML).toBe(expected);
  });

  it("replaces a line that only a load could mend, with the caret kept at its place in the text", () => {
    const surface = document.createElement("div");
    document.body.replaceChildren(surface);
    surface.innerHTML = "<div>x</div>";
    const html = new SurfaceHtml(surface, true);
    html.read();
    // A paragraph cannot hold a line: the parser ends it there.
    surface.innerHTML = "<p>ab<div>cd</div></p>";
    caretIn(surface.querySelector("div")!.firstChild!, 1);
    expect(html.read()).toBe(surface.innerHTML);
    expect(surface.innerHTML).toBe("<p>ab</p><div>cd</div><p></p>");
    const sel = getSelection()!;
    expect([sel.anchorNode?.textContent, sel.anchorOffset]).toEqual(["cd", 1]);
    html.disconnect();
  });
});
