import { describe, expect, it, vi } from "vitest";
import type { AppSettings } from "../../native/records";

// The native side answers each save after a while, the later one sooner.
const written: Record<string, unknown>[] = [];
let delay = 30;
vi.mock("../../native", () => ({
  invoke: vi.fn(async (_name: string, params: { settings: Record<string, unknown> }) => {
    const wait = (delay = Math.max(0, delay - 20));
    await new Promise((resolve) => setTimeout(resolve, wait));
    written.push(params.settings);
    return params.settings;
  }),
  isAvailable: () => true,
  transport: () => "web",
}));

const { updateSettings, useSettings } = await import("./index");

describe("settings saved in quick succession", () => {
  it("keep every change: each save starts from what the one before saved", async () => {
    useSettings.setState({ settings: { theme: "light", darkThemePresetId: "vscode-dark-modern" } as unknown as AppSettings });
    await Promise.all([
      updateSettings((s) => ({ ...s, theme: "dark" })),
      updateSettings((s) => ({ ...s, darkThemePresetId: "vscode-nord" })),
    ]);
    expect(written.at(-1)).toMatchObject({ theme: "dark", darkThemePresetId: "vscode-nord" });
    expect(useSettings.getState().settings).toMatchObject({ theme: "dark", darkThemePresetId: "vscode-nord" });
  });

  it("go on after a refused one", async () => {
    await expect(updateSettings(() => {
      throw new Error("refused");
    })).rejects.toThrow("refused");
    await updateSettings((s) => ({ ...s, theme: "system" }));
    expect(useSettings.getState().settings?.theme).toBe("system");
  });
});
