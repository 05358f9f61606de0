// The libraries every page starts with, bundled apart as one classic script (see
// vite.config.ts). The pages' modules import them as usual and are handed these objects.
import * as react from "react";
import * as reactDom from "react-dom";
import * as reactDomClient from "react-dom/client";
import * as jsxRuntime from "react/jsx-runtime";
import * as authJs from "@supabase/auth-js";
import * as postgrestJs from "@supabase/postgrest-js";

const libraries: Record<string, unknown> = {
  react,
  "react-dom": reactDom,
  "react-dom/client": reactDomClient,
  "react/jsx-runtime": jsxRuntime,
  "@supabase/auth-js": authJs,
  "@supabase/postgrest-js": postgrestJs,
};

Object.defineProperty(globalThis, "__zelvonLibraries", { value: Object.freeze(libraries) });
