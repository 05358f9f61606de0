// Builds the page of tests/browser/gallery-page (the finished screens one at a time, chosen by
// the address's query) with the app's plugins, and serves it on a free loopback port.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { contentSecurityPolicy, serveFolder } from "./harness.mjs";

/** Window sizes the shell gives, in logical pixels. */
export const windowSizes = { pill: [480, 500], dashboard: [1120, 740], scratchpad: [560, 720] };

export async function serveScreensPage() {
  const out = await mkdtemp(join(tmpdir(), "zelvon-screens-page-"));
  const define = (v) => JSON.stringify(v);
  await build({
    configFile: false,
    root: resolve(import.meta.dirname, "gallery-page"),
    publicDir: resolve(import.meta.dirname, "../../web/assets/public"),
    logLevel: "error",
    plugins: [react(), tailwindcss()],
    define: {
      __ZELVON_API_URL__: define("http://127.0.0.1:9"),
      __ZELVON_BACKEND_URL__: define(""),
      __ZELVON_BACKEND_KEY__: define(""),
      __ZELVON_SITE_URL__: define(""),
    },
    build: { outDir: out, emptyOutDir: true, chunkSizeWarningLimit: 4096 },
  });
  // Served under the shell's own policy, as the windows' pages are.
  const served = await serveFolder(out, contentSecurityPolicy);
  return {
    url: `${served.url}/`,
    async close() {
      await served.close();
      await rm(out, { recursive: true, force: true });
    },
  };
}
