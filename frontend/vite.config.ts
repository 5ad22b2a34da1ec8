import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

import { kScenePreviewPaths } from "./src/composer/image_scenes.ts";
import { missingAssets } from "./tools/named_assets.mjs";
import { workerEntityDecoder } from "./tools/worker_entity_decoder.mjs";

// Fails the build when a file the front end asks for by its path is not in the output:
// the program would answer that request with index.html.
function namedAssetsCheck(): Plugin {
  let root = ".";
  let outDir = "dist";
  return {
    name: "kestrelon-named-assets",
    apply: "build",
    configResolved(config) {
      root = config.root;
      outDir = config.build.outDir;
    },
    closeBundle() {
      const problems = missingAssets(root, kScenePreviewPaths, outDir);
      if (problems.length > 0) throw new Error(`front-end assets missing:\n${problems.join("\n")}`);
    },
  };
}

// The build is embedded into the desktop program and served under its own scheme, so
// everything it needs must be in dist/: no inline scripts (the pages' content policy
// refuses them) and no files fetched from elsewhere at run time.
export default defineConfig({
  plugins: [react(), namedAssetsCheck()],
  worker: { plugins: () => [workerEntityDecoder()] },
  clearScreen: false,
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "safari16",
    // Fonts and images stay files of their own; data: URLs would hide them from the table.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["src/test_setup.ts"],
    // Settings a real build is given; these test values belong to no one.
    env: {
      VITE_KESTRELON_EVM_DEPOSIT_ADDRESS: "0x00000000000000000000000000000000000000e1",
      VITE_KESTRELON_SOLANA_DEPOSIT_ADDRESS: "11111111111111111111111111111112",
      VITE_KESTRELON_WOO_STAKING_URL: "https://staking.invalid/",
    },
    restoreMocks: true,
    // The tests run at a low priority beside the sanitizer build and the end-to-end tests,
    // where a small machine can take many times the usual time for one test; the limit
    // only ends a test that hangs.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Files share a worker's page instead of each building its own: making the page took
    // nine tenths of the run. Each test cleans up what it drew, mocked or stored.
    isolate: false,
    // Style sheets stay unprocessed in tests, except those whose text is checked: the
    // theme's and the bridge panes'.
    css: { include: [/src\/theme\/.*\.css/, /src\/bridge\/bridge\.css/, /src\/ui\/ui\.css/] },
  },
});
