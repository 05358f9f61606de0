// The avatar crop in a real browser: its file reader, image decoder and canvas encoder.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { after, before, test } from "node:test";
import { build } from "vite";
import { startDesktop } from "./harness.mjs";

let out;
let server;
let url;
let desktop;
let page;

before(async () => {
  out = await mkdtemp(join(tmpdir(), "zelvon-avatar-page-"));
  const define = (v) => JSON.stringify(v);
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "avatar-page"),
    logLevel: "warn",
    define: {
      __ZELVON_API_URL__: define("http://127.0.0.1:9"),
      __ZELVON_BACKEND_URL__: define(""),
      __ZELVON_BACKEND_KEY__: define(""),
      __ZELVON_SITE_URL__: define("https://site.example"),
    },
    build: { outDir: out, emptyOutDir: true },
  });
  server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://x").pathname;
    const file = normalize(join(out, path === "/" ? "index.html" : path));
    try {
      if (!file.startsWith(out)) throw new Error("outside");
      const body = await readFile(file);
      response.writeHead(200, { "content-type": extname(file) === ".js" ? "text/javascript" : "text/html" });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  url = `http://127.0.0.1:${server.address().port}/`;
  desktop = await startDesktop();
  page = await desktop.open(url);
  await page.waitForFunction(() => Boolean(window.__avatar));
});

after(async () => {
  await desktop?.close();
  await new Promise((done) => (server ? server.close(done) : done()));
  if (out) await rm(out, { recursive: true, force: true });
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
    // Nothing of the bands outside the square reaches the edges of the result.
    for (const pixel of result.corners) assert.ok(green(pixel), `pixel ${pixel} is not the square's green`);
    // Well within what the backend accepts for an avatar.
    assert.ok(result.length < 350_000, `data URL of ${result.length} characters`);
  });
}

test("a file that is no image fails the crop", async () => {
  assert.match(await page.evaluate(() => window.__avatar.cropBroken()), /^failed: /);
});
