// The scratchpad editor in a real browser: selection, editing commands, keys, paste and the
// dictated text that lands in a note, against a fresh stand-in server.
import assert from "node:assert/strict";
import { resolve } from "node:path";
import { after, before, beforeEach, test } from "node:test";
import tailwindcss from "@tailwindcss/vite";
import fc from "fast-check";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { buildTestPage, startDesktop } from "./harness.mjs";

const key = "browser-test-key";
let standin;
let site;
let desktop;
let page;

const call = async (method, path, body) => {
  const r = await fetch(standin.url + path, { method, headers: { "Content-Type": "application/json", ...testHeaders }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return text ? JSON.parse(text) : null;
};

before(async () => {
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `browser-${Date.now()}-${Math.random()}`, anonKey: key });
  standin.url = await standin.listen(0);
  site = await buildTestPage(resolve(import.meta.dirname, "scratchpad-page"), { serviceUrl: standin.url, backendKey: key, plugins: [tailwindcss()] });
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
  await site?.close();
  await standin?.close();
});

let userCount = 0;
// Each test: a new user on a fresh page, with one empty note open in the editor.
beforeEach(async () => {
  await page?.close();
  userCount += 1;
  const email = `editor${userCount}@example.com`;
  await call("POST", "/__standin/seed", { users: [{ email, password: "secret-pass" }] });
  page = await desktop.open(`${site.url}?email=${encodeURIComponent(email)}&password=secret-pass`, "scratchpad");
  await page.getByRole("button", { name: "New note" }).first().click();
  await surface().waitFor();
  await surface().click();
});

const surface = () => page.getByRole("textbox", { name: "Scratchpad Note" });
const html = () => surface().evaluate((el) => el.innerHTML);
const mod = "Control";
/** The content of the note as stored on the device. */
const storedContent = () =>
  page.evaluate(() => {
    const prefix = `zelvon:v2:user:${window.__scratchpad.userId}:scratchpad:item:`;
    const keys = Object.keys(localStorage).filter((k) => k.startsWith(prefix));
    return keys.map((k) => JSON.parse(localStorage.getItem(k)).item.content);
  });
const tool = (name) => page.getByRole("button", { name, exact: true });
const selectAllIn = (selector) =>
  page.evaluate((sel) => {
    const el = document.querySelector(sel);
    const range = document.createRange();
    range.selectNodeContents(el);
    const s = getSelection();
    s.removeAllRanges();
    s.addRange(range);
  }, selector);

test("typing is undone one input at a time, and redone the same way", async () => {
  const loaded = await html();
  await page.keyboard.type("abc");
  assert.equal(await surface().innerText(), "abc");
  for (const expected of ["ab", "a", ""]) {
    await page.keyboard.press(`${mod}+z`);
    assert.equal((await surface().innerText()).trim(), expected);
  }
  assert.equal(await html(), loaded);
  await page.keyboard.press(`${mod}+z`);
  assert.equal(await html(), loaded, "a fourth undo does nothing");
  await page.keyboard.press(`${mod}+y`);
  assert.equal((await surface().innerText()).trim(), "a");
  await page.keyboard.press(`${mod}+Shift+z`);
  assert.equal((await surface().innerText()).trim(), "ab");
  assert.deepEqual(await storedContent(), [await html()], "every step is stored at once");

  // The search field keeps its own undo.
  await page.getByRole("button", { name: "Notes" }).click();
  const search = page.getByRole("searchbox");
  await search.click();
  await page.keyboard.type("xy");
  await page.keyboard.press(`${mod}+z`);
  assert.equal((await surface().innerText()).trim(), "ab");
});

test("only the 50 most recent states can be restored", async () => {
  for (let n = 0; n < 60; n += 1) await page.keyboard.type("x");
  for (let n = 0; n < 70; n += 1) await page.keyboard.press(`${mod}+z`);
  assert.equal((await surface().innerText()).trim(), "x".repeat(10));
});

