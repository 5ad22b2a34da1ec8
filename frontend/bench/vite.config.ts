import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

import { workerEntityDecoder } from "../tools/worker_entity_decoder.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));

// The benchmark pages: built on their own, never part of the app's bundle, with the
// app's Markdown workers. The runner passes the output folder. Built with --ssr, the
// Markdown tick bench becomes one file for node holding everything it imports.
export default defineConfig(({ isSsrBuild }) => ({
  root: here,
  plugins: [react()],
  worker: { plugins: () => [workerEntityDecoder()] },
  clearScreen: false,
  logLevel: "warn",
  ...(isSsrBuild
    ? { ssr: { noExternal: true }, define: { "process.env.NODE_ENV": JSON.stringify("production") }, build: { emptyOutDir: true } }
    : { build: { emptyOutDir: true, target: "safari16", chunkSizeWarningLimit: 2048, rollupOptions: { input: { stream: `${here}stream.html` } } } }),
}));
