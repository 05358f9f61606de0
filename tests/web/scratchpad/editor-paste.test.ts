import { describe, expect, it } from "vitest";
import { insertTextAt } from "../../../web/scratchpad/use-scratchpad-editor";

/** A surface holding `html`, with the caret where "|" stands (the mark itself removed). */
function surfaceWithCaret(html: string): HTMLElement {
  const surface = document.createElement("div");
  surface.contentEditable = "true";
  surface.innerHTML = html;
  document.body.replaceChildren(surface);
  const walker = document.createTreeWalker(surface, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const at = node.data.indexOf("|");
    if (at === -1) continue;
    node.data = node.data.replace("|", "");
    const range = document.createRange();
    range.setStart(node, at);
    range.collapse(true);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    return surface;
  }
  throw new Error(`no caret in ${html}`);
}

describe("plain text pasted at the caret", () => {
  it.each([
    ["splits the line at the caret", "<div>ab|cd</div>", "1\n2", "<div>ab1</div><div>2cd</div>"],
    ["fills an empty line, blank lines kept", "<div>|<br></div>", "1\n\n3", "<div>1</div><div><br></div><div>3</div>"],
    ["a final line break opens an empty line", "<div>a|</div><div>z</div>", "1\n", "<div>a1</div><div><br></div><div>z</div>"],
    ["carriage returns are line breaks too", "<div>|<br></div>", "1\r\n2\r3", "<div>1</div><div>2</div><div>3</div>"],
    ["further list items", '<ul><li>a|</li><li>z</li></ul>', "1\n2", "<ul><li>a1</li><li>2</li><li>z</li></ul>"],
    ["further quote lines", '<blockquote class="scratchpad-quote"><div>q|</div></blockquote>', "1\n2", '<blockquote class="scratchpad-quote"><div>q1</div><div>2</div></blockquote>'],
    ["the rest of a bold run follows the last line", "<div><b>bo|ld</b> x</div>", "1\n2", "<div><b>bo</b>1</div><div>2<b>ld</b> x</div>"],
    ["lines after a heading are text lines", "<h1>T|itle</h1>", "1\n2", "<h1>T1</h1><div>2itle</div>"],
    ["inside a table cell breaks stay in the cell", "<table><tbody><tr><td>a|</td></tr></tbody></table>", "1\n2", "<table><tbody><tr><td>a1<br>2</td></tr></tbody></table>"],
    ["inside a code block breaks stay in the code", '<pre class="scratchpad-code-block"><code>a|</code></pre>', "1\n2", '<pre class="scratchpad-code-block"><code>a12\n</code></pre>'.replace("12\n", "1\n2")],
    ["in a checklist item's text", '<div class="scratchpad-check-item"><input type="checkbox"><span class="scratchpad-check-text">t|</span></div>', "1\n2", '<div class="scratchpad-check-item"><input type="checkbox"><span class="scratchpad-check-text">t1<br>2</span></div>'],
    ["blanks that would collapse are kept", "<div>|<br></div>", "  two  spaces \nx", "<div>&nbsp; two&nbsp; spaces&nbsp;</div><div>x</div>"],
    ["blanks in a code block stay as they are", '<pre class="scratchpad-code-block"><code>|</code></pre>', "  a\n  b", '<pre class="scratchpad-code-block"><code>  a\n  b</code></pre>'],
    ["markup in the text stays text", "<div>|<br></div>", "<b>x</b> & y", "<div>&lt;b&gt;x&lt;/b&gt; &amp; y<br></div>"],
  ])("%s", (_name, html, text, expected) => {
    const surface = surfaceWithCaret(html);
    insertTextAt(surface, text);
    expect(surface.innerHTML).toBe(expected);
  });

  it("leaves the caret after the pasted text, and replaces a selection", () => {
    const surface = surfaceWithCaret("<div>ab|cd</div>");
    insertTextAt(surface, "1\n2");
    insertTextAt(surface, "3");
    expect(surface.innerHTML).toBe("<div>ab1</div><div>23cd</div>");
    const range = document.createRange();
    range.setStart(surface.lastChild!.firstChild!, 0);
    range.setEnd(surface.lastChild!.lastChild!, 2);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    insertTextAt(surface, "x");
    expect(surface.innerHTML).toBe("<div>ab1</div><div>x</div>");
  });

  it("fills an empty line with the caret after its break", () => {
    const surface = surfaceWithCaret("<div>a|</div><div><br></div>");
    const range = document.createRange();
    range.setStart(surface.lastChild!, 1);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    insertTextAt(surface, "1\n2");
    expect(surface.innerHTML).toBe("<div>a</div><div>1</div><div>2</div>");
  });

  it("a long text becomes one line element per line", () => {
    const surface = surfaceWithCaret("<div>|<br></div>");
    const lines = Array.from({ length: 20_000 }, (_, n) => (n % 5 === 4 ? "" : `line ${n}`));
    insertTextAt(surface, lines.join("\n"));
    expect(surface.children).toHaveLength(lines.length);
    expect(surface.children[19_998].textContent).toBe("line 19998");
    expect(surface.children[4].innerHTML).toBe("<br>");
  });
});
