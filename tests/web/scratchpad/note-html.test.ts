import DOMPurify from "dompurify";
import { describe, expect, it, vi } from "vitest";
import { escapeHtml, htmlToMarkdown, htmlToText, inlineMarkdownToHtml, isHtml, markdownToHtml, maxNoteDepth, mayNestDeeper, NoteSanitizer, sanitizeNoteHtml, tableHtml } from "../../../web/scratchpad/note-html";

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

  it.each([
    ["indented by the editor", "<ul><li>one</li><ul><li>one.a</li><ul><li>one.a.i</li></ul></ul><li>two</li></ul>", "- one\n  - one.a\n    - one.a.i\n- two"],
    ["pasted from a mail", "<ul><li>a<ul><li>a1</li><li>a2</li></ul></li><li>b</li></ul>", "- a\n  - a1\n  - a2\n- b"],
    ["numbers count per list", "<ol><li>x<ol><li>x1</li><li>x2</li></ol></li><li>y</li></ol>", "1. x\n  1. x1\n  2. x2\n2. y"],
    ["a numbered list in a bullet", "<ul><li>a<ol><li>first</li></ol></li></ul>", "- a\n  1. first"],
    ["text beside the nested list", "<ul><li>before<ul><li>in</li></ul>after</li></ul>", "- beforeafter\n  - in"],
    ["an item's further lines stay under it", "<ul><li>one<br>more</li><li>two</li></ul>", "- one\n  more\n- two"],
  ])("nested lists, %s: every text once, at its depth", (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });

  it("a plain note survives the round trip through HTML, apart from the empty line after a checklist", () => {
    const markdown = "# Plan\n\n- [x] buy milk\n- [ ] call Ann\n\n> think\n\n1. one\n2. two";
    expect(htmlToMarkdown(markdownToHtml(markdown))).toBe(markdown.replace("Ann\n\n", "Ann\n"));
  });
});

