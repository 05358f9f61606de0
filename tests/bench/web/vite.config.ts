// The browser benchmark as one classic script, which webkit_bench inlines into its page.
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: process.env.BENCH_OUT ?? "build/bench-web",
    emptyOutDir: true,
    lib: { entry: "tests/bench/web/bench.tsx", name: "zelvonBench", formats: ["iife"], fileName: () => "bench.js" },
  },
});
