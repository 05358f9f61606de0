// The idle benchmark: two devices on one account against the stand-in, each with its three
// windows, for one hour compressed (every page's timers and clock run `SPEED` times faster).
// The account holds 10,000 history rows, 400 notes (one of 1 MB), 2,000 snippets and 50
// words. After the windows' first synchronisation nothing changes; printed per window: the
// traffic (bytes sent and received), the requests and the script time of the idle hour,
// then what one snippet added on one device costs the other.
//   node tests/bench/sync-idle/run.mjs [minutes of account time, 60] [speed, 20]
import { resolve } from "node:path";
import { createTestStandin, testHeaders } from "../../../tools/standin/src/testing.js";
import { buildTestPage, startDesktop, until } from "../../browser/harness.mjs";

const minutes = Number(process.argv[2] ?? 60);
const SPEED = Number(process.argv[3] ?? 20);
const key = "bench-key";
const email = "idle@example.com";
const password = "secret-pass";

const standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `bench-${Math.random()}`, anonKey: key });
const backendUrl = await standin.listen(0);
const call = async (method, path, body) => {
  const r = await fetch(backendUrl + path, { method, headers: { "Content-Type": "application/json", ...testHeaders }, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await r.text();
  return text ? JSON.parse(text) : null;
};

// The account.
const [{ id: userId }] = (await call("POST", "/__standin/seed", { users: [{ email, password }] })).users;
const iso = (i) => new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
const uuid = () => crypto.randomUUID();
const seed = async (table, rows) => {
  for (let i = 0; i < rows.length; i += 1000) await call("POST", "/__standin/seed", { rows: { [table]: rows.slice(i, i + 1000) } });
};
await seed("dictation_history", Array.from({ length: 10_000 }, (_, i) => ({
  id: uuid(), user_id: userId, created_at: iso(i), raw_text: `dictated text number ${i} with a few more words`, clean_text: `Dictated text number ${i} with a few more words.`,
  duration_ms: 4200, word_count: 9, has_audio: false, audio_duration_sec: 4, flagged: false,
})));
const big = `<p>${"long note text ".repeat(70_000)}</p>`.slice(0, 1_000_000);
await seed("scratchpad_notes", Array.from({ length: 400 }, (_, i) => ({
  id: uuid(), user_id: userId, title: `Note ${i}`, content: i === 0 ? big : `<p>note ${i}: a short paragraph of text</p>`, content_format: "html", pinned: false, created_at: iso(i), updated_at: iso(i),
})));
await seed("snippets", Array.from({ length: 2_000 }, (_, i) => ({
  id: uuid(), user_id: userId, trigger: `trigger ${i}`, content: `The text that trigger ${i} expands to.`, category: "personal", created_at: iso(i), updated_at: iso(i),
})));
await seed("vocabulary_items", Array.from({ length: 50 }, (_, i) => ({ id: uuid(), user_id: userId, word: `Word${i}`, category: "General", created_at: iso(i) })));

const site = await buildTestPage(resolve(import.meta.dirname), { serviceUrl: backendUrl, backendKey: key });
const origin = Date.now();
// The stand-in runs in this process and keeps the pages' time, so that the tokens it issues
// last an hour of that time (and its row stamps agree with the pages' clocks); the waits
// below are real time.
const realNow = Date.now.bind(Date);
Date.now = () => origin + (realNow() - origin) * SPEED;
const untilReal = (check, ms) => until(check, ms * SPEED);

/** Every page's clock and timers run SPEED times faster, from one origin for all pages. */
function compressTime([speed, t0]) {
  const RealDate = Date;
  const realNow = RealDate.now.bind(RealDate);
  const now = () => t0 + (realNow() - t0) * speed;
  class Scaled extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(now());
      else super(...args);
    }
    static now() {
      return now();
    }
  }
  window.Date = Scaled;
  const timeout = window.setTimeout.bind(window);
  const interval = window.setInterval.bind(window);
  window.setTimeout = (fn, ms = 0, ...rest) => timeout(fn, Math.max(0, Number(ms) || 0) / speed, ...rest);
  window.setInterval = (fn, ms = 0, ...rest) => interval(fn, Math.max(1, (Number(ms) || 0) / speed), ...rest);
}

