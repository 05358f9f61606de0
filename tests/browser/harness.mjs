// Browser-test harness: serves dist/ on a free loopback port, starts Debian's Chromium through
// playwright-core with a fresh profile, and plays the desktop shell for pages of one context, so
// that each page can act as one of the three windows.
import { createServer } from "node:http";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { chromium } from "playwright-core";
import { build } from "vite";

const distDir = resolve(import.meta.dirname, "../../dist");
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".png": "image/png",
  ".json": "application/json",
};

// The page's policy as the shell serves it: scripts only from the origin, inline styles, fonts and
// images also from data addresses, connections to the origin and the local stand-in services.
export const contentSecurityPolicy = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "img-src 'self' data: blob:",
  "media-src 'self' blob:",
  "connect-src 'self' http://127.0.0.1:8787 http://localhost:8787",
  "object-src 'none'",
  "base-uri 'self'",
  "frame-ancestors 'none'",
].join("; ");

export async function serveDist() {
  await stat(join(distDir, "index.html")).catch(() => {
    throw new Error("dist/index.html is missing: run `npm run build` first");
  });
  return serveFolder(distDir, contentSecurityPolicy);
}

/** Serves a built page folder on a free loopback port; unknown paths get its index.html. */
export async function serveFolder(dir, policy) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    let file = normalize(join(dir, path));
    // Only files inside the folder itself: a sibling whose name merely begins the same is not.
    if (file !== dir && !file.startsWith(dir + sep)) file = join(dir, "index.html");
    try {
      if (!(await stat(file)).isFile()) file = join(dir, "index.html");
    } catch {
      file = join(dir, "index.html");
    }
    const body = await readFile(file);
    const headers = { "content-type": types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" };
    if (policy && extname(file) === ".html") headers["content-security-policy"] = policy;
    response.writeHead(200, headers);
    response.end(body);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) };
}

const chromiumFlags = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Built-in operations the capability grants none of; the pages fall back to the shell's commands.
const refusedBuiltins = new Set(["window|start_dragging", "window|minimize", "window|toggle_maximize"]);

/**
 * One browser context whose pages share storage like the shell's three windows. `shell.calls`
 * records every call as { label, name, args }; `shell.answer(name, fn)` scripts a command.
 * `fakeAudioFile` (a WAV file) gives the pages a fake microphone that plays it, granted without
 * a prompt, and lets audio contexts run without a user gesture; `extraArgs` adds browser flags.
 */