test("toolbar formatting keeps the selection and is one undo step", async () => {
  await page.keyboard.type("hello world");
  await selectAllIn(".scratchpad-editor");
  await tool("Bold (Ctrl+B)").click();
  assert.match(await html(), /<b>hello world<\/b>/);
  assert.equal(await tool("Bold (Ctrl+B)").getAttribute("aria-pressed"), "true");
  await page.keyboard.press(`${mod}+z`);
  assert.doesNotMatch(await html(), /<b>/);

  await selectAllIn(".scratchpad-editor");
  await tool("Code").click();
  assert.match(await html(), /<code class="scratchpad-inline-code">hello world<\/code>/);
  await selectAllIn(".scratchpad-editor code");
  await tool("Code").click();
  assert.doesNotMatch(await html(), /<code/, "code toggles off inside a code element");
  assert.match(await html(), /hello world/);
});

test("Enter in checklists and quotes", async () => {
  await tool("Checklist").click();
  await page.keyboard.type("milk");
  await page.keyboard.press("Enter");
  let items = await page.locator(".scratchpad-editor .scratchpad-check-item").count();
  assert.equal(items, 2, "Enter on a filled item adds an empty one");
  await page.keyboard.type("eggs");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  items = await page.locator(".scratchpad-editor .scratchpad-check-item").count();
  assert.equal(items, 2, "Enter on an empty item ends the list");
  await page.keyboard.type("after");
  assert.match(await html(), /<\/div><div>after<\/div>/);

  // Ticking a box mirrors its state into the markup and strikes the text through.
  await page.locator(".scratchpad-editor .scratchpad-checkbox").first().click();
  const first = page.locator(".scratchpad-editor .scratchpad-check-item").first();
  assert.equal(await first.locator("input").getAttribute("checked"), "");
  assert.match((await first.locator(".scratchpad-check-text").getAttribute("class")) ?? "", /line-through/);
  assert.match((await storedContent())[0], /checked/);

  await page.keyboard.press("End");
  await surface().press("End");
  await page.locator(".scratchpad-editor div").last().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await tool("Quote").click();
  await page.keyboard.type("quoted");
  await page.keyboard.press("Enter");
  assert.equal(await page.locator(".scratchpad-editor blockquote > div").count(), 2, "the first Enter adds an empty quote line");
  await page.keyboard.press("Enter");
  assert.equal(await page.locator(".scratchpad-editor blockquote > div").count(), 1, "the second removes it");
  await page.keyboard.type("outside");
  assert.match(await html(), /<\/blockquote><div>outside<\/div>/);
});

test("a list nested with the Indent button is copied as indented items, every item kept", async () => {
  await tool("Bullet list").click();
  await page.keyboard.type("one");
  await page.keyboard.press("Enter");
  await page.keyboard.type("one.a");
  await tool("Indent").click();
  await page.keyboard.press("Enter");
  await page.keyboard.type("one.b");
  assert.deepEqual(await page.locator(".scratchpad-editor ul ul li").allTextContents(), ["one.a", "one.b"], "the engine's indenting nests the list");
  const copied = () => desktop.shell.calls.filter((c) => c.name === "clipboard|write_text").map((c) => c.args.text);
  const before = copied().length;
  await page.getByRole("button", { name: "Copy", exact: true }).click();
  await page.waitForFunction(() => document.body.textContent.includes("Copied"));
  assert.deepEqual(copied().slice(before), ["- one\n  - one.a\n  - one.b"]);
});

