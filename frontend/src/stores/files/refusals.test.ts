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
    // The names a rename, a new item or a paste refuses (the window's own actions).
    ["Invalid item name.", 'This name cannot be used: a name holds no / or \\, no control character and none of < > : " | ? *, does not end in a space or a dot, and is not a device name such as CON or NUL.', '不能使用这个名称：名称中不能有 / 或 \\、控制字符以及 < > : " | ? * 中的任何一个，不能以空格或点结尾，也不能是 CON、NUL 这样的设备名。'],
    ["Name cannot be empty.", "A name is needed.", "需要一个名称。"],
    ["Target path already exists.", "An item of that name is there already: nothing was changed.", "那里已有同名项目：什么也没有改动。"],
    ["Cannot copy a folder into itself or its descendant.", "A folder cannot be copied into itself or into a folder inside it.", "文件夹不能复制到它自身或它里面的文件夹中。"],
    // A new item whose folder is missing or a link to nothing, and the
    // failures of the file actions themselves, the system's reason kept.
    ["Failed to resolve parent directory: No such file or directory (os error 2)", "The folder it goes in could not be found: No such file or folder (system error 2)", "找不到要放入它的文件夹：没有这个文件或文件夹（系统错误 2）"],
    ["Failed to resolve target directory dangling: No such file or directory (os error 2)", "The folder it goes in could not be found: No such file or folder (system error 2)", "找不到要放入它的文件夹：没有这个文件或文件夹（系统错误 2）"],
    ["Path already exists and is not a directory.", "An item of that name is there already, and it is not a folder.", "那里已有同名项目，而且它不是文件夹。"],
    ["Failed to create directory: Permission denied (os error 13)", "The folder could not be made: Permission denied (system error 13)", "无法创建文件夹：权限不足（系统错误 13）"],
    ["Failed to write file: Permission denied (os error 13)", "The file could not be written: Permission denied (system error 13)", "无法写入文件：权限不足（系统错误 13）"],
    ["Failed to rename workspace item: Permission denied (os error 13)", "It could not be renamed: Permission denied (system error 13)", "无法重命名：权限不足（系统错误 13）"],
    ["Failed to move to trash: Permission denied (os error 13)", "It could not be moved to the trash: Permission denied (system error 13)", "无法移到回收站：权限不足（系统错误 13）"],
    ["Failed to copy file: Permission denied (os error 13)", "It could not be copied: Permission denied (system error 13)", "无法复制：权限不足（系统错误 13）"],
    // The refusal of .git keeps the shared sentence.
    ["Cannot operate on .git directory.", "Files inside the repository's .git folder cannot be opened or changed here.", "无法在这里打开或更改仓库 .git 文件夹中的文件。"],
  ];
  it.each(cases)("shows %j as a sentence", async (raw, en, zh) => {
    expect(nativeErrorText(raw)).toBe(en);
    await i18n.changeLanguage("zh");
    expect(nativeErrorText(raw)).toBe(zh);
  });
});
