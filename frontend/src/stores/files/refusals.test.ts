import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../../i18n";
import { nativeErrorText } from "../../i18n/nativeErrors";
import "./refusals";

afterEach(() => void i18n.changeLanguage("en"));

describe("the file commands' refusals", () => {
  // What the workspace file commands answer for a hostile tree's links, as
  // each page language shows it.
  const cases: [string, string, string][] = [
    ["Invalid file path", "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.", "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。"],
    ["Invalid directory path.", "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.", "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。"],
    ["Invalid path.", "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.", "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。"],
    ["Cannot copy symbolic links in workspace directories.", "This folder holds a link, and links are not copied: nothing was copied.", "此文件夹中有链接，链接不会被复制：什么也没有复制。"],
    ["Failed to open file: No such file or directory (os error 2)", "The file could not be opened: No such file or folder (system error 2)", "无法打开文件：没有这个文件或文件夹（系统错误 2）"],
    ["Failed to resolve path dangling: No such file or directory (os error 2)", "The path could not be followed: No such file or folder (system error 2)", "无法解析此路径：没有这个文件或文件夹（系统错误 2）"],
    ["Failed to resolve path: No such file or directory (os error 2)", "The path could not be followed: No such file or folder (system error 2)", "无法解析此路径：没有这个文件或文件夹（系统错误 2）"],
    // The refusal of .git keeps the shared sentence.
    ["Cannot operate on .git directory.", "Files inside the repository's .git folder cannot be opened or changed here.", "无法在这里打开或更改仓库 .git 文件夹中的文件。"],
  ];
  it.each(cases)("shows %j as a sentence", async (raw, en, zh) => {
    expect(nativeErrorText(raw)).toBe(en);
    await i18n.changeLanguage("zh");
    expect(nativeErrorText(raw)).toBe(zh);
  });
});