test("tables: insert, Tab through the cells, and delete", async () => {
  await tool("Table").click();
  const picker = page.getByRole("dialog", { name: "Customize Table" });
  await picker.getByRole("button", { name: "2 × 2" }).click();
  await picker.getByRole("button", { name: "Insert Table (2 × 2)" }).click();
  assert.equal(await page.locator(".scratchpad-editor table th").count(), 2);
  assert.equal(await page.locator(".scratchpad-editor table tbody tr").count(), 1);

  await page.keyboard.type("a");
  await page.keyboard.press("Tab");
  await page.keyboard.type("b");
  await page.keyboard.press("Tab");
  await page.keyboard.type("1");
  assert.equal(await page.locator(".scratchpad-editor tbody td").first().innerText(), "1", "Tab from the header's last cell goes to the first body row");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.locator(".scratchpad-editor tbody tr").count(), 2, "Tab in the last cell adds a row");
  await page.keyboard.type("3");
  assert.equal(await page.locator(".scratchpad-editor tbody tr").last().locator("td").first().innerText(), "3");

  const tableBar = page.getByRole("toolbar", { name: "Table" });
  await tableBar.getByRole("button", { name: "Add column right" }).click();
  assert.equal(await page.locator(".scratchpad-editor thead th").count(), 3);
  await tableBar.getByRole("button", { name: "Delete table" }).click();
  assert.equal(await page.locator(".scratchpad-editor table").count(), 0);

  // A table of one row loses the whole table with that row.
  await tool("Table").click();
  await picker.getByRole("button", { name: "Insert Table (2 × 2)" }).waitFor();
  await picker.getByRole("button", { name: "Rows −" }).click();
  await picker.getByRole("checkbox", { name: "Include header row" }).uncheck();
  await picker.getByRole("button", { name: /Insert Table \(1 × / }).click();
  await page.locator(".scratchpad-editor td").first().click();
  await page.getByRole("toolbar", { name: "Table" }).getByRole("button", { name: "Delete this row" }).click();
  assert.equal(await page.locator(".scratchpad-editor table").count(), 0);
});