async function openDevice(name) {
  const desktop = await startDesktop();
  await desktop.context.addInitScript(compressTime, [SPEED, origin]);
  const windows = [];
  for (const role of ["main", "dashboard", "scratchpad"]) {
    const page = await desktop.open(`${site.url}?role=${role}`, role);
    await page.waitForFunction(() => Boolean(window.__bench), undefined, { polling: 100 });
    await page.evaluate(() => window.__bench.ready());
    windows.push({ name: `${name} ${role}`, page, role });
  }
  await windows[1].page.evaluate(([e, p]) => window.__bench.signIn(e, p), [email, password]);
  await untilReal(async () => (await Promise.all(windows.map((w) => w.page.evaluate(() => window.__bench.userId())))).every((u) => u === userId), 30_000);
  for (const w of windows) {
    w.cdp = await w.page.context().newCDPSession(w.page);
    await w.cdp.send("Network.enable");
    await w.cdp.send("Performance.enable");
    w.sent = 0;
    w.received = 0;
    w.requests = 0;
    // By table and request kind: "snippets mark", "history read", "auth token", ...
    w.kinds = new Map();
    const kindOf = new Map();
    const count = (kind, field, n) => {
      const k = w.kinds.get(kind) ?? { requests: 0, sent: 0, received: 0 };
      k[field] += n;
      w.kinds.set(kind, k);
    };
    w.cdp.on("Network.requestWillBeSent", (e) => {
      if (!e.request.url.startsWith(backendUrl)) return;
      const kind = requestKind(e.request.method, e.request.url);
      kindOf.set(e.requestId, kind);
      const sent = e.request.url.length + (e.request.postData?.length ?? 0) + Object.entries(e.request.headers).reduce((n, [k, v]) => n + k.length + String(v).length + 4, 0);
      w.requests += 1;
      w.sent += sent;
      count(kind, "requests", 1);
      count(kind, "sent", sent);
    });
    w.cdp.on("Network.loadingFinished", (e) => {
      w.received += e.encodedDataLength;
      const kind = kindOf.get(e.requestId);
      kindOf.delete(e.requestId);
      if (kind) count(kind, "received", e.encodedDataLength);
    });
  }
  return { desktop, windows };
}

/** What a request to the backend is for: its table (or the auth API) and kind. */
function requestKind(method, address) {
  const url = new URL(address);
  if (url.pathname.startsWith("/auth/")) return `auth ${url.pathname.split("/").pop()}`;
  const table = url.pathname.split("/").pop().replace("dictation_history", "history").replace("vocabulary_items", "vocabulary").replace("scratchpad_notes", "notes");
  if (method === "OPTIONS") return `${table} preflight`;
  if (method !== "GET" && method !== "HEAD") return `${table} write`;
  if (url.searchParams.get("limit") === "1") return `${table} mark`;
  if (url.searchParams.get("select") === "id,updated_at" || url.searchParams.get("select") === "id,created_at") return `${table} stamps`;
  return `${table} read`;
}

/** The kinds of two snapshots' difference, largest first. */
function kindsBetween(before, after) {
  const rows = [];
  for (const [kind, a] of after) {
    const b = before.get(kind) ?? { requests: 0, sent: 0, received: 0 };
    const row = { kind, requests: a.requests - b.requests, sent: a.sent - b.sent, received: a.received - b.received };
    if (row.requests > 0 || row.received > 0) rows.push(row);
  }
  return rows.sort((x, y) => y.sent + y.received - (x.sent + x.received));
}

