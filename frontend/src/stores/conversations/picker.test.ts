import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests } from "../../native";
import { applyPick, droppedWorkspacePath, fileReference, filterEntries, insertReference, loadResourceEntries, triggerAt, type PickerEntry } from "./picker";

describe("triggerAt", () => {
  // [text with the caret marked by |, expected trigger or null]
  const cases: [string, { char: "/" | "@"; start: number; query: string } | null][] = [
    ["/|", { char: "/", start: 0, query: "" }],
    ["  /rev|", { char: "/", start: 2, query: "rev" }],
    ["/prompts:dra|", { char: "/", start: 0, query: "prompts:dra" }],
    // A slash inside a sentence or a path is no command.
    ["fix a/b|", null],
    ["see /usr|", null],
    ["/review now|", null],
    ["look at @|", { char: "@", start: 8, query: "" }],
    ["@src/ma|", { char: "@", start: 0, query: "src/ma" }],
    ["line one\n@RE|", { char: "@", start: 9, query: "RE" }],
    // An address is no file reference; the caret decides what is typed.
    ["mail me@host|", null],
    ["@src/main.ts and more|", null],
    ["@src|/main.ts", { char: "@", start: 0, query: "src" }],
  ];
  it.each(cases)("%j", (marked, expected) => {
    const caret = marked.indexOf("|");
    expect(triggerAt(marked.replace("|", ""), caret)).toEqual(expected);
  });
});

describe("references", () => {
  it.each([
    ["src/main.ts", "@src/main.ts"],
    ["./docs/a.md", "@docs/a.md"],
    ["my notes/plan v2.md", '@"my notes/plan v2.md"'],
    ['odd"name.txt', '@"odd\\"name.txt"'],
  ])("%s is named %s", (path, reference) => expect(fileReference(path)).toBe(reference));

  it("a pick replaces the typed trigger and leaves the caret after a blank", () => {
    const text = "explain @ma please";
    const trigger = triggerAt(text, 11)!;
    const picked = applyPick(text, trigger, 11, "@src/main.ts");
    expect(picked).toEqual({ text: "explain @src/main.ts please", caret: 21 });
    expect(triggerAt(picked.text, picked.caret)).toBeNull();
    expect(applyPick("/rev", triggerAt("/rev", 4)!, 4, "/review")).toEqual({ text: "/review ", caret: 8 });
  });

  it.each([
    // [text, selection start, end, expected text]
    ["", 0, 0, "@a.ts "],
    ["look at", 7, 7, "look at @a.ts "],
    ["look at  now", 8, 8, "look at @a.ts now"],
    ["replace THIS word", 8, 12, "replace @a.ts word"],
  ])("dropping into %j at %i..%i", (text, start, end, expected) => {
    const out = insertReference(text, start, end, "@a.ts");
    expect(out.text).toBe(expected);
    expect(out.text.slice(0, out.caret)).toMatch(/@a\.ts $/);
    // The caret leaves the finished reference, so the picker stays shut.
    expect(triggerAt(out.text, out.caret)).toBeNull();
  });

  it.each([
    [JSON.stringify({ workspaceId: "w1", path: "src/a.ts" }), "src/a.ts"],
    [JSON.stringify({ workspaceId: "w2", path: "src/a.ts" }), null],
    [JSON.stringify({ workspaceId: "w1" }), null],
    ["src/a.ts", null],
    ["null", null],
  ])("a drop of %s names %s", (data, path) => expect(droppedWorkspacePath(data, "w1")).toBe(path));
});

describe("filterEntries", () => {
  const files: PickerEntry[] = ["README.md", "src/main.ts", "src/readme_util.ts", "docs/guide.md"].map((p) => ({
    kind: "file",
    label: p,
    description: null,
    insert: fileReference(p),
  }));
  it("puts name and path prefixes before matches inside, ignoring case", () => {
    expect(filterEntries(files, "read").map((e) => e.label)).toEqual(["README.md", "src/readme_util.ts"]);
    expect(filterEntries(files, "src/").map((e) => e.label)).toEqual(["src/main.ts", "src/readme_util.ts"]);
    expect(filterEntries(files, "md").map((e) => e.label)).toEqual(["README.md", "docs/guide.md"]);
    expect(filterEntries(files, "", 2)).toHaveLength(2);
  });
});

describe("what \"/\" offers each agent", () => {
  afterEach(() => installBridgeForTests(null));
  const answers: Record<string, unknown> = {
    claude_commands_list: [{ name: "review", description: "Review the diff", path: "/c/review.md", source: "project", argumentHint: null, content: "" }],
    opencode_commands_list: [{ name: "auth:login", description: null, argumentHint: null }],
    prompts_list: [{ name: "draft", path: "/p/draft.md", description: null, argumentHint: null, content: "", scope: "global" }],
    skills_list: [{ name: "lint", path: "/s/lint/SKILL.md", description: "Lints", source: "project_claude", enabled: true }],
  };
  const serve = (transport: "desktop" | "web", failing: string | null = null) => {
    const asked: string[] = [];
    installBridgeForTests(
      {
        invoke: async (cmd) => {
          asked.push(cmd);
          if (cmd === failing) throw "unreadable";
          return answers[cmd] ?? null;
        },
        listen: () => () => {},
      },
      transport,
    );
    return asked;
  };

  it.each([
    ["claude", ["/review", "/lint"]],
    ["codex", ["/prompts:draft", "$lint"]],
    ["opencode", ["/auth:login", "/lint"]],
    ["gemini", ["/lint"]],
  ] as const)("%s: %j", async (engine, inserts) => {
    serve("desktop");
    expect((await loadResourceEntries("w1", engine)).map((e) => e.insert)).toEqual(inserts);
  });

  it("a source that fails leaves the others; a browser asks only what the daemon serves", async () => {
    serve("desktop", "claude_commands_list");
    expect((await loadResourceEntries("w1", "claude")).map((e) => e.label)).toEqual(["/lint"]);
    const asked = serve("web");
    expect((await loadResourceEntries("w1", "claude")).map((e) => e.kind)).toEqual(["skill"]);
    expect(asked).toEqual(["skills_list"]);
  });
});
