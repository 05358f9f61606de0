// The pages' floors: web/core is the ground floor that every subsystem stands on, so nothing
// in it imports another folder of web/ (the composition root in web/app wires them together).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const webRoot = resolve(__dirname, "../../web");
const core = join(webRoot, "core");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

// Static imports and re-exports, side-effect imports and dynamic imports.
const specifiers = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

function importsLeavingCore(file: string, text: string): string[] {
  const leaving: string[] = [];
  for (const [, specifier] of text.matchAll(specifiers)) {
    if (!specifier.startsWith(".")) continue;
    const target = relative(core, resolve(dirname(file), specifier));
    if (target.startsWith("..")) leaving.push(specifier);
  }
  return leaving;
}

describe("the ground floor of the pages", () => {
  it("finds an import of another web/ folder in every form it can take", () => {
    const file = join(core, "ui", "example.tsx");
    const text = [
      'import { a } from "../../dictation/x";',
      'export { b } from "../../account/y";',
      'import "../../assets/styles.css";',
      'const c = () => import("../../dashboard/z");',
      'import type { D } from "../native-bridge";',
      'import { e } from "react";',
    ].join("\n");
    expect(importsLeavingCore(file, text)).toEqual(["../../dictation/x", "../../account/y", "../../assets/styles.css", "../../dashboard/z"]);
  });

  it("web/core imports nothing outside itself", () => {
    const offending = sources(core).flatMap((file) =>
      importsLeavingCore(file, readFileSync(file, "utf8")).map((specifier) => `${relative(webRoot, file)}: ${specifier}`),
    );
    expect(offending).toEqual([]);
  });
});
