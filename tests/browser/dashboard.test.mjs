// The dashboard window through the real page: a signed-in user's feed with search, copy and
// delete, the title bar's drag and maximise, the interface language, the insights summary and
// the notes page, against the stand-in services and a simulated shell.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { createTestStandin, testHeaders } from "../../tools/standin/src/testing.js";
import { buildApp, startDesktop, until } from "./harness.mjs";

const key = "dashboard-test-key";
let standin;
let site;
let desktop;
let dashboard;
let userId;

const callsNamed = (name) => desktop.shell.calls.filter((c) => c.name === name);
const hour = 3_600_000;

before(async () => {
  standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `dashboard-${Date.now()}-${Math.random()}`, anonKey: key });
  const serviceUrl = await standin.listen(0);
  site = await buildApp({ serviceUrl, backendKey: key });
  desktop = await startDesktop();

  const post = async (path, body) =>
    (await fetch(serviceUrl + path, { method: "POST", headers: { "Content-Type": "application/json", apikey: key, ...testHeaders }, body: JSON.stringify(body) })).json();
  const [seeded] = (await post("/__standin/seed", { users: [{ email: "dewi.lestari@example.com", password: "secret-pass" }] })).users;
  userId = seeded.id;
  const session = await post("/auth/v1/token?grant_type=password", { email: "dewi.lestari@example.com", password: "secret-pass" });
  assert.ok(session?.access_token, "the stand-in signs the user in");

  const now = Date.now();
  const history = [
    // Stored before dictation texts were cleaned: a bell, a zero-width space and a lone surrogate.
    { id: crypto.randomUUID(), timestamp: now - hour, rawText: "call the bank tomorrow", cleanText: "Call the bank\u0007 tomorrow.\u200B\uD83D", durationMs: 3000, wordCount: 4, hasAudio: false, detectedLanguage: "en", pasteStatus: "pasted" },
    { id: crypto.randomUUID(), timestamp: now - 2 * hour, rawText: "draft the weekly report", cleanText: "Draft the weekly report.", durationMs: 3000, wordCount: 4, hasAudio: false, appId: "slack", appName: "Slack", appCategory: "work" },
  ];
  const settings = { version: 3, value: { onboardingCompleted: true, appLanguage: "en", localDataStorage: "store_locally", privateCloudSync: false, firstName: "Dewi" } };
  const storageKey = `sb-${new URL(serviceUrl).hostname.split(".")[0]}-auth-token`;

  dashboard = await desktop.open(site.url, "dashboard");
  await dashboard.evaluate(
    (entries) => {
      for (const [name, value] of entries) localStorage.setItem(name, value);
    },
    [
      [storageKey, JSON.stringify({ expires_at: Math.floor(now / 1000) + 3600, ...session })],
      [`zelvon:v2:user:${userId}:settings`, JSON.stringify(settings)],
      [`zelvon:v2:user:${userId}:history`, JSON.stringify(history)],
    ],
  );
  await dashboard.reload();
  await dashboard.getByRole("heading", { name: "Welcome back, Dewi" }).waitFor();
});

after(async () => {
  await desktop?.close();
  await site?.close();
  await standin?.close();
});

const entries = () => dashboard.locator("[data-history-id]");

test("the feed lists the history, searches it, copies and deletes an entry", async () => {
  assert.equal(await entries().count(), 2);
  await dashboard.getByRole("button", { name: "Search history..." }).click();
  await dashboard.getByRole("searchbox").fill("WEEKLY");
  assert.deepEqual(await entries().allTextContents().then((texts) => texts.map((t) => t.includes("Draft the weekly report."))), [true]);
  await dashboard.getByRole("button", { name: "Close search" }).click();
  await until(async () => (await entries().count()) === 2);

  const first = entries().first();
  const shown = await first.textContent();
  assert.ok(shown.includes("Call the bank tomorrow.\uFFFD") && !/[\u0007\u200B]/.test(shown), `the entry shows its text clean: ${JSON.stringify(shown)}`);
  await first.getByRole("button", { name: "Copy Text" }).click();
  await until(() => callsNamed("clipboard|write_text").some((c) => c.args.text === "Call the bank tomorrow.\uFFFD"));
  await dashboard.getByText("Text copied").waitFor();

  await first.getByRole("button", { name: "Delete" }).click();
  await until(async () => (await entries().count()) === 1);
  await dashboard.getByText("Dictation deleted").waitFor();
  const stored = await dashboard.evaluate((id) => JSON.parse(localStorage.getItem(`zelvon:v2:user:${id}:history`)), userId);
  assert.deepEqual(stored.map((item) => item.cleanText), ["Draft the weekly report."]);
});

