import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { serveDist, startDesktop, until as untilWithin } from "./harness.mjs";

let server;
let desktop;

before(async () => {
  server = await serveDist();
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
  await server?.close();
});

const screenOf = (page) => page.evaluate(() => document.querySelector("#root [data-screen]")?.getAttribute("data-screen") ?? null);
const until = (condition, timeout = 5000) => untilWithin(condition, timeout);
const rootHtml = (page) => page.evaluate(() => document.getElementById("root").innerHTML);

test("three windows and a plain page take their roles and show their content", async () => {
  // Hold back the platform's window module so the role stays unknown for a while.
  let release;
  const held = new Promise((done) => (release = done));
  await desktop.context.route(/\/assets\/shell-window-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });

  const main = await desktop.open(server.url, "main");
  const dashboard = await desktop.open(server.url, "dashboard");
  const scratchpad = await desktop.open(server.url, "scratchpad");

  assert.equal(await dashboard.title(), "Zelvon AI | Voice Dictation for Windows");
  for (const page of [main, dashboard, scratchpad]) {
    const loading = page.getByRole("status", { name: "Memuat Zelvon" });
    await loading.waitFor();
    assert.equal(await screenOf(page), "loading");
  }
  // The storage check is asked at once: it changes no window.
  const early = desktop.shell.calls.filter((c) => !c.name.includes("|") && c.name !== "check_local_storage");
  assert.deepEqual(early, [], "no window command before the role is known");

  release();
  await dashboard.locator('[data-screen="SignedOutRoot"]').waitFor();
  await scratchpad.locator('[data-screen="SignedOutRoot"]').waitFor();
  await main.waitForFunction(() => document.getElementById("root").innerHTML === "", undefined, { polling: 100 });
  assert.equal(await rootHtml(main), "");

  // Only the pill window applies the visibility rule: signed out, it hides the pill and opens the dashboard.
  await until(() => desktop.shell.calls.some((c) => c.name === "open_dashboard"));
  const windowCommands = desktop.shell.calls.filter((c) => ["hide_pill", "show_pill", "open_dashboard"].includes(c.name));
  assert.deepEqual(
    windowCommands.map((c) => `${c.label}:${c.name}`).slice(0, 2),
    ["main:hide_pill", "main:open_dashboard"],
  );
  assert.ok(windowCommands.every((c) => c.label === "main"));

  const roleOf = (page) => page.evaluate(() => document.documentElement.dataset.windowRole);
  assert.deepEqual(await Promise.all([main, dashboard, scratchpad].map(roleOf)), ["main", "dashboard", "scratchpad"]);
  const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await background(main), "rgba(0, 0, 0, 0)");
  assert.equal(await background(dashboard), "rgb(255, 255, 255)");

  const plain = await desktop.open(server.url);
  await plain.locator('[data-screen="SignedOutRoot"]').waitFor();
  assert.equal(await plain.evaluate(() => "__ZELVON_IPC__" in window), false);
  assert.equal(await roleOf(plain), "browser");
  for (const page of [main, dashboard, scratchpad, plain]) {
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), [], "the page keeps to its content-security policy");
    assert.ok((await page.evaluate(() => document.fonts.load('600 16px "Inter"').then((faces) => faces.length))) > 0, "the product font loads");
  }
  await desktop.context.unroute(/\/assets\/shell-window-[^/]+\.js$/);
});

test("the loading label follows the device's interface language", async () => {
  const page = await desktop.open(server.url, "dashboard");
  await page.evaluate(() => localStorage.setItem("zelvon:app_language", "en"));
  let release;
  const held = new Promise((done) => (release = done));
  await page.route(/\/assets\/shell-window-[^/]+\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.reload();
  await page.getByRole("status", { name: "Loading Zelvon" }).waitFor();
  release();
  await page.locator('[data-screen="SignedOutRoot"]').waitFor();
  await page.evaluate(() => localStorage.removeItem("zelvon:app_language"));
});
