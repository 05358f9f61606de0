// What the tests of the data page share: a stand-in with its test routes, the page built
// against it, a browser, and calls into the stand-in and into a page's `__data`.
import { resolve } from "node:path";
import { after, before } from "node:test";
import { createTestStandin, testHeaders } from "../../../tools/standin/src/testing.js";
import { buildTestPage, startDesktop } from "../harness.mjs";

export const key = "browser-test-key";

/** Starts everything before the file's tests and stops it after them. */
export function useDataPage({ config = {}, extraArgs = [] } = {}) {
  const env = { standin: null, backendUrl: "", site: null, desktop: null };
  before(async () => {
    env.standin = createTestStandin({ dbPath: ":memory:", jwtSecret: `browser-${Date.now()}-${Math.random()}`, anonKey: key, config });
    env.backendUrl = await env.standin.listen(0);
    env.site = await buildTestPage(resolve(import.meta.dirname), { serviceUrl: env.backendUrl, backendKey: key });
    env.desktop = await startDesktop({ extraArgs });
  });
  after(async () => {
    await env.desktop?.close();
    await env.site?.close();
    await env.standin?.close();
  });
  env.call = async (method, path, body) => {
    const r = await fetch(env.backendUrl + path, { method, headers: { "Content-Type": "application/json", ...testHeaders }, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    return text ? JSON.parse(text) : null;
  };
  return env;
}

export const data = (page, fn, ...args) => page.evaluate(([f, a]) => window.__data[f](...a), [fn, args]);