export async function startDesktop({ fakeAudioFile, extraArgs = [] } = {}) {
  const profile = await mkdtemp(join(tmpdir(), "zelvon-browser-"));
  const media = fakeAudioFile
    ? [
        "--use-fake-device-for-media-stream",
        "--use-fake-ui-for-media-stream",
        `--use-file-for-fake-audio-capture=${fakeAudioFile}`,
        "--autoplay-policy=no-user-gesture-required",
      ]
    : [];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [...chromiumFlags, ...media, ...extraArgs],
  });
  const pages = new Map();
  const calls = [];
  const scripted = new Map();
  const deliver = async (label, name, payload) => {
    const page = pages.get(label);
    if (page) await page.evaluate(([n, p]) => window.__ZELVON_IPC__?.onEvent?.(n, p), [name, payload]);
  };
  const shell = {
    calls,
    answer(name, fn) {
      scripted.set(name, fn);
    },
    deliver,
    async emitAll(name, payload) {
      for (const label of pages.keys()) await deliver(label, name, payload);
    },
  };
  await context.exposeBinding("__zelvonTestInvoke", async ({ page }, name, args) => {
    const label = [...pages.entries()].find(([, p]) => p === page)?.[0] ?? "?";
    calls.push({ label, name, args });
    if (scripted.has(name)) return scripted.get(name)(args, label);
    if (refusedBuiltins.has(name)) throw new Error(`${name} not allowed`);
    switch (name) {
      case "request_recording_action":
        await deliver("main", "zelvon://recording-command", args.action);
        return null;
      case "broadcast_recording_state":
        await shell.emitAll("zelvon://recording-state", args.payload);
        return null;
      case "webview|get_all":
        return [...pages.keys()].map((l) => ({ label: l, windowLabel: l }));
      case "window|is_focused":
      case "window|is_maximized":
        return false;
      case "apply_global_shortcut":
        return args.shortcut;
      default:
        return null;
    }
  });

  return {
    context,
    shell,
    /** A page playing the window `label`; without a label, a plain browser page. */
    async open(url, label) {
      const page = await context.newPage();
      // Every refusal of the page's policy is kept for the test to read.
      await page.addInitScript(() => {
        window.__cspViolations = [];
        document.addEventListener("securitypolicyviolation", (event) => {
          window.__cspViolations.push(`${event.violatedDirective} ${event.blockedURI}`);
        });
      });
      if (label) {
        pages.set(label, page);
        await page.addInitScript((windowLabel) => {
          window.__ZELVON_IPC__ = {
            label: windowLabel,
            invoke: (name, args) => window.__zelvonTestInvoke(name, args ?? {}),
            onEvent: null,
          };
        }, label);
      }
      await page.goto(url);
      return page;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** The build-time service settings of a page talking to `serviceUrl` for both services. */
function serviceDefines(serviceUrl, backendKey, siteUrl) {
  const define = (v) => JSON.stringify(v);
  return {
    __ZELVON_API_URL__: define(serviceUrl),
    __ZELVON_BACKEND_URL__: define(serviceUrl),
    __ZELVON_BACKEND_KEY__: define(backendKey),
    __ZELVON_SITE_URL__: define(siteUrl),
  };
}

/**
 * Builds the test page in `dir` (an index.html and its script) with the service addresses set to
 * `serviceUrl`, and serves it on a free loopback port, with the content policy `policy` when one
 * is given, and the build's `plugins` (the style sheet's, for a page laid out as the program lays it out).
 * `close` stops the server and removes the build.
 */
export async function buildTestPage(dir, { serviceUrl, backendKey, siteUrl = "https://site.example", policy, plugins = [] }) {
  const out = await mkdtemp(join(tmpdir(), "zelvon-test-page-"));
  await build({
    configFile: false,
    root: dir,
    logLevel: "warn",
    plugins,
    define: serviceDefines(serviceUrl, backendKey, siteUrl),
    build: { outDir: out, emptyOutDir: true },
  });
  const server = createServer(async (request, response) => {
    const path = new URL(request.url ?? "/", "http://x").pathname;
    let file = normalize(join(out, path === "/" ? "index.html" : path));
    if (!file.startsWith(out)) file = join(out, "index.html");
    try {
      const body = await readFile(file);
      const types = { ".js": "text/javascript", ".css": "text/css" };
      const headers = { "content-type": types[extname(file)] ?? "text/html" };
      if (policy && extname(file) !== ".js") headers["content-security-policy"] = policy;
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    async close() {
      await new Promise((done) => server.close(done));
      await rm(out, { recursive: true, force: true });
    },
  };
}

/**
 * Builds the whole application with its service addresses set to `serviceUrl` (the stand-in) and
 * serves it with the shell's content-security policy, the stand-in admitted. `close` stops the
 * server and removes the build.
 */
export async function buildApp({ serviceUrl, backendKey, siteUrl = "https://site.example" }) {
  const root = resolve(import.meta.dirname, "../..");
  const out = await mkdtemp(join(tmpdir(), "zelvon-app-page-"));
  await build({
    configFile: join(root, "vite.config.ts"),
    root,
    logLevel: "warn",
    define: serviceDefines(serviceUrl, backendKey, siteUrl),
    build: { outDir: out, emptyOutDir: true },
  });
  const policy = contentSecurityPolicy.replace("connect-src 'self'", `connect-src 'self' ${new URL(serviceUrl).origin}`);
  const served = await serveFolder(out, policy);
  return {
    url: `${served.url}/`,
    async close() {
      await served.close();
      await rm(out, { recursive: true, force: true });
    },
  };
}

/** The address the built pages send their service requests to (the local flavour's default). */
export const builtServiceAddress = "http://127.0.0.1:8787";

/**
 * Sends the built pages' service requests to a test's own stand-in on its free port. A request
 * still on its way when the context closes (a background token refresh) is dropped.
 */
export async function routeToStandin(context, standinUrl) {
  await context.route(`${builtServiceAddress}/**`, async (route) => {
    const url = route.request().url().replace(builtServiceAddress, standinUrl);
    try {
      await route.fulfill({ response: await route.fetch({ url }) });
    } catch {
      // The context closed meanwhile.
    }
  });
}

/** Polls `check` (which may be async) until it answers something truthy, and answers that. */
export async function until(check, timeout = 20_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((done) => setTimeout(done, 25));
  }
}