/** What a paste shortcut delivers to the surface: a paste event with the clipboard's data. */
const paste = (data) =>
  surface().evaluate((el, d) => {
    const transfer = new DataTransfer();
    for (const [type, value] of Object.entries(d)) transfer.setData(type, value);
    el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, data);

test("paste keeps only note markup; plain text goes in as typed", async () => {
  await paste({ "text/html": '<p style="color:red" data-x="1">Hi <img src="x.png" onerror="window.__hit=1"><b id="z">there</b><script>window.__hit=2</script></p>', "text/plain": "Hi there" });
  const after = await html();
  assert.match(after, /<p>Hi <b>there<\/b><\/p>/);
  assert.doesNotMatch(after, /img|style|data-x|script|id=/);
  assert.equal(await page.evaluate(() => window.__hit), undefined);
  await paste({ "text/plain": "<b>literal</b>" });
  assert.match(await html(), /&lt;b&gt;literal&lt;\/b&gt;/);
  const paragraphs = Array.from({ length: 200 }, (_, n) => `<p>paragraph ${n}</p>`).join("");
  await paste({ "text/html": paragraphs, "text/plain": "" });
  const shown = await caretShown();
  assert.ok(shown.shown, `the caret after a long HTML paste is in sight (line ${shown.line})`);
  await page.keyboard.press(`${mod}+z`);
  await page.keyboard.press(`${mod}+z`);
  assert.equal(await html(), after, "a paste is one undo step");
});

/**
 * Whether the caret's line is in sight: inside the scroller and above the space the surface
 * keeps free for the toolbar at its bottom; with the line's place among the surface's lines.
 */
const caretShown = () =>
  surface().evaluate((el) => {
    const range = getSelection().getRangeAt(0);
    let line = range.endContainer === el ? el.childNodes[range.endOffset - 1] : range.endContainer;
    if (line.nodeType !== 1) line = line.parentElement;
    while (line.parentElement !== el) line = line.parentElement;
    const box = line.getBoundingClientRect();
    const view = el.parentElement.getBoundingClientRect();
    const free = view.bottom - parseFloat(getComputedStyle(el).paddingBottom);
    // Scroll offsets are whole pixels, line boxes are not.
    return { shown: box.top >= view.top - 1.5 && box.bottom <= free + 1.5, line: Array.prototype.indexOf.call(el.children, line) };
  });

test("a long plain paste lands as lines at the caret, stays editable, and is one undo step", async () => {
  await page.keyboard.type("Before after");
  for (let n = 0; n < 5; n += 1) await page.keyboard.press("ArrowLeft");
  const loaded = await html();
  // About 200 KB, as a mail or a document gives it.
  const lines = Array.from({ length: 3000 }, (_, n) => (n % 6 === 5 ? "" : `line ${n} of the pasted text, with some words & <signs> in it`));
  await paste({ "text/plain": lines.join("\n") });
  const shown = await surface().evaluate((el) => Array.from(el.children, (line) => line.textContent));
  assert.equal(shown.length, lines.length);
  assert.equal(shown[0], `Before ${lines[0]}`);
  assert.equal(shown[lines.length - 1], `${lines[lines.length - 1]}after`);
  assert.deepEqual(shown.slice(1, -1), lines.slice(1, -1));
  assert.deepEqual(await caretShown(), { shown: true, line: lines.length - 1 }, "the view follows the caret to the end of the paste");
  await page.keyboard.type("!");
  assert.equal(await surface().evaluate((el) => el.lastElementChild.textContent), `${lines[lines.length - 1]}!after`, "typing goes on at the end of the paste");
  await page.keyboard.press(`${mod}+z`);
  await page.keyboard.press(`${mod}+z`);
  assert.equal(await html(), loaded, "the paste is undone in one step");
});

test("the note fills the space below its text, as the window's size changes: a press there types into it", async () => {
  await page.keyboard.type("one line");
  await surface().evaluate((el) => el.blur());
  const fills = () => surface().evaluate((el) => [el.offsetHeight, el.parentElement.clientHeight]);
  for (const size of [null, { width: 900, height: 760 }, { width: 700, height: 420 }]) {
    if (size) await page.setViewportSize(size);
    await page
      .waitForFunction(() => {
        const el = document.querySelector(".scratchpad-editor");
        return el.offsetHeight === el.parentElement.clientHeight;
      }, null, { timeout: 10_000 })
      .catch(async () => assert.fail(`the editor does not fill its scroller at ${JSON.stringify(size)}: ${JSON.stringify(await fills())} (editor, scroller)`));
  }
  const box = await surface().boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.type("!");
  assert.equal((await surface().innerText()).trim(), "one line!");
});

test("links: an emptied address links to https://, another scheme inserts nothing", async () => {
  await tool("Link").click();
  const editor = page.getByRole("dialog", { name: "Insert Link" });
  await editor.getByLabel("URL / Web Link").fill("ftp://files.example");
  await editor.getByLabel("Link Text").fill("files");
  await editor.getByRole("button", { name: "Insert Link" }).click();
  assert.ok(await editor.isVisible(), "the link editor stays open");
  assert.doesNotMatch(await html(), /<a /);

  await editor.getByLabel("URL / Web Link").fill("");
  await editor.getByRole("button", { name: "Insert Link" }).click();
  assert.match(await html(), /<a href="https:\/\/" target="_blank" rel="noopener noreferrer" class="scratchpad-link">files<\/a>/);
  assert.equal(await editor.isVisible(), false);
});

test("dictated text lands in the note once, whether or not the paste delivered it", async () => {
  await page.keyboard.type("Existing hello world.");
  const dictate = async (id, text, pasted) => {
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "requesting_permission", scratchpadTarget: true }));
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "recording" }));
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "processing" }));
    if (pasted) await page.keyboard.insertText(` ${text}`);
    await page.evaluate(([i, t]) => window.__scratchpad.setRecording({ status: "idle", scratchpadDictation: { id: i, text: t } }), [id, text]);
    await page.waitForTimeout(50);
  };
  const occurrences = async (text) => (await surface().innerText()).split(text).length - 1;

  await dictate("d1", "hello world", true);
  assert.equal(await occurrences("hello world"), 2, "pasted once more than before the recording: not appended");

  await dictate("d2", "second line\nthird", false);
  assert.match(await html(), /<div>second line<\/div><div>third<\/div>$/, "without a paste the text is appended as lines");
  const stored = (await storedContent())[0];
  assert.match(stored, /<div>second line<\/div><div>third<\/div>$/);

  // The same dictation is handled only once.
  await page.evaluate(() => window.__scratchpad.setRecording({ status: "error" }));
  await page.evaluate(() => window.__scratchpad.setRecording({ status: "idle" }));
  assert.equal(await occurrences("second line"), 1);
});

