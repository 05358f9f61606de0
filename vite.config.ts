import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { createRequire } from "node:module";
import { defineConfig } from "vitest/config";
import { build, type Plugin, type Rollup } from "vite";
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

// Every font family the pages bundle ships with its licence, the family's own OFL text, as
// font-licenses/<family>.txt beside the fonts.
function fontLicences(): Plugin {
  const families = new Set<string>();
  return {
    name: "zelvon-font-licences",
    apply: "build",
    transform(_code, id) {
      const family = /[\\/]@fontsource[\\/]([^\\/]+)[\\/]/.exec(id)?.[1];
      if (family) families.add(family);
      return null;
    },
    generateBundle() {
      const require = createRequire(import.meta.url);
      for (const family of [...families].sort()) {
        const licence = readFileSync(join(dirname(require.resolve(`@fontsource/${family}/package.json`)), "LICENSE"), "utf8");
        this.emitFile({ type: "asset", fileName: `font-licenses/${family}.txt`, source: licence });
      }
    },
  };
}

// React, React DOM and the backend's client libraries, which every page loads first, go into
// one classic script. The web engine keeps the compiled code of a classic script for the next
// page that loads the same source, while it parses a module anew for each page; the three
// windows' pages start that much sooner. The modules that import these libraries are handed
// the script's objects, so each page still holds one instance of each.
const sharedLibraries = ["react", "react-dom", "react-dom/client", "react/jsx-runtime", "@supabase/auth-js", "@supabase/postgrest-js"];
const sharedPrefix = "\0zelvon-shared:";
const sharedEntry = "\0zelvon-shared-entry";

// The classic script's source: every shared library, published under its import id.
function sharedEntrySource(): string {
  const imports = sharedLibraries.map((id, i) => `import * as library${i} from ${JSON.stringify(id)};`);
  const table = sharedLibraries.map((id, i) => `${JSON.stringify(id)}: library${i}`).join(", ");
  return [...imports, `Object.defineProperty(globalThis, "__zelvonLibraries", { value: Object.freeze({ ${table} }) });`].join("\n");
}

function sharedLibraryScript(): Plugin {
  const require = createRequire(import.meta.url);
  let fileName = "";
  let source = "";
  let base = "/";
  return {
    name: "zelvon-shared-libraries",
    apply: "build",
    enforce: "pre",
    configResolved(config) {
      base = config.base;
    },
    async buildStart() {
      const output = (await build({
        configFile: false,
        logLevel: "warn",
        publicDir: false,
        define: { "process.env.NODE_ENV": JSON.stringify("production") },
        plugins: [
          {
            name: "zelvon-shared-entry",
            resolveId: (id) => (id === sharedEntry ? id : null),
            load: (id) => (id === sharedEntry ? sharedEntrySource() : null),
          },
        ],
        build: {
          write: false,
          rollupOptions: { input: sharedEntry, output: { format: "iife", entryFileNames: "shared.js" } },
        },
      })) as Rollup.RollupOutput;
      const chunk = output.output.find((item): item is Rollup.OutputChunk => item.type === "chunk");
      if (!chunk) throw new Error("the shared libraries' script was not built");
      source = chunk.code;
      fileName = `assets/shared-libraries-${createHash("sha256").update(source).digest("base64url").slice(0, 8)}.js`;
    },
    resolveId(id) {
      return sharedLibraries.includes(id) ? sharedPrefix + id : null;
    },
    load(id) {
      if (!id.startsWith(sharedPrefix)) return null;
      const name = id.slice(sharedPrefix.length);
      const names = Object.keys(require(name) as object).filter((key) => key !== "default" && /^[A-Za-z_$][\w$]*$/.test(key));
      return [
        `const library = globalThis.__zelvonLibraries[${JSON.stringify(name)}];`,
        "export default library.default;",
        `export const { ${names.join(", ")} } = library;`,
      ].join("\n");
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName, source });
    },
    // Deferred scripts run in document order, so the libraries are there before the page's module.
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const entry = html.indexOf("<script type=\"module\"");
        if (entry < 0) throw new Error("index.html has no module script");
        return `${html.slice(0, entry)}<script defer src="${base}${fileName}"></script>\n    ${html.slice(entry)}`;
      },
    },
  };
}

export default defineConfig({
  plugins: [sharedLibraryScript(), woff2Only(), fontLicences(), react(), tailwindcss()],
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
