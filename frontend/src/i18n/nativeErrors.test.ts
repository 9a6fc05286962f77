import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "./index";
import { hasNativeCode, knownNativeError, nativeErrorText } from "./nativeErrors";

afterEach(() => void i18n.changeLanguage("en"));

describe("native error texts", () => {
  // The messages the program sends, as the Chinese page shows them.
  const cases: [string, string][] = [
    ["Failed to execute codex: No such file or directory", "无法运行 codex：没有这个文件或文件夹"],
    ["Failed to execute gemini: Permission denied", "无法运行 gemini：权限不足"],
    ["Failed to execute gemini: No such file or directory (os error 2)", "无法运行 gemini：没有这个文件或文件夹（系统错误 2）"],
    ["Failed to execute opencode models: Exec format error", "无法运行 opencode models：该文件无法运行"],
    ["OpenCode CLI is disabled in CLI validation settings", "OpenCode 代理已在“设置 → 代理”中关闭。"],
    ["CLI_NOT_FOUND:claude", "本机上找不到 claude 程序。请安装它，或在“设置 → 代理”中填写它的路径。"],
    ["Timeout detecting gemini CLI", "检测 gemini 程序超时。"],
    ["CODEX_CLI_NOT_FOUND: Codex CLI was not found. Install Codex and make sure `codex app-server --help` works", "找不到 Codex 程序，或它无法启动。请在“设置 → 代理”中安装 Codex，或在那里填写它的程序路径。"],
    ["VALIDATION_ERROR: Worktree path conflict: /d/worktrees/w/x", "此工作树的文件夹已经存在：/d/worktrees/w/x。请换一个分支名，或移除该文件夹。"],
    ["VALIDATION_ERROR: Branch name is required.", "请求被拒绝：Branch name is required."],
    ["[WORKSPACE_NOT_CONNECTED] Workspace not found", "该工作区尚未连接到它的代理。请在它的主页中连接，或在“设置 → 代理”中检查它的代理。"],
    ["Workspace path must be absolute.", "工作区路径必须是绝对路径。"],
    ["Some transcripts were not moved: a.jsonl, b.jsonl", "工作区已指向新文件夹，但这些对话未能移动：a.jsonl, b.jsonl"],
    ["The daemon's preview could not be read: HTTP 502", "无法读取守护进程的预览：HTTP 502"],
  ];
  it.each(cases)("translates %j", async (raw, zh) => {
    await i18n.changeLanguage("zh");
    expect(nativeErrorText(raw)).toBe(zh);
  });

  it("keeps an unknown message whole beside a translated lead", async () => {
    await i18n.changeLanguage("zh");
    expect(knownNativeError("disk on fire")).toBeNull();
    expect(nativeErrorText("disk on fire")).toBe("程序返回的信息：disk on fire");
    expect(nativeErrorText("disk on fire", "检测失败")).toBe("检测失败：disk on fire");
    // An OS error not in the table stays as the program wrote it.
    expect(nativeErrorText("Failed to execute codex: Text file busy")).toBe("无法运行 codex：Text file busy");
  });

  it("names a refused settings field as the page shows it", async () => {
    await i18n.changeLanguage("zh");
    const names = (key: string) => ({ uiScale: "界面缩放" })[key];
    expect(nativeErrorText("uiScale must be within [0.8, 2.6]", undefined, names)).toBe("“界面缩放”必须在 0.8 到 2.6 之间。");
    expect(nativeErrorText("uiScale must be a finite number", undefined, names)).toBe("“界面缩放”必须是有限的数字。");
    expect(knownNativeError("codeFontSize must be a whole number")).toBe("“codeFontSize”必须是整数。");
  });

  it("knows which messages lead with a code, to show the text beside the sentence", () => {
    for (const coded of ["CLI_NOT_FOUND:claude", "CODEX_CLI_NOT_FOUND: x", "VALIDATION_ERROR: y", "[WORKSPACE_NOT_CONNECTED] z"]) expect(hasNativeCode(coded)).toBe(true);
    for (const plain of ["Workspace path must be absolute.", "OpenCode CLI is disabled in CLI validation settings", "uiScale must be a number"]) expect(hasNativeCode(plain)).toBe(false);
  });

  it("reads well in English too", () => {
    expect(nativeErrorText("Failed to execute codex: No such file or directory")).toBe("Could not run codex: No such file or folder");
    expect(nativeErrorText("disk on fire")).toBe("disk on fire");
  });
});
