import { describe, expect, it } from "vitest";
import { htmlToMarkdown } from "../../../web/scratchpad/note-html";
import { leadingMarkdown, normalizeNote, notePreview, noteTitle, relativeTime, type ScratchpadNote } from "../../../web/scratchpad/use-scratchpad-notes";

const note = (fields: Partial<ScratchpadNote>): ScratchpadNote => ({
  id: "n1",
  title: "",
  content: "<div><br></div>",
  contentFormat: "html",
  pinned: false,
  createdAt: 1,
  updatedAt: 1,
  ...fields,
});

describe("note titles", () => {
  it.each([
    ["heading marks go", "<h1>Plan **big**</h1><div>x</div>", "Plan big"],
    ["a table never gives the title", '<table class="scratchpad-table"><tbody><tr><td>a</td></tr></tbody></table><div>After table</div>', "After table"],
    ["cut to 36 UTF-16 units", "<div>" + "x".repeat(40) + "</div>", "x".repeat(36)],
    ["checklist mark and link text", '<div class="scratchpad-check-item"><input type="checkbox" checked><span class="scratchpad-check-text">see [docs](https://a.b)</span></div>', "see docs"],
    ["plain markdown text", "> quoted _word_", "quoted word"],
    ["no text line gives the fallback", "<div><br></div>", "Fallback"],
  ])("%s", (_name, content, title) => {
    expect(noteTitle(content, "Fallback")).toBe(title);
  });

  // A large note is converted a beginning at a time: wherever the cut falls, the title is the
  // one of the whole note.
  const tail = "<div>later text</div>".repeat(60_000);
  it.each([
    ["a first block longer than the first cut", "<div>" + "word ".repeat(2000) + "</div>", "word ".repeat(8).slice(0, 36)],
    ["a long table first", '<table class="scratchpad-table"><tbody>' + "<tr><td>a</td><td>b</td></tr>".repeat(900) + "</tbody></table><h2>Below</h2>", "Below"],
    ["empty lines past several cuts", "<div><br></div>".repeat(3000) + "<p>Deep <i>title</i></p>", "Deep title"],
    ["a list item cut in its tag", "<ul><li>" + "y".repeat(4090) + "</li><li>second</li></ul>", "y".repeat(36)],
    ["only a table: the lines after it", '<table class="scratchpad-table"><tbody>' + "<tr><td>q</td></tr>".repeat(2000) + "</tbody></table>", "later text"],
  ])("the title of a large note: %s", (_name, head, title) => {
    expect(noteTitle(head + tail, "Fallback")).toBe(title);
    expect(noteTitle(head, "Fallback")).toBe(title === "later text" ? "Fallback" : title);
  });

  it("keeps a stored title for an empty note and localises the untitled ones", () => {
    expect(normalizeNote(note({ title: "Tanpa Judul" }), true).title).toBe("Untitled");
    expect(normalizeNote(note({ title: "Untitled" }), false).title).toBe("Tanpa Judul");
    expect(normalizeNote(note({ title: "Groceries" }), true).title).toBe("Groceries");
  });
});

describe("the first lines of a note", () => {
  // Only a beginning of a long note is converted: the lines are those of the whole note's markdown.
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `<div>line ${i} of the note</div>`).join("");
  it.each([
    ["a short note, all of it", "<h1>Title</h1><div>one</div>", 40],
    ["a long note of plain lines", lines(40_000), 40],
    ["a block longer than the first cut", "<div>" + "word ".repeat(3000) + "</div>" + lines(500), 40],
    ["a table across the cuts", '<table class="scratchpad-table"><tbody>' + "<tr><td>a</td><td>b</td></tr>".repeat(900) + "</tbody></table>" + lines(100), 40],
    ["a numbered list across the cuts", "<ol>" + "<li>item</li>".repeat(3000) + "</ol>", 40],
    ["a code block across the cuts", '<pre class="scratchpad-code-block"><code>' + "code line\n".repeat(3000) + "</code></pre>" + lines(10), 40],
    ["blank lines first", "<div><br></div>".repeat(3000) + lines(60), 40],
    ["more lines asked than the note has", lines(30), 40],
  ])("%s", (_name, html, count) => {
    expect(leadingMarkdown(html, count)).toBe(htmlToMarkdown(html).split("\n").slice(0, count).join("\n"));
  });

  it("takes plain text as its own markdown", () => {
    expect(leadingMarkdown("  first\nsecond\nthird  ", 2)).toBe("first\nsecond");
    expect(leadingMarkdown("", 2)).toBe("");
  });
});

describe("note preview", () => {
  it("writes one line per block with list and table marks", () => {
    const html =
      '<h2>Title</h2><div class="scratchpad-check-item"><input type="checkbox" checked><span class="scratchpad-check-text">done</span></div>' +
      '<div class="scratchpad-check-item"><input type="checkbox"><span class="scratchpad-check-text">open</span></div>' +
      '<ul><li>item</li></ul><table class="scratchpad-table"><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td><br></td></tr></tbody></table>';
    expect(notePreview(html)).toBe("Title\n✓ done\n☐ open\n• item\na • b\n1");
  });
});

describe("relative time", () => {
  const now = 1_000_000_000_000;
  const ago = (seconds: number) => now - seconds * 1000;
  it.each([
    [59, "just now", "baru saja"],
    [60, "1m ago", "1 menit lalu"],
    [23 * 3600 + 59 * 60, "23h ago", "23 jam lalu"],
    [47 * 3600, "yesterday", "kemarin"],
    [48 * 3600, "2d ago", "2 hari lalu"],
    [-3600, "just now", "baru saja"],
  ])("%i seconds ago", (seconds, en, id) => {
    expect(relativeTime(ago(seconds), true, now)).toBe(en);
    expect(relativeTime(ago(seconds), false, now)).toBe(id);
  });
});
