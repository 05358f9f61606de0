import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Service addresses are build-time settings. The local flavour talks to the stand-in server;
// the release flavour to the maker's hosts. Each can be overridden from the environment.
const flavour = process.env.ZELVON_FLAVOUR === "release" ? "release" : "local";
const defaults =
  flavour === "release"
    ? {
        apiUrl: "https://api.zelvon.example",
        backendUrl: "https://backend.zelvon.example",
        backendKey: "",
        siteUrl: "https://zelvon.example",
      }
    : {
        apiUrl: "http://127.0.0.1:8787",
        backendUrl: "http://127.0.0.1:8787",
        backendKey: "zelvon-local-publishable-key",
        siteUrl: "http://127.0.0.1:8787",
      };
const setting = (name: string, fallback: string) => JSON.stringify(process.env[name] ?? fallback);

// The font packages name each face as woff2 and as woff; every engine the pages run in reads
// woff2, so the woff copies would only be embedded, never loaded.
function woff2Only(): Plugin {
  return {
    name: "zelvon-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]@fontsource[\\/].*\.css$/.test(id)) return null;
      return { code: code.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, ""), map: null };
    },
  };
}

export default defineConfig({
  plugins: [woff2Only(), react(), tailwindcss()],
  define: {
    __ZELVON_API_URL__: setting("ZELVON_API_URL", defaults.apiUrl),
    __ZELVON_BACKEND_URL__: setting("ZELVON_BACKEND_URL", defaults.backendUrl),
    __ZELVON_BACKEND_KEY__: setting("ZELVON_BACKEND_KEY", defaults.backendKey),
    __ZELVON_SITE_URL__: setting("ZELVON_SITE_URL", defaults.siteUrl),
  },
  publicDir: "web/assets/public",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Fonts and images stay separate files so that the embedded asset table can serve them.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["tests/web/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/web/setup.ts"],
    // Generous limits: a loaded machine slows the suites down without making them wrong.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
