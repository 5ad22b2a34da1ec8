import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

import { workerEntityDecoder } from "../../tools/worker_entity_decoder.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));

// The probe page: the streaming bench page with its tasks timed, built on its own.
export default defineConfig({
  root: here,
  plugins: [react()],
  worker: { plugins: () => [workerEntityDecoder()] },
  clearScreen: false,
  logLevel: "warn",
  build: { emptyOutDir: true, target: "safari16", chunkSizeWarningLimit: 4096, rollupOptions: { input: { probe: `${here}probe.html` } } },
});
