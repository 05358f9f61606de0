// The pill laid out for real in a 480 x 500 window: what it reports to the shell as visible and
// clickable, when it switches click-through, and how a dock drag moves it.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { serveFolder, startDesktop, until as untilWithin } from "./harness.mjs";

let out;
let site;
let desktop;

async function buildPage() {
  out = await mkdtemp(join(tmpdir(), "zelvon-pill-page-"));
  const define = (v) => JSON.stringify(v);
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "pill-page"),
    logLevel: "warn",
    plugins: [react(), tailwindcss()],
    define: {
      __ZELVON_API_URL__: define("http://127.0.0.1:9"),
      __ZELVON_BACKEND_URL__: define(""),
      __ZELVON_BACKEND_KEY__: define(""),
      __ZELVON_SITE_URL__: define(""),
    },
    build: { outDir: out, emptyOutDir: true },
  });
  const served = await serveFolder(out);
  return { url: `${served.url}/`, close: served.close };
}

before(async () => {
  site = await buildPage();
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
  await site?.close();
  if (out) await rm(out, { recursive: true, force: true });
});

const until = (check, timeout = 5000) => untilWithin(check, timeout);

const calls = (name) => desktop.shell.calls.filter((call) => call.label === "main" && call.name === name);
const lastReport = () => calls("set_pill_interaction_regions").at(-1)?.args;
const lastPassthrough = () => calls("set_cursor_passthrough").at(-1)?.args.ignore;
const box = (page, selector) =>
  page.evaluate((s) => {
    const r = document.querySelector(s)?.getBoundingClientRect();
    return r ? { x: r.left, y: r.top, width: r.width, height: r.height } : null;
  }, selector);
/** Waits until a report arrives after `count` earlier ones and the layout has settled. */
async function reportAfter(count, check = () => true) {
  return until(() => {
    const reports = calls("set_pill_interaction_regions");
    const report = reports.at(-1)?.args;
    return reports.length > count && check(report) ? report : null;
  });
}
const grow = ({ x, y, width, height }, g, view = { width: 480, height: 500 }) => {
  const left = Math.max(0, x - g);
  const top = Math.max(0, y - g);
  return { x: left, y: top, width: Math.max(1, Math.min(view.width, x + width + g) - left), height: Math.max(1, Math.min(view.height, y + height + g) - top) };
};

test("reports the capsule, its controls and its flyout as they lay out, and switches click-through", async () => {
  const page = await desktop.open(site.url, "main");
  await page.setViewportSize({ width: 480, height: 500 });
  await page.locator(".skiv-pill").waitFor();

  // Start-up: dock, report, then click-through on.
  await until(() => calls("set_cursor_passthrough").length > 0);
  const names = desktop.shell.calls.filter((c) => c.label === "main").map((c) => c.name);
  const first = (name) => names.indexOf(name);
  assert.ok(first("dock_pill_position") < first("set_pill_interaction_regions"));
  assert.ok(first("set_pill_interaction_regions") < first("set_cursor_passthrough"));
  assert.deepEqual(calls("dock_pill_position")[0].args, { preset: "bottom-center" });
  assert.equal(lastPassthrough(), true);

  // Collapsed at the bottom: 48 x 22, 6 px above the bottom edge, centred.
  let report = await reportAfter(0, (r) => r.regions[0].width === 48);
  const collapsed = { x: 216, y: 472, width: 48, height: 22 };
  assert.deepEqual(report.regions, [collapsed]);
  assert.deepEqual(report.visualRegions, [grow(collapsed, 8)]);
  assert.deepEqual([report.viewportWidth, report.viewportHeight], [480, 500]);

  // Hover: the window takes the cursor, the capsule expands around its controls, and the report
  // grows to the capsule, the chevron and the controls.
  let count = calls("set_pill_interaction_regions").length;
  await page.mouse.move(240, 483);
  await until(() => lastPassthrough() === false);
  await until(() => calls("set_pill_expanded").at(-1)?.args.expanded === true);
  await page.waitForTimeout(400);
  count = calls("set_pill_interaction_regions").length - 1;
  report = await reportAfter(count);
  const capsule = await box(page, ".skiv-pill");
  const controls = await box(page, "[data-pill-controls]");
  const chevron = await box(page, "#skiv-language-button");
  assert.equal(capsule.width, controls.width + 12);
  assert.equal(capsule.height, controls.height + 12);
  assert.deepEqual(report.regions, [capsule, chevron]);
  assert.deepEqual(report.visualRegions, [grow(capsule, 8), grow(chevron, 8), grow(controls, 8)]);

  // The history flyout opens above the capsule with a 14 px gap and joins the report.
  count = calls("set_pill_interaction_regions").length;
  await page.getByRole("button", { name: "History", exact: true }).click();
  await until(() => calls("open_pill_flyout").length === 1);
  await page.waitForTimeout(400);
  report = await reportAfter(count - 1);
  const flyout = await box(page, '[data-pill-panel="history"]');
  const capsuleNow = await box(page, ".skiv-pill");
  assert.equal(flyout.width, 340);
  assert.ok(Math.abs(flyout.y + flyout.height + 14 - capsuleNow.y) < 1, "14 px above the capsule");
  assert.deepEqual(report.regions, [capsuleNow, await box(page, "#skiv-language-button"), flyout], "the flyout is clickable");

  // Leaving both for longer than the grace period closes the flyout, collapses and lets clicks through.
  await page.mouse.move(20, 20);
  await until(() => lastPassthrough() === true);
  await until(() => calls("close_pill_flyout").length > 0);
  await page.locator('[data-pill-panel="history"]').waitFor({ state: "detached" });
  report = await reportAfter(0, (r) => r.regions.length === 1 && r.regions[0].width === 48);
  assert.deepEqual(report.regions, [collapsed]);

  // The shell showing the pill again asks for a fresh report.
  count = calls("set_pill_interaction_regions").length;
  await desktop.shell.deliver("main", "zelvon://pill-shown", null);
  await reportAfter(count);
  await page.close();
});

