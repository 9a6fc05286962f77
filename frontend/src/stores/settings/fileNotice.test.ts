import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { installBridgeForTests, resetHub } from "../../native";
import { noticeText, useNotices } from "../notices";
import { tellSettingsFileProblem, watchSettingsFile } from ".";
import { useWorkspaces } from "../workspaces";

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
      expect(notices.map((n) => [n.kind, noticeText(n.text)])).toEqual([["error", expected]]);
    }
  });

  it("a pipe, a device or a file past the bound in its place is said in the page's words", async () => {
    const cases: [string, string, string][] = [
      ["not a regular file", "It is not a regular file", "不是普通文件"],
      ["file is larger than 67108864 bytes", "The file is larger than 64 MiB", "文件超过 64 MiB"],
    ];
    for (const [reason, en, zh] of cases) {
      for (const [language, why] of [["en", en], ["zh", zh]] as const) {
        await i18n.changeLanguage(language);
        useNotices.setState({ notices: [] });
        answering(`Could not read the settings file ${file}: ${reason}. The program runs on the default settings and does not write over that file.`);
        await tellSettingsFileProblem();
        const [shown] = useNotices.getState().notices.map((n) => noticeText(n.text));
        expect(shown).toContain(why);
      }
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

  it("a file that is not settings is said at the start, naming the file and where the reader stopped, in both languages", async () => {
    const problem = (detail: string) =>
      `The settings file ${file} does not hold settings the program can use: ${detail}. The program runs on the default settings; the next change saved keeps that file aside.`;
    const en = (why: string) => `The settings file /data/settings.json does not hold settings the program can use (${why}). The program runs on the default settings; the next change you save keeps that file aside and writes a new one.`;
    const zh = (why: string) => `设置文件 /data/settings.json 中没有程序能使用的设置（${why}）。程序正使用默认设置运行；下次保存修改时会把该文件另存一旁，并写入新文件。`;
    // The reader's own words are a program's English: none of them is shown.
    const cases: [string, string, string][] = [
      ["expected ident at line 1 column 2", en("it is not valid JSON at line 1, column 2"), zh("第 1 行第 2 列处不是有效的 JSON")],
      ["EOF while parsing an object at line 3 column 1", en("it is not valid JSON at line 3, column 1"), zh("第 3 行第 1 列处不是有效的 JSON")],
      ["invalid type: integer `5`, expected a string at line 1 column 11", en("the value at line 1, column 11 is not of a kind that setting takes"), zh("第 1 行第 11 列的值不是该设置能接受的类型或取值")],
      ["duplicate field `theme` at line 4 column 9", en("the key “theme” is given twice, the second time at line 4, column 9"), zh("键“theme”出现了两次，第二次在第 4 行第 9 列")],
    ];
    for (const [detail, inEnglish, inChinese] of cases) {
      for (const [language, expected] of [["en", inEnglish], ["zh", inChinese]] as const) {
        await i18n.changeLanguage(language);
        useNotices.setState({ notices: [] });
        answering(problem(detail));
        await tellSettingsFileProblem();
        expect(useNotices.getState().notices.map((n) => [n.kind, noticeText(n.text)])).toEqual([["error", expected]]);
      }
    }
  });

  it("values the start put back are said, each key in the page's words, and what the next save does", async () => {
    const lead = `The settings file ${file} holds values the program cannot use, and uses others in their place: `;
    const cases: [string, string, string][] = [
      [
        `${lead}claudeBin must be an absolute path or a program name found on PATH; codexAutoCompactionThresholdPercent must be 92 or a multiple of 10 within [100, 200]. The next change saved keeps that file aside.`,
        "The settings file /data/settings.json holds values the program cannot use, so it uses others in their place. claudeBin must be an absolute path, or the name of a program found on PATH. codexAutoCompactionThresholdPercent must be 92, or a multiple of 10 from 100 to 200. The next change you save keeps that file aside and writes a new one.",
        "设置文件 /data/settings.json 中有程序无法使用的值，程序改用了其他值。“claudeBin”必须是绝对路径，或能在 PATH 中找到的程序名。“codexAutoCompactionThresholdPercent”必须是 92，或 100 到 200 之间 10 的倍数。下次保存修改时会把该文件另存一旁，并写入新文件。",
      ],
      [
        `${lead}uiScale must be within [0.8, 2.6]. The next change saved writes the values in use into that file.`,
        "The settings file /data/settings.json holds values the program cannot use, so it uses others in their place. uiScale must be between 0.8 and 2.6. The next change you save writes the values in use into that file.",
        "设置文件 /data/settings.json 中有程序无法使用的值，程序改用了其他值。“uiScale”必须在 0.8 到 2.6 之间。下次保存修改时会把正在使用的值写入该文件。",
      ],
    ];
    for (const [problem, en, zh] of cases) {
      for (const [language, expected] of [["en", en], ["zh", zh]] as const) {
        await i18n.changeLanguage(language);
        useNotices.setState({ notices: [] });
        answering(problem);
        await tellSettingsFileProblem();
        expect(useNotices.getState().notices.map((n) => [n.kind, noticeText(n.text)])).toEqual([["error", expected]]);
      }
    }
  });
});

describe("the notice of a settings file, while the page is open", () => {
  it("ends when a save keeps the file aside or writes the values in use, and says why the file went aside", async () => {
    let problem: string | null = `The settings file ${file} holds values the program cannot use, and uses others in their place: claudeBin must be an absolute path or a program name found on PATH. The next change saved keeps that file aside.`;
    const handlers = new Map<string, (payload: unknown) => void>();
    installBridgeForTests(
      {
        invoke: (command) => Promise.resolve(command === "get_settings_file_notice" ? { file, problem } : null),
        listen: (event, handler) => {
          handlers.set(event, handler as (payload: unknown) => void);
          return () => handlers.delete(event);
        },
      },
      "web",
    );
    useWorkspaces.setState({ loaded: false });
    const stop = watchSettingsFile();
    await tellSettingsFileProblem();
    const shown = () => useNotices.getState().notices.map((n) => [n.kind, noticeText(n.text)]);
    expect(shown().map(([kind]) => kind)).toEqual(["error"]);
    // A save made by a key keeps the readable file aside: it is said as a
    // file of values the program cannot use, and the start's sentence ends.
    problem = null;
    handlers.get("storage-file-set-aside")?.({ file, keptAs: `${file}.corrupt-1`, reason: "unusable" });
    expect(shown()).toEqual([["info", `The settings file held values the program cannot use, so your settings were saved again and that file was kept as ${file}.corrupt-1.`]]);
    // A file made malformed while the page is open: said as unreadable.
    handlers.get("storage-file-set-aside")?.({ file, keptAs: `${file}.corrupt-2`, reason: "malformed" });
    expect(shown().at(-1)).toEqual(["info", `The settings file could not be read, so your settings were saved again and the unreadable file was kept as ${file}.corrupt-2.`]);

    // Values written over the file: the sentence ends once a save went through.
    useNotices.setState({ notices: [] });
    problem = `The settings file ${file} holds values the program cannot use, and uses others in their place: uiScale must be within [0.8, 2.6]. The next change saved writes the values in use into that file.`;
    await tellSettingsFileProblem();
    expect(shown().map(([kind]) => kind)).toEqual(["error"]);
    problem = null;
    handlers.get("app-settings-changed")?.(null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shown()).toEqual([]);
    stop();
  });
});

describe("a settings file changed while the page is open", () => {
  it("is said when the program finds it, each setting by the form's name, and ends once mended", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    installBridgeForTests(
      {
        invoke: (command) => Promise.resolve(command === "get_settings_file_notice" ? { file, problem: null } : null),
        listen: (event, handler) => {
          handlers.set(event, handler as (payload: unknown) => void);
          return () => handlers.delete(event);
        },
      },
      "web",
    );
    const { setSettingsFieldNames } = await import("../../i18n/nativeErrors");
    // What the Settings view registers when it loads.
    const loadNames = () => {
      setSettingsFieldNames((key) => ({ claudeBin: "Claude program path" })[key]);
      return Promise.resolve();
    };
    useWorkspaces.setState({ loaded: false });
    const stop = watchSettingsFile(loadNames);
    const shown = () => useNotices.getState().notices.map((n) => [n.kind, noticeText(n.text)]);
    const tell = async (problem: string | null) => {
      handlers.get("settings-file-notice")?.({ file, problem });
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    await tell(`The settings file ${file} was changed and does not hold settings the program can use: expected value at line 3 column 14. The program goes on with the settings it holds; the next change saved keeps that file aside.`);
    expect(shown()).toEqual([["error", `The settings file ${file} was changed and no longer holds settings the program can use (it is not valid JSON at line 3, column 14). The program goes on with the settings it holds; the next change you save keeps that file aside and writes a new one.`]]);
    await tell(`The settings file ${file} holds values the program cannot use, and uses others in their place: claudeBin must be an absolute path or a program name found on PATH. The next change saved keeps that file aside.`);
    expect(shown()).toEqual([["error", `The settings file ${file} holds values the program cannot use, so it uses others in their place. Claude program path must be an absolute path, or the name of a program found on PATH. The next change you save keeps that file aside and writes a new one.`]]);
    await tell(null);
    expect(shown()).toEqual([]);
    stop();
    setSettingsFieldNames(undefined);
  });
});

describe("paths the settings name that are of the wrong kind", () => {
  it("are said in the page's words where stored, detected and opened", async () => {
    const { nativeErrorText } = await import("../../i18n/nativeErrors");
    const names = (key: string) => ({ claudeBin: "Claude program", openAppTargets: "Open in" })[key];
    const cases: [string, string, string][] = [
      ["claudeBin is a folder: /opt/claude", "Claude program is a folder, not a program: /opt/claude", "“Claude program”是一个文件夹，而不是程序：/opt/claude"],
      ["claudeBin is not executable: /opt/c", "Claude program is a file that may not be run (it is not executable): /opt/c", "“Claude program”是一个不能运行的文件（没有可执行权限）：/opt/c"],
      [
        "claudeBin is a script whose interpreter is missing: /nonexistent/python3 (named by /opt/c)",
        "Claude program is a script whose interpreter /nonexistent/python3 is missing: /opt/c",
        "“Claude program”是一个脚本，它的解释器 /nonexistent/python3 不存在：/opt/c",
      ],
      [
        "Failed to execute claude: the script's interpreter is missing: /nonexistent/python3 (named by /opt/c)",
        "Could not run claude: it is a script whose interpreter /nonexistent/python3 is missing (/opt/c)",
        "无法运行 claude：这是一个脚本，它的解释器 /nonexistent/python3 不存在（/opt/c）",
      ],
      ["notificationSoundCustomPath must be an absolute path", "notificationSoundCustomPath must be an absolute path (starting with / or ~/).", "“notificationSoundCustomPath”必须是绝对路径（以 / 或 ~/ 开头）。"],
      ["The claude program set in the settings is a folder: /opt", "The claude program set in Settings → Agents is a folder, not a program: /opt", "“设置 → 代理”中为 claude 设置的程序是一个文件夹，而不是程序：/opt"],
      [
        "Failed to open app (command `/opt/ed`): openAppTargets is a folder: /opt/ed",
        "Could not open it with /opt/ed: Open in is a folder, not a program: /opt/ed",
        "无法用 /opt/ed 打开：“Open in”是一个文件夹，而不是程序：/opt/ed",
      ],
    ];
    for (const [text, en, zh] of cases) {
      await i18n.changeLanguage("en");
      expect(nativeErrorText(text, undefined, names)).toBe(en);
      await i18n.changeLanguage("zh");
      expect(nativeErrorText(text, undefined, names)).toBe(zh);
    }
  });
});
