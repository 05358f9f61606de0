// Layout of the finished screens at the window sizes the shell gives: what a person would see as
// clipped, doubled or squeezed, measured in a real browser.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startDesktop } from "./harness.mjs";
import { serveScreensPage, windowSizes } from "./screens-page.mjs";

let site;
let desktop;

before(async () => {
  site = await serveScreensPage();
  desktop = await startDesktop();
});
after(async () => {
  await desktop?.close();
  await site?.close();
});

async function open(query, kind) {
  const page = await desktop.open(`${site.url}?${query}`, kind === "pill" ? "main" : kind);
  const [width, height] = windowSizes[kind];
  await page.setViewportSize({ width, height });
  return page;
}

const inside = (inner, outer) =>
  inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

test("a history button's tooltip lies wholly inside the list, also on the first entry", async () => {
  for (const lang of ["id", "en"]) {
    const page = await open(`screen=pill&lang=${lang}&history=3`, "pill");
    await page.locator(".skiv-pill").hover();
    await page.getByRole("button", { name: lang === "en" ? "History" : "Riwayat", exact: true }).click();
    const rows = page.locator("[data-history-id]");
    await rows.first().waitFor();
    // Header buttons and the first and last rows' buttons: the edges where a list would clip.
    const buttons = [
      page.getByRole("button", { name: lang === "en" ? "Close history" : /Tutup riwayat/ }),
      rows.first().getByRole("button").nth(0),
      rows.first().getByRole("button").nth(2),
      rows.last().getByRole("button").nth(1),
    ];
    for (const button of buttons) {
      await button.hover();
      const tip = page.locator("[role=dialog] [role=tooltip]");
      await tip.waitFor();
      const [tipBox, clipBox] = await tip.evaluate((element) => {
        let clip = element.parentElement;
        while (clip && getComputedStyle(clip).overflowY === "visible") clip = clip.parentElement;
        const box = (e) => e.getBoundingClientRect().toJSON();
        return [box(element), box(clip ?? document.documentElement)];
      });
      assert.ok(inside(tipBox, clipBox), `${lang}: tooltip ${JSON.stringify(tipBox)} leaves ${JSON.stringify(clipBox)}`);
      // Off the button but inside the flyout, which closes once the pointer leaves it.
      await page.locator("[role=dialog] p").first().hover();
      await tip.waitFor({ state: "detached" });
    }
    await page.close();
  }
});

test("the snippet search shows one close control, not also the browser's own clear cross", async () => {
  const page = await open("screen=snippets&lang=en", "dashboard");
  await page.getByRole("button", { name: "Search snippets" }).click();
  const field = page.getByRole("searchbox", { name: "Search snippets" });
  // The field's right end, where the browser draws its cross once there is text, stays as it was;
  // inset from the rounded border, whose edge pixels shift by a fraction as the field settles.
  const box = await field.boundingBox();
  const end = { x: box.x + box.width - 32, y: box.y + 6, width: 26, height: box.height - 12 };
  await page.mouse.move(5, 5);
  const shot = () => page.screenshot({ clip: end, animations: "disabled" });
  const empty = await shot();
  await field.fill("rapat");
  assert.ok(empty.equals(await shot()), "a clear cross appeared in the field");
  await page.getByRole("button", { name: "Close search" }).waitFor();
  await page.close();
});

test("in a narrow window the languages dialog leaves the language grid room for several rows", async () => {
  const page = await open("screen=languages&lang=id&auto=false", "scratchpad");
  const grid = page.getByRole("button", { name: /English/ }).first().locator("xpath=ancestor::div[contains(@class,'overflow-y-auto')][1]");
  await grid.waitFor();
  const card = await page.getByRole("button", { name: /English/ }).first().boundingBox();
  const box = await grid.boundingBox();
  assert.ok(box.height >= 2 * card.height, `grid ${box.height}px high for cards of ${card.height}px`);
  await page.close();
});

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

test("a toast keeps off the title bar's buttons, its icon off its text, and speaks in the application's font", async () => {
  for (const kind of ["dashboard", "scratchpad"]) {
    const page = await open("screen=toast&lang=id", kind);
    const toast = page.locator("[data-sonner-toast]");
    await toast.waitFor();
    await page.waitForFunction(() => document.querySelector("[data-sonner-toast]")?.getAttribute("data-mounted") === "true");
    // The toast slides in from above: measure it once it has come down past the title bar, or after 10 s.
    await page.waitForFunction(() => {
      const card = document.querySelector("[data-sonner-toast]").getBoundingClientRect();
      const bar = [...document.querySelectorAll("[data-window-bar] button")].map((b) => b.getBoundingClientRect().bottom);
      return bar.length > 0 && card.top >= Math.max(...bar);
    }, null, { timeout: 10000 }).catch(() => {});
    const measured = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect().toJSON();
      const card = document.querySelector("[data-sonner-toast]");
      const title = card.querySelector("[data-title]");
      const range = document.createRange();
      range.selectNodeContents(title);
      return {
        toast: box(card),
        icon: box(card.querySelector("[data-icon] > span")),
        text: range.getBoundingClientRect().toJSON(),
        font: getComputedStyle(title).fontFamily,
        bar: [...document.querySelectorAll("[data-window-bar] button")].map(box),
      };
    });
    assert.ok(measured.bar.length > 0);
    for (const button of measured.bar) assert.ok(!overlaps(measured.toast, button), `${kind}: toast ${JSON.stringify(measured.toast)} covers a title-bar button ${JSON.stringify(button)}`);
    assert.ok(measured.icon.right <= measured.text.left, `${kind}: icon tile ends at ${measured.icon.right}, the text starts at ${measured.text.left}`);
    assert.match(measured.font, /^"?Inter/);
    await page.close();
  }
});

test("the onboarding's microphone list shows all its choices, not cut by its card", async () => {
  const page = await open("screen=onboarding&lang=id&step=microphone&microphones=6", "scratchpad");
  await page.getByRole("combobox").click();
  const options = page.getByRole("option");
  await options.nth(6).waitFor();
  // Each choice is what the window shows at its place: nothing clips or covers it.
  for (const option of await options.all()) {
    const shown = await option.evaluate((element) => {
      const r = element.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit !== null && element.contains(hit);
    });
    assert.ok(shown, `${await option.textContent()} is hidden`);
  }
  await page.close();
});
