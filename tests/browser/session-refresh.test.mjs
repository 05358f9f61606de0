// Three windows of one browser context share one stored session against a backend that
// allows each refresh token once: their refreshes take turns, and an ended session signs
// every window out with the notice.
import assert from "node:assert/strict";
import { test } from "node:test";
import { until } from "./harness.mjs";
import { data, key, useDataPage } from "./data-page/session.mjs";

// The shell's windows share one web process, and with it one view of local storage: a
// window that takes the lock next reads the session the last holder stored.
const env = useDataPage({ config: { refuseRefreshReuse: true }, extraArgs: ["--single-process"] });
const call = (...args) => env.call(...args);

async function threeWindows(email) {
  await call("POST", "/__standin/seed", { users: [{ email, password: "secret-pass" }] });
  const pages = [];
  for (const label of ["main", "dashboard", "scratchpad"]) {
    const page = await env.desktop.open(env.site.url, label);
    await page.waitForFunction(() => Boolean(window.__data), undefined, { polling: 100 });
    await data(page, "ready");
    pages.push(page);
  }
  const id = await data(pages[1], "signIn", email, "secret-pass");
  await until(async () => (await Promise.all(pages.map((p) => data(p, "userId")))).every((u) => u === id));
  return { pages, id };
}

test("windows refreshing one stored session at once send each refresh token once and stay signed in", async () => {
  // Every token is due at once: each window's token check refreshes.
  await call("POST", "/__standin/config", { accessTokenTtlSec: 5 });
  const { pages, id } = await threeWindows("turns@example.com");
  await call("DELETE", "/__standin/requests");
  for (let round = 0; round < 3; round += 1) {
    const answers = await Promise.all(pages.map((p) => data(p, "token")));
    const log = (await call("GET", "/__standin/requests")).filter((r) => r.path.startsWith("/auth/"));
    assert.deepEqual(answers, ["token", "token", "token"], `round ${round}: ${JSON.stringify(log.map((r) => [r.method, r.search, r.status, r.startedAt, r.endedAt]))}`);
  }
  const refreshes = (await call("GET", "/__standin/requests")).filter((r) => r.search.includes("grant_type=refresh_token"));
  assert.ok(refreshes.length > 0);
  assert.deepEqual(refreshes.filter((r) => r.status !== 200), [], "a refresh token was sent twice");
  // Turns, not overlaps.
  const sorted = [...refreshes].sort((a, b) => a.startedAt - b.startedAt);
  for (let i = 1; i < sorted.length; i += 1) assert.ok(sorted[i].startedAt >= sorted[i - 1].endedAt, JSON.stringify(sorted));
  assert.deepEqual(await Promise.all(pages.map((p) => data(p, "userId"))), [id, id, id]);
  await data(pages[0], "signOut");
  await call("POST", "/__standin/config", { accessTokenTtlSec: 3600 });
});

test("a session revoked on the backend signs every window out with the notice", async () => {
  const { pages, id } = await threeWindows("revoked@example.com");
  const [session] = await pages[0].evaluate(() => Object.keys(localStorage).filter((k) => k.endsWith("-auth-token")).map((k) => JSON.parse(localStorage.getItem(k))));
  const out = await fetch(`${env.backendUrl}/auth/v1/logout?scope=global`, { method: "POST", headers: { apikey: key, Authorization: `Bearer ${session.access_token}` } });
  assert.ok(out.status < 300);
  assert.notEqual(await data(pages[2], "readWords"), "ok");
  await until(async () => (await Promise.all(pages.map((p) => data(p, "userId")))).every((u) => u === null));
  assert.deepEqual(await Promise.all(pages.map((p) => data(p, "sessionEnded"))), [true, true, true]);
  assert.ok(id);
});
