import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { installBridgeForTests, resetHub } from "../../native";
import { useNotices } from "../notices";
import { tellSettingsFileProblem } from ".";

const file = "/data/settings.json";
const unread = (consequence: string) => `Could not read the settings file ${file}: Is a directory (os error 21). ${consequence}`;

function answering(problem: string | null): void {
  installBridgeForTests(
    {
      invoke: (command) => Promise.resolve(command === "get_settings_file_notice" ? { file, problem } : null),
      listen: () => () => {},
    },
    "web",
  );
}

afterEach(async () => {
  resetHub();
  useNotices.setState({ notices: [] });
  await i18n.changeLanguage("en");
});

describe("a settings file the program could not read", () => {
  it("is said at the start in the page's language, naming the file, until dismissed", async () => {
    for (const [language, expected] of [
      ["en", "The settings file /data/settings.json could not be read: It is a folder (system error 21). The program runs on the default settings and does not write over that file."],
      ["zh", "无法读取设置文件 /data/settings.json：这是一个文件夹（系统错误 21）。程序正使用默认设置运行，且不会覆盖该文件。"],
    ] as const) {
      await i18n.changeLanguage(language);
      useNotices.setState({ notices: [] });
      answering(unread("The program runs on the default settings and does not write over that file."));
      await tellSettingsFileProblem();
      const notices = useNotices.getState().notices;
      expect(notices.map((n) => [n.kind, n.text])).toEqual([["error", expected]]);
    }
  });

  it("says nothing when the file could be read", async () => {
    answering(null);
    await tellSettingsFileProblem();
    expect(useNotices.getState().notices).toEqual([]);
  });

  it("a refused save names the file and says it was not written over, in Chinese too", async () => {
    const { nativeErrorText } = await import("../../i18n/nativeErrors");
    const text = unread("The change was not saved, so that file is not written over.");
    expect(nativeErrorText(text)).toBe(
      "The settings file /data/settings.json could not be read: It is a folder (system error 21). The change was not saved, so that file is not written over.",
    );
    await i18n.changeLanguage("zh");
    expect(nativeErrorText(text)).toContain("无法读取设置文件 /data/settings.json");
    expect(nativeErrorText("The codex program set in the settings does not exist: /nonexistent/codex")).toBe(
      "“设置 → 代理”中为 codex 设置的程序不存在：/nonexistent/codex",
    );
    expect(nativeErrorText("The codex program set in the settings is not found on the search path: codex2")).toBe(
      "在搜索路径（PATH）中找不到“设置 → 代理”中为 codex 设置的程序：codex2",
    );
  });
});
