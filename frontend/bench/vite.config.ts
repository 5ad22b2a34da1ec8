import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));

// The benchmark pages: built on their own, never part of the app's bundle. The runner
// passes the output folder.
export default defineConfig({
  root: here,
  plugins: [react()],
  clearScreen: false,
  logLevel: "warn",
  build: { emptyOutDir: true, target: "safari16", chunkSizeWarningLimit: 2048, rollupOptions: { input: { stream: `${here}stream.html` } } },
});
