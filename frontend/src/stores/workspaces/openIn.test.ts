import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import type { OpenAppTarget } from "../../native/records";
import { BUILT_IN_TARGETS, appNameOf, chosenTarget, listedTargets, offeredBy, targetLabel } from "./openIn";

afterEach(() => void i18n.changeLanguage("en"));

const target = (id: string, kind: string, extra: Partial<OpenAppTarget> = {}): OpenAppTarget => ({ id, label: id, kind, appName: null, command: null, args: [], ...extra });

describe("open-in targets", () => {
  it("offers only what this machine has, in the settings' order, and chooses among those", () => {
    const installed = new Set(["Zed", "Helix"]);
    const cases: { name: string; targets: OpenAppTarget[] | null; selected: string; offered: string[]; chosen: string | null }[] = [
      // No list, or an empty one: the built-in six, of which the file manager and Zed are here.
      { name: "missing list", targets: null, selected: "vscode", offered: ["zed", "finder"], chosen: "zed" },
      { name: "empty list", targets: [], selected: "finder", offered: ["zed", "finder"], chosen: "finder" },
      {
        name: "own list",
        targets: [
          target("helix", "app", { appName: "  Helix " }),
          target("missing-app", "app", { appName: "Nowhere" }),
          target("cmd", "command", { command: "/usr/bin/kate" }),
          target("blank-cmd", "command", { command: "  " }),
          target("by-label", "other", { label: "Zed" }),
        ],
        selected: "cmd",
        offered: ["helix", "cmd", "by-label"],
        chosen: "cmd",
      },
      // The selected one is not here: the first offered is used.
      { name: "selected not installed", targets: [target("gone", "app", { appName: "Nowhere" }), target("f", "finder")], selected: "gone", offered: ["f"], chosen: "f" },
      { name: "nothing offered", targets: [target("gone", "app", { appName: "Nowhere" })], selected: "gone", offered: [], chosen: null },
    ];
    for (const c of cases) {
      const offered = listedTargets(c.targets).filter((t) => offeredBy(t, installed));
      expect(offered.map((t) => t.id), c.name).toEqual(c.offered);
      expect(chosenTarget(offered, c.selected)?.id ?? null, c.name).toBe(c.chosen);
    }
  });

  it("names the application by its trimmed appName, else its label", () => {
    expect(appNameOf(target("a", "app", { appName: " Visual Studio Code ", label: "VS Code" }))).toBe("Visual Studio Code");
    expect(appNameOf(target("a", "app", { appName: " ", label: "Kate" }))).toBe("Kate");
    expect(appNameOf(target("a", "command", { command: "kate" }))).toBeNull();
    expect(appNameOf(target("a", "finder"))).toBeNull();
  });

  it("calls the built-in file manager what it is, in the page's language", async () => {
    const finder = BUILT_IN_TARGETS.find((t) => t.kind === "finder")!;
    expect(targetLabel(finder)).toBe("the file manager");
    await i18n.changeLanguage("zh");
    expect(targetLabel(finder)).toBe("文件管理器");
    expect(targetLabel(target("nautilus", "finder", { label: "Nautilus" }))).toBe("Nautilus");
  });
});