const scriptSeconds = async (w) => (await w.cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ScriptDuration").value;
const snapshot = async (windows) =>
  Promise.all(windows.map(async (w) => ({ sent: w.sent, received: w.received, requests: w.requests, script: await scriptSeconds(w), kinds: new Map([...w.kinds].map(([k, v]) => [k, { ...v }])) })));
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
const wait = (ms) => new Promise((r) => setTimeout(r, ms));

const devices = [await openDevice("device A"), await openDevice("device B")];
const all = devices.flatMap((d) => d.windows);
for (const w of all) await w.page.evaluate(() => window.__bench.start());
// The first synchronisation of a newly signed-in device moves the account once; idle is what follows.
await untilReal(async () => (await Promise.all(all.map((w) => w.page.evaluate(() => [window.__bench.role, window.__bench.history(), window.__bench.notes])))).every(([role, h, n]) => h === 100 && (role !== "scratchpad" || n === 400)), 120_000);
await wait((5 * 60_000) / SPEED);

const before = await snapshot(all);
const started = realNow();
await wait((minutes * 60_000) / SPEED);
const after = await snapshot(all);
console.log(`idle sync, ${minutes} min of account time at ${SPEED}x (${((realNow() - started) / 1000).toFixed(0)} s real), account: 10,000 history rows, 400 notes (one of 1 MB), 2,000 snippets, 50 words`);
let total = 0;
for (const [i, w] of all.entries()) {
  const sent = after[i].sent - before[i].sent;
  const received = after[i].received - before[i].received;
  total += sent + received;
  console.log(`  ${w.name.padEnd(20)} traffic ${kb(sent + received).padStart(9)} (sent ${kb(sent)}, received ${kb(received)}), ${after[i].requests - before[i].requests} requests, script ${(after[i].script - before[i].script).toFixed(2)} s`);
  for (const k of kindsBetween(before[i].kinds, after[i].kinds)) {
    console.log(`      ${k.kind.padEnd(22)} ${String(k.requests).padStart(5)} requests ${kb(k.sent + k.received).padStart(9)} (sent ${kb(k.sent)}, received ${kb(k.received)})`);
  }
}
for (const d of devices) {
  const idx = d.windows.map((w) => all.indexOf(w));
  const sum = idx.reduce((n, i) => n + after[i].sent - before[i].sent + after[i].received - before[i].received, 0);
  console.log(`  ${d.windows[0].name.split(" ").slice(0, 2).join(" ")}: ${kb(sum)} in all`);
}

// One change: a snippet added on device A, until device B has it.
const mark = await snapshot(all);
await devices[0].windows[1].page.evaluate((user) => {
  const id = crypto.randomUUID();
  const now = Date.now();
  const key = `zelvon:v2:user:${user}:snippets:item:${id}`;
  localStorage.setItem(key, JSON.stringify({ item: { id, trigger: "one more", content: "added on A", category: "personal", createdAt: now, updatedAt: now }, version: crypto.randomUUID(), pending: true, deleted: false }));
  window.dispatchEvent(new CustomEvent("zelvon:collection-changed", { detail: `zelvon:v2:user:${user}:snippets:item:` }));
}, userId);
await untilReal(async () => (await devices[1].windows[0].page.evaluate((user) => Object.keys(localStorage).some((k) => k.startsWith(`zelvon:v2:user:${user}:snippets:item:`) && localStorage.getItem(k).includes("added on A")), userId)), 120_000);
const changed = await snapshot(all);
let changeBytes = 0;
let changeRequests = 0;
for (const [i] of all.entries()) {
  changeBytes += changed[i].sent - mark[i].sent + changed[i].received - mark[i].received;
  changeRequests += changed[i].requests - mark[i].requests;
}
console.log(`  one snippet added on device A until device B has it: ${kb(changeBytes)}, ${changeRequests} requests (all windows of both devices)`);
// The snippet rows that went up from A and came down at B: one up, at most the changed ones down.
for (const [d, direction] of [[devices[0], "up from"], [devices[1], "down at"]]) {
  const field = direction === "up from" ? "sent" : "received";
  const rows = d.windows.flatMap((w) => {
    const i = all.indexOf(w);
    return kindsBetween(mark[i].kinds, changed[i].kinds).filter((k) => k.kind.startsWith("snippets "));
  });
  const bytes = rows.reduce((n, k) => n + k[field], 0);
  const kinds = [...new Set(rows.map((k) => k.kind))].map((kind) => `${kind} ${rows.filter((k) => k.kind === kind).reduce((n, k) => n + k.requests, 0)}`).join(", ");
  console.log(`  snippets ${direction} ${d.windows[0].name.split(" ").slice(0, 2).join(" ")}: ${(bytes / 1024).toFixed(1)} KB ${field} (${kinds})`);
}

console.log(`  idle traffic of both devices: ${kb(total)}`);

for (const d of devices) await d.desktop.close();
await site.close();
await standin.close();
