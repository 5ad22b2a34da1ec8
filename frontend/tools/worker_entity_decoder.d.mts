import type { Plugin } from "vite";

export function workerEntityDecoder(): Plugin;