test("the shell's paste of a dictation is not glued to the word before the caret", async () => {
  const dictate = async (id, text) => {
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "requesting_permission", scratchpadTarget: true }));
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "recording" }));
    await page.evaluate(() => window.__scratchpad.setRecording({ status: "processing" }));
    await paste({ "text/plain": text });
    await page.evaluate(([i, t]) => window.__scratchpad.setRecording({ status: "idle", scratchpadDictation: { id: i, text: t } }), [id, text]);
  };
  const lines = async () => (await surface().innerText()).split("\n").filter((line) => line !== "");

  await page.keyboard.type("Saya beli susu dan roti");
  await dictate("g1", "Halo, ini dikte.");
  assert.deepEqual(await lines(), ["Saya beli susu dan roti Halo, ini dikte."]);
  // At the start of a line, after a blank and before punctuation nothing is added.
  await page.keyboard.press("Enter");
  await dictate("g2", "Baris baru");
  await page.keyboard.type(" ");
  await dictate("g3", "lagi");
  await dictate("g4", ", katanya");
  assert.deepEqual(await lines(), ["Saya beli susu dan roti Halo, ini dikte.", "Baris baru lagi, katanya"]);
  // Outside a dictation a paste goes in as it is.
  await paste({ "text/plain": "X" });
  assert.deepEqual(await lines(), ["Saya beli susu dan roti Halo, ini dikte.", "Baris baru lagi, katanyaX"]);
});

test("a second window of the same user follows the chosen note and its edits", async () => {
  const email = `editor${userCount}@example.com`;
  const other = await desktop.open(`${site.url}?email=${encodeURIComponent(email)}&password=secret-pass`, "dashboard");
  const otherSurface = other.getByRole("textbox", { name: "Scratchpad Note" });
  await otherSurface.waitFor();
  await other.getByRole("button", { name: "New note" }).first().click();
  // The new note's editor takes the focus a moment after it is made; keys typed before then go elsewhere.
  await other.waitForFunction(() => document.activeElement?.closest(".scratchpad-editor") != null);
  await other.keyboard.type("Made elsewhere");

  // The first window follows the new active note and shows what was typed there. It is a page in
  // the background now, where animation frames do not run, so the wait polls on a timer.
  await page.waitForFunction(() => document.querySelector(".scratchpad-editor")?.textContent === "Made elsewhere", undefined, { polling: 100 });
  assert.ok((await page.getByRole("tab").allTextContents()).includes("Made elsewhere"));
  await other.close();
});

/** The active note as stored on the device. */
const activeStored = () =>
  page.evaluate(() => {
    const prefix = `zelvon:v2:user:${window.__scratchpad.userId}:scratchpad:`;
    const id = localStorage.getItem(`${prefix}active`);
    const entry = localStorage.getItem(`${prefix}item:${id}`);
    return entry ? JSON.parse(entry).item.content : null;
  });

