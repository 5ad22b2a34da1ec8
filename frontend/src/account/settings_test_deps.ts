import { vi } from "vitest";

import type { SettingsDeps } from "./settings_deps";

// The settings dialog's backend for tests: every channel unlinked, every save accepted.
export function fakeSettingsDeps(overrides: Partial<SettingsDeps> = {}): SettingsDeps {
  return {
    telegram: vi.fn(async () => ({ bot: null })),
    wechat: vi.fn(async () => ({ connection: null })),
    feishu: vi.fn(async () => ({ app: null })),
    diagnostics: vi.fn(async () => ({ appVersion: "1.2.3", chromeInset: { left: 0, top: 0, fullscreen: false } })),
    updateAgentSettings: vi.fn(async () => ({ updated: true })),
    setConfig: vi.fn(async (_entry, enabled) => ({ enabled })),
    openPage: vi.fn(),
    clipboard: { writeText: vi.fn(async () => ({ ok: true, bytes: 1, backend: "test" })), readText: vi.fn(async () => "") },
    ...overrides,
  };
}
