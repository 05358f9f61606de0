// In the browser engine itself: a table answer far beyond what was asked for is refused, whether
// it says its length or streams in without one, and the words stored on the device stay.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { test } from "node:test";
import { data, useDataPage } from "./data-page/session.mjs";

const env = useDataPage();

test("a 40 MB vocabulary answer, declared or streamed, fails the read; the stored words stay and go up afterwards", async () => {
  const email = "bounds@example.com";
  await env.call("POST", "/__standin/seed", { users: [{ email, password: "secret-pass" }] });
  const page = await env.desktop.open(env.site.url, "main");
  await page.waitForFunction(() => Boolean(window.__data), undefined, { polling: 100 });
  await data(page, "ready");
  const userId = await data(page, "signIn", email, "secret-pass");
  await data(page, "addWord", "Zelvon");
  await data(page, "sync");
  assert.deepEqual(await data(page, "words"), ["Zelvon"]);

  // What a huge answer cost the server: how much of it went out before the page gave up.
  const chunk = Buffer.alloc(64 * 1024, "x");
  let written = 0;
  const huge = createServer((request, response) => {
    const cors = { "Access-Control-Allow-Origin": request.headers.origin ?? "*", "Access-Control-Allow-Headers": "*", "Access-Control-Allow-Methods": "GET, OPTIONS" };
    if (request.method === "OPTIONS") return void response.writeHead(204, cors).end();
    response.writeHead(200, { "Content-Type": "application/json", ...cors });
    let left = 40 * 1024 * 1024;
    const more = () => {
      while (left > 0) {
        left -= chunk.length;
        written += chunk.length;
        if (!response.write(chunk)) return void response.once("drain", more);
      }
      response.end();
    };
    response.on("close", () => (left = 0));
    more();
  });
  await new Promise((done) => huge.listen(0, "127.0.0.1", done));
  const streamedAt = `http://127.0.0.1:${huge.address().port}/`;
  const cases = [
    // One row of the user's that would read as a word cut to its length, were it read at all.
    ["declared", (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify([{ id: crypto.randomUUID(), user_id: userId, word: "x".repeat(40 * 1024 * 1024), category: "General", created_at: "2026-01-01T00:00:00Z" }]) })],
    // Passed through without a length: the page reads it as it streams.
    ["streamed", (route) => route.continue({ url: streamedAt + "rest/v1/vocabulary_items" })],
  ];
  try {
    for (const [name, answer] of cases) {
      const pattern = (url) => url.pathname.endsWith("/rest/v1/vocabulary_items") && url.searchParams.get("select") === "*";
      await page.route(pattern, answer);
      await data(page, "addWord", `Word ${name}`);
      assert.equal(await data(page, "readWords"), "Cloud read failed", name);
      const failed = await page.evaluate(() => window.__data.sync().then(() => "ok", (e) => e.message));
      assert.equal(failed, "Cloud read failed", name);
      assert.ok((await data(page, "words")).includes(`Word ${name}`), name);
      assert.equal(await data(page, "pending"), true, name);
      await page.unroute(pattern);
    }
    // The streamed one was given up well before its end.
    assert.ok(written > 0 && written < 40 * 1024 * 1024, `${written} bytes went out`);
  } finally {
    huge.closeAllConnections();
    await new Promise((done) => huge.close(done));
  }
  await data(page, "sync");
  assert.equal(await data(page, "pending"), false);
  assert.deepEqual(await data(page, "words"), ["Word declared", "Word streamed", "Zelvon"]);
  await page.close();
});