// What a user does to a note: the engine's own typing and commands, the toolbar, links and
// tables through their editors, paste, undo and redo.
const actions = [
  ["type", async (n) => page.keyboard.type(["kopi", " susu", "teh", " & <x>"][n % 4])],
  ["Backspace", async (n) => { for (let k = 0; k <= n % 3; k += 1) await page.keyboard.press("Backspace"); }],
  ["Delete", async () => page.keyboard.press("Delete")],
  ["Enter", async () => page.keyboard.press("Enter")],
  ["select all", async () => page.keyboard.press(`${mod}+a`)],
  ["select left", async (n) => { for (let k = 0; k <= n % 4; k += 1) await page.keyboard.press("Shift+ArrowLeft"); }],
  ["to the end", async () => page.keyboard.press(`${mod}+End`)],
  ["to the start", async () => page.keyboard.press(`${mod}+Home`)],
  ["line up", async () => page.keyboard.press("ArrowUp")],
  ["bold key", async () => page.keyboard.press(`${mod}+b`)],
  ["italic key", async () => page.keyboard.press(`${mod}+i`)],
  ["toolbar", async (n) => tool(["Bold (Ctrl+B)", "Underline (Ctrl+U)", "Code", "Bullet list", "Numbered list", "Checklist", "Quote", "Indent"][n % 8]).click()],
  ["link", async (n) => {
    await tool("Link").click();
    const editor = page.getByRole("dialog", { name: "Insert Link" });
    await editor.getByLabel("Link Text").fill(`link ${n}`);
    await editor.getByLabel("URL / Web Link").fill(`https://example.invalid/${n}`);
    await editor.getByRole("button", { name: "Insert Link" }).click();
    await editor.waitFor({ state: "detached" });
  }],
  ["table", async () => {
    await tool("Table").click();
    const picker = page.getByRole("dialog", { name: "Customize Table" });
    await picker.getByRole("button", { name: "2 × 2", exact: true }).click();
    await picker.getByRole("button", { name: "Insert Table (2 × 2)" }).click();
    await picker.waitFor({ state: "detached" });
  }],
  ["paste", async (n) => paste(n % 2 ? { "text/html": '<a href="https://example.invalid/p">pa<b>st</b></a> <i>ed</i>', "text/plain": "" } : { "text/plain": "one\ntwo" })],
  ["undo", async () => page.keyboard.press(`${mod}+z`)],
  ["redo", async () => page.keyboard.press(`${mod}+y`)],
];

test("after every edit the stored note is the one shown, and a reload shows it again (generated)", async () => {
  let run = 0;
  await fc.assert(
    fc.asyncProperty(fc.array(fc.tuple(fc.nat(actions.length - 1), fc.nat(100)), { minLength: 4, maxLength: 14 }), async (steps) => {
      run += 1;
      if (run > 1) {
        await page.getByRole("button", { name: "New note" }).first().click();
        await page.waitForFunction(() => document.querySelector(".scratchpad-editor")?.innerHTML === "<div><br></div>");
        await surface().click();
      }
      const log = [];
      for (const [which, n] of steps) {
        const [name, act] = actions[which];
        log.push(`${name} ${n}`);
        await act(n);
        // The engine's typing lands in the note at once; its own writes to the store too.
        const shown = await page.waitForFunction(
          () => {
            const el = document.querySelector(".scratchpad-editor");
            const prefix = `zelvon:v2:user:${window.__scratchpad.userId}:scratchpad:`;
            const entry = localStorage.getItem(`${prefix}item:${localStorage.getItem(`${prefix}active`)}`);
            const stored = entry ? JSON.parse(entry).item.content : null;
            return stored === (el.innerHTML || "<div><br></div>") ? stored : false;
          },
          null,
          { timeout: 5000 },
        ).then((h) => h.jsonValue(), () => null);
        if (shown === null) assert.fail(`after ${log.join(", ")}: the note stored is not the one shown\nshown:  ${await html()}\nstored: ${await activeStored()}`);
      }
      const stored = await activeStored();
      await page.reload();
      await surface().waitFor();
      await page.waitForFunction(() => document.querySelector(".scratchpad-editor")?.innerHTML !== "", null, { timeout: 10_000 }).catch(() => {});
      assert.equal(await html(), stored, `after ${log.join(", ")} and a reload`);
      await surface().click();
    }),
    {
      seed: 3205,
      numRuns: 16,
      endOnFailure: true,
      includeErrorInReport: true,
      // Empty the note, type, bold all, type at the end, bold all again: the screen showed the
      // whole text and the store held the first word.
      examples: [[[[1, 0], [0, 0], [4, 0], [11, 0], [6, 0], [0, 1], [4, 0], [11, 0]]]],
    },
  );
});
