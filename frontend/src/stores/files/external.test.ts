import { describe, expect, it } from "vitest";
import { candidateRoots, skillRootOf } from "./external";

describe("the agents' folders outside the workspace", () => {
  it("finds a skill's folder for folder skills and loose files", () => {
    expect(skillRootOf("/home/u/.claude/skills/review/SKILL.md")).toBe("/home/u/.claude/skills");
    expect(skillRootOf("/home/u/.agents/skills/notes.md")).toBe("/home/u/.agents/skills");
  });

  it("lists the project's folders, those the skills tell of, the user's own, and the project map read only", () => {
    const skills = [
      { name: "review", path: "/home/u/.claude/skills/review/SKILL.md", source: "global_claude" },
      { name: "plug", path: "/home/u/.claude/plugins/cache/a/b/skills/plug/SKILL.md", source: "global_claude_plugin" },
      { name: "mine", path: "/srv/skills/mine.md", source: "custom" },
      { name: "local", path: "/w/p/.claude/skills/local/SKILL.md", source: "project_claude" },
    ];
    const roots = candidateRoots({ path: "/w/p/" }, { customSkillDirectories: ["/srv/skills", " /opt/more/ ", "relative/dir"] }, skills);
    expect(roots.map((r) => [r.path, r.kind, r.writable])).toEqual([
      ["/w/p/.claude/skills", "project_claude", true],
      ["/w/p/.codex/skills", "project_codex", true],
      ["/w/p/.gemini/skills", "project_gemini", true],
      ["/w/p/.agents/skills", "project_agents", true],
      ["/home/u/.claude/skills", "global_claude", true],
      ["/srv/skills", "custom", true],
      ["/opt/more", "custom", true],
      ["/w/p/.tolvex/project-map", "project_map", false],
    ]);
  });
});
