import { describe, expect, it } from "vitest";
import { i18n } from "../../i18n";

describe("the Git tab's Codex tools", () => {
  it("bring their words along, without the conversation view ever loaded", async () => {
    await import("./CodexGitTools");
    for (const language of ["en", "zh"]) {
      const t = (key: string) => i18n.t(key as never, { lng: language, ns: "conversation" }) as string;
      for (const key of ["review", "commitPrompt", "reviewTitle", "reviewStart"]) expect([language, key, t(key)]).not.toEqual([language, key, key]);
    }
  });
});
