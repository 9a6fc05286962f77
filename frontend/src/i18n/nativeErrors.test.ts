import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "./index";
import { knownNativeError, nativeErrorText } from "./nativeErrors";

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
    ["Workspace path must be absolute.", "工作区路径必须是绝对路径。"],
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

  it("reads well in English too", () => {
    expect(nativeErrorText("Failed to execute codex: No such file or directory")).toBe("Could not run codex: No such file or folder");
    expect(nativeErrorText("disk on fire")).toBe("disk on fire");
  });
});
