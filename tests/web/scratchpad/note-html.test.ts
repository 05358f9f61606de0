import { describe, expect, it } from "vitest";
import { escapeHtml, htmlToMarkdown, htmlToText, inlineMarkdownToHtml, isHtml, markdownToHtml, sanitizeNoteHtml, tableHtml } from "../../../web/scratchpad/note-html";

const tableMarkdown = "| a | b |\n| --- | --- |\n| 1 | 2 |";
const tableMarkup = '<table class="scratchpad-table"><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table><div><br></div>';

describe("markdown to note HTML", () => {
  it.each([
    ["blank text", "  \n ", "<div><br></div>"],
    ["table with header", tableMarkdown, tableMarkup],
    ["single pipe line stays text", "| a |\nnext", "<div>| a |</div><div>next</div>"],
    ["headings up to three", "# One\n### Three\n#### Four", "<h1>One</h1><h3>Three</h3><div>#### Four</div>"],
    ["ticked checklist without space after the bracket", "- [x]done", '<div class="scratchpad-check-item"><input type="checkbox" class="scratchpad-checkbox" checked><span class="scratchpad-check-text line-through text-neutral-400">done</span></div>'],
    ["lone dash is a text line", "-", "<div>-</div>"],
    ["quote lines group", "> a\n>\n> b", '<blockquote class="scratchpad-quote"><div>a</div><div><br></div><div>b</div></blockquote>'],
    ["bullets stop at a checklist", "- a\n- b\n- [ ] c", '<ul class="scratchpad-bullet-list"><li>a</li><li>b</li></ul><div class="scratchpad-check-item"><input type="checkbox" class="scratchpad-checkbox"><span class="scratchpad-check-text"><br></span></div>'.replace("<br>", "c")],
    ["numbers restart from one", "3. x\n7. y", '<ol class="scratchpad-ordered-list"><li>x</li><li>y</li></ol>'],
    ["code block escapes and keeps spacing", "```js\n  if (a < b && c)\n```\nafter", '<pre class="scratchpad-code-block"><code>  if (a &lt; b &amp;&amp; c)</code></pre><div>after</div>'],
    ["text that is already HTML", "a <i word> b", "a <i word> b"],
    ["pipe run without separator keeps its first row", "| a |\n| 1 |", '<table class="scratchpad-table"><tbody><tr><td>a</td></tr><tr><td>1</td></tr></tbody></table><div><br></div>'],
  ])("%s", (_name, markdown, html) => {
    expect(markdownToHtml(markdown)).toBe(html);
  });

  it.each([
    ["underscores underline", "a _word_ b", "a <u>word</u> b"],
    ["bold before italic", "**b** and *i*", "<strong>b</strong> and <em>i</em>"],
    ["markup is escaped", `<script>"x"</script>`, "&lt;script&gt;&quot;x&quot;&lt;/script&gt;"],
    ["non-breaking spaces trimmed", "&nbsp; x &amp;nbsp;", "x"],
    ["link with underscores gets an underline in its address", "[t](https://a.b/x_y_z)", '<a href="https://a.b/x<u>y</u>z" target="_blank" rel="noopener noreferrer" class="scratchpad-link">t</a>'],
    ["struck text", "~~old~~", "<del>old</del>"],
  ])("inline: %s", (_name, line, html) => {
    expect(inlineMarkdownToHtml(line)).toBe(html);
  });
});