test("the title bar drags on a press and toggles maximise once on a double click; close shows the pill", async () => {
  const bar = await dashboard.getByTestId("dashboard-title-bar").boundingBox();
  // Between the account chip and the centred logo: no control there.
  const x = bar.x + bar.width * 0.3;
  const y = bar.y + bar.height / 2;
  const before = desktop.shell.calls.length;
  await dashboard.mouse.click(x, y);
  await until(() => desktop.shell.calls.slice(before).some((c) => c.name === "start_dragging"));

  await new Promise((done) => setTimeout(done, 400));
  const mark = desktop.shell.calls.length;
  await dashboard.mouse.dblclick(x, y);
  await dashboard.getByRole("button", { name: "Restore Window" }).waitFor();
  await new Promise((done) => setTimeout(done, 200));
  const later = desktop.shell.calls.slice(mark).map((c) => c.name);
  assert.equal(later.filter((name) => name === "toggle_maximize_dashboard").length, 1, "one double click gives one toggle");
  assert.equal(later.filter((name) => name === "start_dragging").length, 1, "only the first press of the double click drags");

  const closing = desktop.shell.calls.length;
  await dashboard.getByRole("button", { name: "Close to Background" }).click();
  await until(() => desktop.shell.calls.slice(closing).some((c) => c.name === "show_pill"));
  assert.deepEqual(
    desktop.shell.calls.slice(closing).map((c) => c.name).filter((n) => n === "hide_dashboard" || n === "show_pill"),
    ["hide_dashboard", "show_pill"],
  );
});

test("the interface language, the insights summary and the notes page", async () => {
  await dashboard.getByRole("button", { name: "ID", exact: true }).click();
  await dashboard.getByRole("button", { name: "Wawasan" }).waitFor();
  const saved = await dashboard.evaluate((id) => JSON.parse(localStorage.getItem(`zelvon:v2:user:${id}:settings`)).value.appLanguage, userId);
  assert.equal(saved, "id");
  await dashboard.getByRole("button", { name: "EN", exact: true }).click();
  await dashboard.getByRole("button", { name: "Insights" }).click();

  await dashboard.getByRole("heading", { name: "Insights" }).waitFor();
  await dashboard.getByRole("button", { name: "Copy summary" }).click();
  const summary = await until(() => callsNamed("clipboard|write_text").map((c) => c.args.text).find((text) => text.startsWith("Zelvon activity")));
  assert.equal(summary.split("\n")[0], "Zelvon activity — Last 30 days");
  assert.equal(summary.split("\n")[1], "1 dictations · 4 output words");
  await dashboard.getByRole("tab", { name: "Apps" }).click();
  await dashboard.getByText("100% of tracked dictations").waitFor();

  await dashboard.getByRole("button", { name: "Scratchpad", exact: true }).click();
  const opening = desktop.shell.calls.length;
  await dashboard.getByRole("button", { name: "Start a new note" }).click();
  await until(() => desktop.shell.calls.slice(opening).some((c) => c.name === "open_scratchpad"));
  await dashboard.locator("[data-note-id]").first().waitFor();
  const active = await dashboard.evaluate((id) => localStorage.getItem(`zelvon:v2:user:${id}:scratchpad:active`), userId);
  assert.equal(active, await dashboard.locator("[data-note-id]").first().getAttribute("data-note-id"));
  assert.deepEqual(await dashboard.evaluate(() => window.__cspViolations), [], "the dashboard keeps to its content-security policy");
});
