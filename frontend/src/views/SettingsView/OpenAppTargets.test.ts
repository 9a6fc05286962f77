import { describe, expect, it } from "vitest";
import type { OpenAppTarget } from "../../native/records";
import { argsLine, fillTargets, heardTargets, targetsOf } from "./OpenAppTargets";
import { fillFolders, foldersEdited } from "./SkillFolders";

const target = (extra: Partial<OpenAppTarget>): OpenAppTarget => ({ id: "t", label: "T", kind: "command", appName: null, command: "/bin/t", args: [], ...extra });

describe("the open-in targets form", () => {
  it("keeps every argument whole through the one-line field", () => {
    for (const args of [[], ["--new-window"], ["two words", "it's", 'say "hi"', "back\\slash", ""]]) {
      const [saved] = targetsOf([{ target: target({}), args: argsLine(args) }]) as OpenAppTarget[];
      expect(saved!.args).toEqual(args);
    }
  });

  it("saves only what each kind uses, and names the first target that is not ready", () => {
    const saved = targetsOf([
      { target: target({ kind: "app", label: " Zed ", appName: "  ", command: "left over" }), args: "" },
      { target: target({ kind: "finder", label: "Files", command: "x", appName: "y" }), args: "--ignored" },
      { target: target({ kind: "command", label: "Kate", command: " /usr/bin/kate ", appName: "stale" }), args: "-n" },
    ]) as OpenAppTarget[];
    expect(saved.map(({ label, kind, appName, command, args }) => ({ label, kind, appName, command, args }))).toEqual([
      { label: "Zed", kind: "app", appName: null, command: null, args: [] },
      { label: "Files", kind: "finder", appName: null, command: null, args: [] },
      { label: "Kate", kind: "command", appName: null, command: "/usr/bin/kate", args: ["-n"] },
    ]);
    const cases: [Parameters<typeof targetsOf>[0], unknown][] = [
      [[{ target: target({ label: "ok" }), args: "" }, { target: target({ label: "  " }), args: "" }], { key: "needsName", n: 2 }],
      [[{ target: target({ command: " " }), args: "" }], { key: "needsCommand", n: 1 }],
      [[{ target: target({}), args: '"unclosed' }], { key: "badArgs", n: 1 }],
    ];
    for (const [drafts, problem] of cases) expect(targetsOf(drafts)).toEqual(problem);
  });
});

describe("a list form hearing another page's save", () => {
  const mine = target({ id: "mine", label: "Mine" });
  const theirs = target({ id: "theirs", label: "Theirs" });
  it("takes the new list when nothing was edited, and keeps the person's edits when something was", () => {
    const filled = fillTargets([mine], "mine");
    expect(heardTargets(filled, [mine, theirs], "mine").rows.map((r) => r.target.id)).toEqual(["mine", "theirs"]);
    const cases: [string, typeof filled][] = [
      ["a target added", { ...filled, rows: [...filled.rows, { target: target({ id: "new", label: "" }), args: "" }] }],
      ["a target removed", { ...filled, rows: [] }],
      ["an argument typed", { ...filled, rows: [{ ...filled.rows[0]!, args: "-n" }] }],
      ["another one chosen", { ...filled, choice: "other" }],
    ];
    for (const [name, edited] of cases) {
      const heard = heardTargets(edited, [mine, theirs], "theirs");
      expect(heard, name).toBe(edited);
      // Its save is laid over the list it was filled from.
      expect(heard.filled, name).toEqual([mine]);
    }
  });

  it("of skill folders keeps the lines typed, but not lines that only differ in blanks", () => {
    const filled = fillFolders(["/a"]);
    expect(foldersEdited({ ...filled, text: " /a \n\n/a" })).toBe(false);
    expect(foldersEdited({ ...filled, text: "/a\n/b" })).toBe(true);
    expect(foldersEdited({ ...filled, text: "" })).toBe(true);
  });
});
