// Three pages of one browser context share storage, broadcast channels and Web Locks like the
// shell's windows; each runs the real data modules against a fresh stand-in server.
import assert from "node:assert/strict";
import { test } from "node:test";
import { until } from "./harness.mjs";
import { data, useDataPage } from "./data-page/session.mjs";

const env = useDataPage();
const call = (...args) => env.call(...args);
let windows;
async function openWindows() {
  if (windows) return windows;
  const pages = [];
  for (const label of ["main", "dashboard", "scratchpad"]) {
    const page = await env.desktop.open(env.site.url, label);
    await page.waitForFunction(() => Boolean(window.__data), undefined, { polling: 100 });
    await data(page, "ready");
    pages.push(page);
  }
  windows = pages;
  return pages;
}

test("a sign-in in one window reaches the others without requests of their own", async () => {
  const [{ id }] = (await call("POST", "/__standin/seed", { users: [{ email: "three@example.com", password: "secret-pass" }] })).users;
  const [main, dashboard, scratchpad] = await openWindows();
  await call("DELETE", "/__standin/requests");
  assert.equal(await data(dashboard, "signIn", "three@example.com", "secret-pass"), id);
  await until(async () => (await data(main, "userId")) === id && (await data(scratchpad, "userId")) === id);
  const log = await call("GET", "/__standin/requests");
  assert.deepEqual(log.map((r) => `${r.method} ${r.path}${r.search}`), ["POST /auth/v1/token?grant_type=password"]);
});

test("a settings change in one window is adopted by the others without being saved again", async () => {
  const [main, dashboard, scratchpad] = await openWindows();
  const before = await Promise.all([main, scratchpad].map((p) => data(p, "settingsWrites")));
  assert.equal(await data(dashboard, "apply", { soundEffects: false, appLanguage: "en" }), "ok");
  await until(async () => (await data(main, "settings")).soundEffects === false && (await data(scratchpad, "settings")).soundEffects === false);
  assert.equal((await data(main, "settings")).appLanguage, "en");
  const afterWrites = await Promise.all([main, scratchpad].map((p) => data(p, "settingsWrites")));
  assert.deepEqual(afterWrites, before);
});

test("two windows synchronising one collection never push at the same time", async () => {
  const [main, dashboard] = await openWindows();
  await data(main, "addWord", "alpha");
  await data(dashboard, "addWord", "beta");
  await call("POST", "/__standin/faults", { method: "GET", path: "/rest/v1/vocabulary_items", delayMs: 300, times: 2 });
  await call("DELETE", "/__standin/requests");
  const [a, b] = await Promise.all([data(main, "sync"), data(dashboard, "sync")]);
  const [first, second] = [a, b].sort((x, y) => x[0] - y[0]);
  assert.ok(second[0] >= first[1], `runs overlapped: ${JSON.stringify([a, b])}`);
  // The row reads and writes; the small mark requests before each read are left out.
  const log = (await call("GET", "/__standin/requests")).filter(
    (r) => r.path === "/rest/v1/vocabulary_items" && (r.method !== "GET" || new URLSearchParams(r.search).get("select") === "*"),
  );
  // One fetch and both pushes, then the other window's fetch finds nothing left to push.
  assert.deepEqual(log.map((r) => r.method), ["GET", "POST", "POST", "GET"]);
  assert.ok(log[3].startedAt >= log[2].endedAt);
  assert.equal(await data(main, "pending"), false);
  assert.deepEqual(await data(dashboard, "words"), ["alpha", "beta"]);
});

test("the reset marker stops saves and synchronisation for its two minutes", async () => {
  const [main, dashboard] = await openWindows();
  const now = Date.now();
  await data(main, "setResetMarker", now - 119_000);
  assert.equal(await data(dashboard, "apply", { autoPaste: false }), "Data reset in progress");
  await data(dashboard, "addWord", "gamma");
  await call("DELETE", "/__standin/requests");
  await data(dashboard, "sync");
  assert.deepEqual(await call("GET", "/__standin/requests"), []);
  assert.equal(await data(dashboard, "pending"), true);
  await data(main, "setResetMarker", Date.now() - 120_001);
  assert.equal(await data(dashboard, "apply", { autoPaste: false }), "ok");
  await data(dashboard, "sync");
  assert.equal(await data(dashboard, "pending"), false);
  await data(main, "clearResetMarker");
});