describe("note HTML to markdown", () => {
  it.each([
    ["the table comes back as written", tableMarkup, tableMarkdown],
    ["empty lines vanish", "<div><br></div>", ""],
    ["checked attribute ticks the item", '<div class="scratchpad-check-item"><input type="checkbox" checked><span class="scratchpad-check-text"> milk </span></div>', "- [x] milk"],
    ["inline formats", "<div><b>b</b> <em>i</em> <u>u</u> <strike>s</strike> <code>c</code></div>", "**b** *i* _u_ ~~s~~ `c`"],
    ["lists count from one", "<ol><li>x</li><li>y</li></ol><ul><li>z</li></ul>", "1. x\n2. y\n\n- z"],
    ["quote of lines", '<blockquote><div>a</div><div><br></div><div>b</div></blockquote>', "> a\n> b"],
    ["quote without lines", "<blockquote>a<br>b</blockquote>", "> a\n> b"],
    ["link without text shows its address", '<a href="https://x.y"></a>', "[https://x.y](https://x.y)"],
    ["code block", '<pre class="scratchpad-code-block"><code>let a;\nlet b;</code></pre>', "```\nlet a;\nlet b;\n```"],
    ["headerless table gets a separator after its first row", "<table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>", "| a |\n| --- |\n| b |"],
    ["plain text is only trimmed", "  just *text*  ", "just *text*"],
  ])("%s", (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });

  it("converts nested quotes once: each text appears once, at its depth", () => {
    // A mail thread: each reply quotes the one before it, inside a line of its own.
    const thread = (depth: number): string => {
      let html = `<div>message ${depth}</div>`;
      for (let level = depth - 1; level >= 0; level -= 1) html = `<div>message ${level}</div><div><blockquote class="scratchpad-quote">${html}</blockquote></div>`;
      return html;
    };
    for (const depth of [2, 18]) {
      const markdown = htmlToMarkdown(thread(depth));
      const lines = markdown.split("\n");
      expect(lines).toHaveLength(depth + 1);
      for (let level = 0; level <= depth; level += 1) {
        expect(markdown.match(new RegExp(`message ${level}\\b`, "g")), `message ${level} of ${depth}`).toHaveLength(1);
        expect(lines[level]).toBe(`${"> ".repeat(level)}message ${level}`);
      }
    }
    expect(htmlToMarkdown("<blockquote><div>a<blockquote><div>b</div><div>c</div></blockquote></div></blockquote>")).toBe("> a\n> > b\n> > c");
    expect(htmlToMarkdown("<blockquote><div>one<br>two</div></blockquote>")).toBe("> one\n> two");
  });

  it("a plain note survives the round trip through HTML, apart from the empty line after a checklist", () => {
    const markdown = "# Plan\n\n- [x] buy milk\n- [ ] call Ann\n\n> think\n\n1. one\n2. two";
    expect(htmlToMarkdown(markdownToHtml(markdown))).toBe(markdown.replace("Ann\n\n", "Ann\n"));
  });
});

describe("sanitiser", () => {
  it("keeps the note vocabulary and removes everything else", () => {
    const dirty =
      '<div id="x" style="color:red" data-type="checklist" class="scratchpad-check-item"><input type="checkbox" checked data-x="1"><span>t</span></div>' +
      '<img src="x.png" onerror="alert(1)"><del>gone tag</del><script>alert(2)</script><style>p{}</style><!-- c -->' +
      '<a href="javascript:alert(3)" target="_blank">bad</a><a href="mailto:a@b.c">mail</a><table><tbody><tr><td colspan="2">c</td></tr></tbody></table>';
    const clean = sanitizeNoteHtml(dirty.replace('<span>t</span>', '<span aria-label="l" role="note" aria-hidden="true">t</span>'));
    expect(clean).toBe(
      '<div class="scratchpad-check-item"><input type="checkbox" checked=""><span>t</span></div>gone tag' +
        '<a target="_blank">bad</a><a href="mailto:a@b.c">mail</a><table><tbody><tr><td colspan="2">c</td></tr></tbody></table>',
    );
  });
});

describe("small text functions", () => {
  it.each([
    ["", false],
    ["a < b > c", false],
    ["<article>x</article>", true],
    ["x <BR> y", true],
    ["<h6>t</h6>", true],
    ["5 <i and> 6", true],
  ])("isHtml(%j)", (text, expected) => {
    expect(isHtml(text)).toBe(expected);
  });

  it("escapes ampersands first and both quotes", () => {
    expect(escapeHtml(`&lt; <"'>`)).toBe("&amp;lt; &lt;&quot;&#039;&gt;");
    expect(htmlToText("<p>a &amp; <b>b</b></p>")).toBe("a & b");
  });

  it.each([
    [3, 3, true, 1, 2, 3],
    [1, 2, true, 1, 1, 2],
    [0, 50, true, 1, 1, 10],
    [25, 1, false, 0, 20, 1],
  ])("tableHtml(%i, %i, %s)", (rows, cols, header, headRows, bodyRows, cells) => {
    const doc = new DOMParser().parseFromString(tableHtml(rows, cols, header), "text/html");
    expect(doc.querySelectorAll("thead tr").length).toBe(headRows);
    expect(doc.querySelectorAll("tbody tr").length).toBe(bodyRows);
    expect(doc.querySelector("tr")?.children.length).toBe(cells);
    expect(doc.body.lastElementChild?.outerHTML).toBe("<div><br></div>");
  });
});
