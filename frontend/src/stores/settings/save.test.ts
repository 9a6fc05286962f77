import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, resetHub } from "../../native";
import type { AppSettings } from "../../native/records";
import { followSettingsChanges, saveListEdits, updateSettings, useSettings } from "./index";

// The native side answers each save after a while, the later one sooner.
function slowerFirst() {
  const written: Record<string, unknown>[] = [];
  let delay = 30;
  installBridgeForTests(
    {
      invoke: async (_command, args) => {
        const { settings } = args as { settings: Record<string, unknown> };
        const wait = (delay = Math.max(0, delay - 20));
        await new Promise((resolve) => setTimeout(resolve, wait));
        written.push(settings);
        return settings;
      },
      listen: () => () => {},
    },
    "web",
  );
  return written;
}

describe("settings saved in quick succession", () => {
  afterEach(() => {
    installBridgeForTests(null);
    useSettings.setState({ settings: null, error: null });
  });

  it("keep every change: each save starts from what the one before saved", async () => {
    const written = slowerFirst();
    useSettings.setState({ settings: { theme: "light", darkThemePresetId: "vscode-dark-modern" } as unknown as AppSettings });
    await Promise.all([
      updateSettings((s) => ({ ...s, theme: "dark" })),
      updateSettings((s) => ({ ...s, darkThemePresetId: "vscode-nord" })),
    ]);
    expect(written.at(-1)).toMatchObject({ theme: "dark", darkThemePresetId: "vscode-nord" });
    expect(useSettings.getState().settings).toMatchObject({ theme: "dark", darkThemePresetId: "vscode-nord" });
  });

  it("go on after a refused one", async () => {
    slowerFirst();
    useSettings.setState({ settings: { theme: "light" } as unknown as AppSettings });
    await expect(updateSettings(() => {
      throw new Error("refused");
    })).rejects.toThrow("refused");
    await updateSettings((s) => ({ ...s, theme: "system" }));
    expect(useSettings.getState().settings?.theme).toBe("system");
  });
});

describe("settings another page saved", () => {
  afterEach(() => {
    resetHub();
    installBridgeForTests(null);
    useSettings.setState({ settings: null, error: null, changesHeard: 0 });
  });

  it("are read again when the native side tells of a save, and a save sends the copy it changed as its base", async () => {
    let held: Record<string, unknown> = { theme: "light", defaultEngine: "claude" };
    const sent: unknown[] = [];
    const handlers = new Map<string, (payload: unknown) => void>();
    installBridgeForTests(
      {
        invoke: async (command, args) => {
          if (command === "get_app_settings") return held;
          sent.push(args);
          return held;
        },
        listen: (event, handler) => {
          handlers.set(event, handler as (payload: unknown) => void);
          return () => handlers.delete(event);
        },
      },
      "web",
    );
    useSettings.setState({ settings: { theme: "dark", defaultEngine: "claude" } as unknown as AppSettings });
    const stop = followSettingsChanges();
    held = { theme: "light", defaultEngine: "claude" };
    handlers.get("app-settings-changed")?.(null);
    await updateSettings((s) => ({ ...s, defaultEngine: "codex" }));
    // Read again before the save, so the save's base is the settings as saved elsewhere.
    expect(sent).toEqual([{ settings: { theme: "light", defaultEngine: "codex" }, base: { theme: "light", defaultEngine: "claude" } }]);
    // Views that keep a copy of their own (the mail forms) read again once
    // the settings are: each save heard counts once, after its reload.
    expect(useSettings.getState().changesHeard).toBe(1);
    let countedAfterReload = false;
    const watch = useSettings.subscribe((s, before) => {
      if (s.changesHeard !== before.changesHeard) countedAfterReload = (s.settings as { theme?: string } | null)?.theme === "system";
    });
    held = { theme: "system", defaultEngine: "codex" };
    handlers.get("app-settings-changed")?.(null);
    await updateSettings((s) => s);
    watch();
    expect(useSettings.getState().changesHeard).toBe(2);
    expect(countedAfterReload).toBe(true);
    stop();
  });
});

describe("a list a form edits as a whole", () => {
  afterEach(() => {
    resetHub();
    installBridgeForTests(null);
    useSettings.setState({ settings: null, error: null, changesHeard: 0 });
  });

  it("is saved against the list the form was filled from, not the one the page heard since", async () => {
    const sent: unknown[] = [];
    installBridgeForTests(
      {
        invoke: async (_command, args) => {
          sent.push(args);
          return (args as { settings: unknown }).settings;
        },
        listen: () => () => {},
      },
      "web",
    );
    // The page heard another page's "/b" after its form was filled with "/a".
    useSettings.setState({ settings: { theme: "dark", customSkillDirectories: ["/a", "/b"], selectedOpenAppId: "x" } as unknown as AppSettings });
    await saveListEdits("customSkillDirectories", ["/a"], ["/a", "/c"]);
    await saveListEdits("openAppTargets", [], [], (s) => ({ selectedOpenAppId: `${s.selectedOpenAppId}-chosen` }));
    expect(sent).toEqual([
      {
        settings: { theme: "dark", customSkillDirectories: ["/a", "/c"], selectedOpenAppId: "x" },
        base: { theme: "dark", customSkillDirectories: ["/a"], selectedOpenAppId: "x" },
      },
      {
        settings: { theme: "dark", customSkillDirectories: ["/a", "/c"], selectedOpenAppId: "x-chosen", openAppTargets: [] },
        base: { theme: "dark", customSkillDirectories: ["/a", "/c"], selectedOpenAppId: "x", openAppTargets: [] },
      },
    ]);
  });
});
