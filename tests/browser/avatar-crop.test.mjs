// The avatar crop in a real browser: its file reader, image decoder and canvas encoder.
import assert from "node:assert/strict";
import { resolve } from "node:path";
import { after, before, test } from "node:test";
import { buildTestPage, startDesktop } from "./harness.mjs";

let site;
let desktop;
let page;

before(async () => {
  site = await buildTestPage(resolve(import.meta.dirname, "avatar-page"), { serviceUrl: "http://127.0.0.1:9", backendKey: "" });
  desktop = await startDesktop();
  page = await desktop.open(site.url);
  await page.waitForFunction(() => Boolean(window.__avatar));
});

after(async () => {
  await desktop?.close();
  await site?.close();
});

const green = ([r, g, b]) => r < 40 && g > 200 && b < 40;

for (const [width, height, type] of [
  [1200, 800, "image/png"],
  [600, 900, "image/jpeg"],
  [300, 300, "image/webp"],
]) {
  test(`a ${width} x ${height} ${type} photo becomes its centred square as a 512 x 512 WebP`, async () => {
    const result = await page.evaluate(([w, h, t]) => window.__avatar.crop(w, h, t), [width, height, type]);
    assert.equal(result.type, "data:image/webp");
    assert.equal(result.width, 512);
    assert.equal(result.height, 512);
    // Nothing of the red outside the square reaches the corners of the result.
    for (const pixel of result.corners) assert.ok(green(pixel), `pixel ${pixel} is not the square's green`);
    // Well within what the backend accepts for an avatar.
    assert.ok(result.length < 350_000, `data URL of ${result.length} characters`);
  });
}

test("a file that is no image fails the crop", async () => {
  assert.match(await page.evaluate(() => window.__avatar.cropBroken()), /^failed: /);
});