describe("round trip between markdown and note HTML", () => {
  // Every construct of the note markup, written as the conversion to markdown writes it.
  const constructs: [string, string][] = [
    ["text line", "plain text line"],
    ["headings", "# One\n\n## Two\n\n### Three"],
    ["checklist", "- [x] done\n- [ ] open"],
    ["quote", "> first\n> second"],
    ["bullet list", "- a\n- b"],
    ["numbered list", "1. x\n2. y"],
    ["code block", "```\nlet a = 1 < 2;\n  indented\n```"],
    ["table", tableMarkdown],
    ["inline formats", "**bold** *italic* _under_ `code` [link](https://a.invalid/x)"],
    ["nested bullets", "- one\n  - one.a\n    - one.a.i\n  - one.b\n- two"],
    ["nested numbers", "1. x\n  1. x1\n  2. x2\n2. y"],
    ["mixed nesting", "- a\n  1. first\n  2. second\n- b\n  - b1"],
    ["a bullet list, then a numbered one", "- a\n\n1. b"],
  ];

  it.each(constructs)("%s", (_name, markdown) => {
    expect(htmlToMarkdown(sanitizeNoteHtml(markdownToHtml(markdown)))).toBe(markdown);
  });

  it.each([
    ["made by indenting", "<ul><li>one</li><ul><li>one.a</li></ul><li>two</li></ul>"],
    ["pasted", "<ul><li>one<ul><li>one.a</li></ul></li><li>two</li></ul>"],
  ])("a nested list %s comes back nested, every item once", (_name, html) => {
    const back = new DOMParser().parseFromString(markdownToHtml(htmlToMarkdown(html)), "text/html").body;
    const item = (text: string) => Array.from(back.querySelectorAll("li")).filter((li) => li.firstChild?.textContent === text);
    expect(Array.from(back.querySelectorAll("li"), (li) => li.firstChild?.textContent)).toEqual(["one", "one.a", "two"]);
    expect(item("one.a")[0].parentElement?.parentElement).toBe(item("one")[0]);
    expect(item("two")[0].parentElement?.parentElement).toBe(back);
  });

  it("indentation shallower than an open level goes back out to the list of its depth", () => {
    const html = markdownToHtml("- a\n    - deep\n  - middle\n- b");
    expect(html).toBe(
      '<ul class="scratchpad-bullet-list"><li>a<ul class="scratchpad-bullet-list"><li>deep</li></ul><ul class="scratchpad-bullet-list"><li>middle</li></ul></li><li>b</li></ul>',
    );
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

describe("sanitising a note again after each change", () => {
  // Notes as the editor, the converter, a paste or the backend can leave them.
  const notes: [string, string][] = [
    ["editor lines", '<div>one <b>bold</b> &amp; <i>it</i></div><div><br></div><div>two&nbsp;<a href="https://x.invalid/?a=1&amp;b=>2" target="_blank">l</a></div>'],
    ["converter blocks", markdownToHtml("# T\n- [x] done\n- a\n- b\n1. n\n> q\n```\n<code>\n```\n" + tableMarkdown)],
    ["text between elements", 'lead &eacute; > text <b>b</b> mid &eacute; &gt; \u00a0 <span class="k">s</span>\n tail'],
    ["white space before and between lines", "\n\t <div>a</div>\n<div>b</div>\f x<div>c</div>"],
    ["removed and misnested markup", '<div><font color="red">f</font><p>p<div>in p</div></p><ul><li>a<li>b</li></li></ul><del>d</del></div><div><img src="x.png" onerror="alert(1)"/></div>'],
    ["upper-case and odd attributes", "<DIV CLASS=k>up</DIV><a href='https://x.invalid/' title=\"it's\">q</a><br/><input type=checkbox checked>"],
    ["markup that cannot be cut", '<div>a</div><!-- c --><script>alert(1)</script><div>1 < 2</div><style>div{}</style><div>z</div>'],
    ["a table with text in it", "<table>loose<tr><td>c</td></tr></table><div>after</div>"],
    ["a table after a line, with text and a line in it", "<div>before</div><table>loose<tr><td>c</td></tr><div>moved</div></table><div>after</div>"],
    ["character references beside blocks", "a &not<div>x</div>in; end"],
  ];
  // Each change is made to the version before it.
  const changes: [string, (html: string) => string][] = [
    ["text typed at the start", (h) => "Q" + h],
    ["text between elements edited", (h) => h.replace(" mid ", " mid x ").replace("\f x", "\f y")],
    ["a reference completed before a block", (h) => h.replace("&not<", "&notin;<")],
    ["a reference begun after a block", (h) => h.replace("</div>in;", "</div>&notin;")],
    ["a letter typed in the middle", (h) => h.slice(0, Math.floor(h.length / 2)) + "x" + h.slice(Math.floor(h.length / 2))],
    ["a line added at the end", (h) => h + "<div>new line</div>"],
    ["a line added at the start", (h) => "<div>first</div>" + h],
    ["the first block edited", (h) => h.replace(/^(<[^>]*>)?/, "$1Q")],
    ["a script pasted in the middle", (h) => h.replace("</div>", '</div><div><script>alert(1)</script>s<b onclick="x()">b</b></div>')],
    ["a block removed", (h) => h.replace(/<div>[^<]*<\/div>/, "")],
    ["text only", () => "plain & <not a tag"],
    ["everything cleared", () => ""],
    ["a note again", (h) => "<div>back</div><div>again</div>" + h],
  ];

  it.each(notes)("%s: every version comes out as sanitising it whole does", (_, note) => {
    const sanitizer = new NoteSanitizer();
    let html = note;
    expect(sanitizer.sanitize(html)).toBe(sanitizeNoteHtml(html));
    for (const [change, edit] of changes) {
      html = edit(html);
      expect([change, sanitizer.sanitize(html)]).toEqual([change, sanitizeNoteHtml(html)]);
    }
  });

  // Random edits from a seeded generator, each compared with sanitising the whole note. Most
  // are what a user does (typing and deleting in text, pasting markup between elements) and
  // leave markup that is cut into pieces; some paste hostile or broken markup anywhere, even
  // inside a tag, or cut across tags, after which the note is sanitised whole until they go.
  const pieces = [
    "<div>line</div>", "<div><br></div>", "<b>bold</b>", "<i>it</i> ", "&amp;", "&nbsp;", "&not", "&eacute;", ">", "\n", " ", "'", '"',
    '<a href="https://x.invalid/?a=1&amp;b=2" target="_blank">l</a>', '<a href="javascript:alert(1)">j</a>', '<span class="k" data-x="1" style="color:red">s</span>',
    "<font color=red>f</font>", "<table><tbody><tr><td>c</td></tr></tbody></table>", "<ul><li>a<ul><li>b</li></ul></li></ul>",
    "<p>p<div>in p</div></p>", '<blockquote class="scratchpad-quote"><div>q</div></blockquote>', "<pre><code>x</code></pre>", "<DIV CLASS=k>up</DIV>", "<br/>",
    '<div class="scratchpad-check-item"><input type="checkbox" checked><span class="scratchpad-check-text">t</span></div>',
  ];
  const hostile = ["<", "<table>loose<tr><td>t</td></tr></table>", "<script>alert(1)</script>", "<style>p{}</style>", "<!-- c -->", '<img src=x onerror="alert(1)">', "</div>", "<div>", "<svg><p>x</p></svg>", "<textarea><b>t</b></textarea>"];
  const seededRandom = (seed: number) => () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };

  it.each(Array.from({ length: 16 }, (_, n) => n + 1))("random edits, seed %i: every version comes out as sanitising it whole does", (seed) => {
    const random = seededRandom(seed);
    const below = (n: number) => Math.floor(random() * n);
    const pick = <T,>(list: T[]) => list[below(list.length)];
    /** Where a user types (before the end tag of a text holder) or pastes (before a line), or the note's end. */
    const spot = (html: string, tag: boolean) => {
      const spots = [html.length];
      for (const match of html.matchAll(tag ? /<div/g : /<\/(?:div|b|i|td|li|span|a)>/g)) spots.push(match.index);
      return pick(spots);
    };
    let html = Array.from({ length: 30 }, () => `<div>${pick(["a line of text", "more <b>bold</b> words", "x &amp; y", "<br>"])}</div>`).join("");
    const sanitizer = new NoteSanitizer();
    const history: string[] = [];
    const check = (version: string) => {
      const incremental = sanitizer.sanitize(version);
      const whole = sanitizeNoteHtml(version);
      if (incremental !== whole) throw new Error(`seed ${seed} after ${history.slice(-3).join("; ")}:\n${version}\nincremental: ${incremental}\nwhole:       ${whole}`);
    };
    check(html);
    for (let step = 0; step < 100; step += 1) {
      const kind = random();
      const previous = html;
      if (kind < 0.5) {
        const at = spot(html, false);
        const typed = pick(["e", " ", "ü", "&", ";"]);
        html = html.slice(0, at) + typed + html.slice(at);
        history.push(`type ${JSON.stringify(typed)} at ${at}`);
      } else if (kind < 0.7) {
        const at = spot(html, false);
        const end = Math.min(at + 1 + below(3), html.length);
        const cut = html.slice(at, end).includes("<") ? at : end;
        html = html.slice(0, at) + html.slice(cut);
        history.push(`delete ${at}..${cut}`);
      } else if (kind < 0.95) {
        const at = spot(html, true);
        const fragment = pick(pieces);
        html = html.slice(0, at) + fragment + html.slice(at);
        history.push(`paste ${JSON.stringify(fragment)} at ${at}`);
      } else if (kind < 0.98) {
        const at = below(html.length + 1);
        const fragment = pick(hostile);
        html = html.slice(0, at) + fragment + html.slice(at);
        history.push(`paste ${JSON.stringify(fragment)} at ${at}`);
      } else {
        const at = below(html.length + 1);
        const end = Math.min(html.length, at + below(80));
        html = html.slice(0, at) + html.slice(end);
        history.push(`cut ${at}..${end}`);
      }
      check(html);
      // Broken or hostile markup is mostly undone right after, back to markup cut into pieces.
      if (kind >= 0.95 && random() < 0.8) {
        html = previous;
        history.push("undo");
        check(html);
      }
    }
  });

  // Lines of plain text are known clean without the sanitiser; every form it would write out
  // otherwise (a raw ">", a non-breaking space, a carriage return, other entities) still passes it.
  it.each([
    "<div>a &amp; b &lt;c&gt; d&nbsp;e \"q\" 'p'</div>",
    "<div><br></div>",
    "<div></div>",
    "<div>a > b</div>",
    "<div>\u00a0x</div>",
    "<div>a\rb</div>",
    "<div>&#39;x&quot;</div>",
    "<div>&amp</div>",
    "<div>x\u0000y</div>",
    "<DIV>up</DIV>",
    "<div><br>x</div>",
  ])("a note of %j, cut or whole, comes out as sanitising it whole does", (line) => {
    const note = `<div>first</div>${line}${line}<b>b</b>`;
    const sanitizer = new NoteSanitizer();
    expect(sanitizer.sanitize(note)).toBe(sanitizeNoteHtml(note));
    const edited = `<div>first!</div>${line}${line}<b>b</b>`;
    expect(sanitizer.sanitize(edited)).toBe(sanitizeNoteHtml(edited));
  });

  it("a pasted text's plain lines do not pass the sanitiser", () => {
    const lines = Array.from({ length: 3000 }, (_, i) => (i % 6 === 5 ? "<div><br></div>" : `<div>line ${i} &amp; more&nbsp;text</div>`));
    const spy = vi.spyOn(DOMPurify, "sanitize");
    try {
      const sanitizer = new NoteSanitizer();
      sanitizer.sanitize(`<div>before <b>b</b></div>${lines.join("")}`);
      expect(spy.mock.calls.map(([dirty]) => String(dirty).length)).toEqual([expect.any(Number)]);
      expect(String(spy.mock.calls[0][0]).length).toBeLessThan(100);
    } finally {
      spy.mockRestore();
    }
  });

  it("a long note passes the sanitiser again only where it changed", () => {
    const lines = Array.from({ length: 2000 }, (_, i) => `<div>line ${i} <b onclick="x()">bold</b> <font color="red">f</font></div>`);
    const sanitizer = new NoteSanitizer();
    sanitizer.sanitize(lines.join(""));
    const typed = [...lines];
    typed[1000] = '<div>line 1000 typed<b onclick="x()">bold</b></div>';
    const sanitized: string[] = [];
    const purify = DOMPurify.sanitize.bind(DOMPurify);
    const spy = vi.spyOn(DOMPurify, "sanitize").mockImplementation((dirty, config) => {
      sanitized.push(String(dirty));
      return purify(dirty as string, config);
    });
    try {
      expect(sanitizer.sanitize(typed.join(""))).toBe(sanitizeNoteHtml(typed.join("")));
    } finally {
      spy.mockRestore();
    }
    // One pass over the changed line, then the whole note once for the comparison above.
    expect(sanitized[0].length).toBeLessThan(200);
    expect(sanitized[0]).toContain("line 1000 typed");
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

describe("markup nested deeper than a note may", () => {
  const depthOf = (html: string) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    let deepest = 0;
    const walk: [Element, number][] = [[holder, 0]];
    while (walk.length) {
      const [el, depth] = walk.pop()!;
      // A break or a checkbox holds nothing: it may stand in the deepest element.
      if (el.localName !== "br" && el.localName !== "input") deepest = Math.max(deepest, depth);
      for (const child of Array.from(el.children)) walk.push([child, depth + 1]);
    }
    return deepest;
  };
  const nested = (open: string, close: string, depth: number, text = "deep") => open.repeat(depth) + text + close.repeat(depth);
  it.each([
    ["tables", nested("<table><tr><td>", "</td></tr></table>", 2_000), ["deep"]],
    ["lines", `<div>top</div>${nested("<div>", "</div>", 100_000, "a<div>b</div>c")}`, ["top", "a", "b", "c"]],
    ["lists", nested("<ul><li>", "</li></ul>", 50_000, "<b>item</b>"), ["item"]],
    ["items left open", `${"<ul><li>".repeat(300)}open`, ["open"]],
    ["quotes with checkboxes", nested('<blockquote class="scratchpad-quote">', "</blockquote>", 250, '<input type="checkbox" checked><span>done</span>'), ["done"]],
  ])("%s are flattened below the bound, every text kept", (_name, html, texts) => {
    const clean = sanitizeNoteHtml(html);
    expect(depthOf(clean)).toBeLessThanOrEqual(maxNoteDepth);
    const holder = document.createElement("div");
    holder.innerHTML = clean;
    for (const text of texts) expect(holder.textContent).toContain(text);
    // Lines that end together end with one break, not one each.
    expect(clean).not.toContain("<br><br>");
    // Markdown (titles, previews, copies) comes out of the same note once per text.
    const markdown = htmlToMarkdown(html);
    for (const text of texts) expect(markdown.split(text).length - 1).toBe(1);
  });

  it("lines flattened keep their breaks, and a checkbox deep down stays", () => {
    const clean = sanitizeNoteHtml(nested("<div>", "</div>", 120, '<div>one</div><div>two</div><input type="checkbox" checked>'));
    expect(clean).toContain("one<br>two<br>");
    expect(clean).toMatch(/<input type="checkbox" checked="">/);
  });

  it("markup within the bound is left as it is", () => {
    const html = nested("<div>", "</div>", maxNoteDepth, "x");
    expect(sanitizeNoteHtml(html)).toBe(html);
    // Items left open count as nesting to the quick test only; the parser nests them side by side.
    const open = `<ul>${"<li>item".repeat(300)}</ul>`;
    expect(mayNestDeeper(open)).toBe(true);
    expect(sanitizeNoteHtml(open)).toBe(`<ul>${"<li>item</li>".repeat(300)}</ul>`);
  });

  it("a table in a cell comes out of markdown once, not again as rows of the table around it", () => {
    const markdown = htmlToMarkdown("<table><tbody><tr><td>out<table><tbody><tr><td>in</td></tr></tbody></table></td></tr></tbody></table>");
    expect(markdown.split("in").length - 1).toBe(1);
    expect(markdown).toMatch(/^\| out/);
  });
});