test("a dock drag from the capsule's surface moves the pill to the dropped edge", async () => {
  const page = await desktop.open(site.url, "main");
  await page.setViewportSize({ width: 480, height: 500 });
  await page.locator(".skiv-pill").waitFor();
  await page.mouse.move(240, 483);
  await page.waitForTimeout(400);
  const capsule = await box(page, ".skiv-pill");

  // Pressing a button and moving far starts nothing.
  const mic = await box(page, "#skiv-mic-button");
  await page.mouse.move(mic.x + mic.width / 2, mic.y + mic.height / 2);
  await page.mouse.down();
  await page.mouse.move(mic.x + mic.width / 2 + 50, mic.y + mic.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.equal(calls("start_dock_drag").length, 0);

  // The bare margin of the capsule arms the drag; 5 px of travel starts it.
  await page.mouse.move(capsule.x + 2, capsule.y + capsule.height / 2);
  await page.mouse.down();
  await page.mouse.move(capsule.x + 8, capsule.y + capsule.height / 2, { steps: 2 });
  await until(() => calls("start_dock_drag").length === 1);
  await page.locator("[data-dock-overlay]").waitFor();
  const reportsDuringDrag = calls("set_pill_interaction_regions").length;

  // The shell has stretched the window over the monitor; events move the preview.
  await page.setViewportSize({ width: 1280, height: 720 });
  await desktop.shell.deliver("main", "zelvon://dock-drag", { x: 1200, y: 360, preset: "right-center", finished: false, reveal: true });
  // A reveal asked before the window took the monitor's size is asked again after the resize.
  await until(() => calls("reveal_dock_drag_overlay").some((c) => c.args.viewportWidth === 1280 && c.args.viewportHeight === 720));
  assert.equal(await page.locator('[data-dock-target="right-center"]').getAttribute("data-active"), "true");
  assert.equal(calls("set_pill_interaction_regions").length, reportsDuringDrag, "no report during a drag");

  // Dropped: the shell docked the window at the right edge and sends the final event.
  await page.mouse.up();
  await page.setViewportSize({ width: 480, height: 500 });
  const count = calls("set_pill_interaction_regions").length;
  await desktop.shell.deliver("main", "zelvon://dock-drag", { x: 1200, y: 360, preset: "right-center", finished: true, reveal: false });
  assert.equal(await page.evaluate(() => localStorage.getItem("skiv_dock_preset")), "right-center");
  const report = await reportAfter(count, (r) => r.regions[0].height === 48);
  assert.deepEqual(report.regions[0], { x: 480 - 6 - 22, y: (500 - 48) / 2, width: 22, height: 48 });

  // Docked at the right, the capsule stands upright and its panels open to its left.
  await page.mouse.move(470, 250);
  await page.waitForTimeout(400);
  await page.getByRole("button", { name: "History", exact: true }).click();
  await page.waitForTimeout(400);
  const upright = await box(page, ".skiv-pill");
  const flyout = await box(page, '[data-pill-panel="history"]');
  assert.ok(upright.height > upright.width);
  assert.ok(Math.abs(flyout.x + flyout.width + 14 - upright.x) < 1, "14 px left of the capsule");
  await page.close();
});

test("a click inside the open flyout does not hold it open; focus put there by the keyboard does", async () => {
  const page = await desktop.open(site.url, "main");
  await page.setViewportSize({ width: 480, height: 500 });
  // Docked at the bottom again, whatever an earlier test left stored.
  await page.evaluate(() => localStorage.removeItem("skiv_dock_preset"));
  await page.reload();
  await page.locator(".skiv-pill").waitFor();
  const panel = page.locator('[data-pill-panel="history"]');
  const openHistory = async () => {
    await page.mouse.move(240, 483);
    await page.getByRole("button", { name: "History", exact: true }).click();
    await panel.waitFor();
  };
  const focusedInPanel = () => page.evaluate(() => !!document.activeElement?.closest('[data-pill-panel="history"]'));

  // A real click on a row's button focuses it; leaving still closes the flyout.
  await openHistory();
  await panel.getByRole("button", { name: "Copy text" }).first().click();
  assert.equal(await focusedInPanel(), true, "the click focused the button");
  await page.mouse.move(20, 20);
  await panel.waitFor({ state: "detached" });
  await until(() => lastPassthrough() === true);

  // Tabbed into the flyout, the pointer's leaving keeps it open for the keyboard user.
  await openHistory();
  for (let i = 0; i < 30 && !(await focusedInPanel()); i++) await page.keyboard.press("Tab");
  assert.equal(await focusedInPanel(), true, "Tab reaches the flyout");
  const closes = calls("close_pill_flyout").length;
  await page.mouse.move(20, 20);
  await page.mouse.move(22, 22);
  // Well past the leave grace: a wait for something that must not happen.
  await new Promise((done) => setTimeout(done, 1000));
  assert.equal(await panel.count(), 1, "the flyout stays open");
  assert.equal(calls("close_pill_flyout").length, closes);
  await page.keyboard.press("Escape");
  await panel.waitFor({ state: "detached" });
  await page.close();
});
