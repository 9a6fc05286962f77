// The file commands' refusals in the page's language: a path that, links
// followed, leaves the workspace (or was never a path in it, or leads
// nowhere), a folder copy refused for a link inside it, a file that could not
// be opened or followed, and the names a rename, new item or paste refuses.
// Registered with the files' store, so every view that reads or changes
// files shows them as sentences.
import { defineStrings, registerStrings } from "../../i18n";
import { addNativeErrorRules } from "../../i18n/nativeErrors";

export const strings = defineStrings({
  en: {
    pathOutside: "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.",
    linkNotCopied: "This folder holds a link, and links are not copied: nothing was copied.",
    fileUnopened: "The file could not be opened: {{detail}}",
    pathUnresolved: "The path could not be followed: {{detail}}",
    nameInvalid:
      'This name cannot be used: a name holds no / or \\, no control character and none of < > : " | ? *, does not end in a space or a dot, and is not a device name such as CON or NUL.',
    nameEmpty: "A name is needed.",
    targetExists: "An item of that name is there already: nothing was changed.",
    copyIntoItself: "A folder cannot be copied into itself or into a folder inside it.",
    folderMissing: "The folder it goes in could not be found: {{detail}}",
    notAFolder: "An item of that name is there already, and it is not a folder.",
    folderUnmade: "The folder could not be made: {{detail}}",
    fileUnwritten: "The file could not be written: {{detail}}",
    notRenamed: "It could not be renamed: {{detail}}",
    notTrashed: "It could not be moved to the trash: {{detail}}",
    notCopied: "It could not be copied: {{detail}}",
    pathPartInvalid: "Each part of the path is a name: no empty part, and no \".\" or \"..\".",
    folderNotThere: "There is no folder {{folder}} here, and this page cannot make folders: make it first, or choose a folder that is there.",
  },
  zh: {
    pathOutside: "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。",
    linkNotCopied: "此文件夹中有链接，链接不会被复制：什么也没有复制。",
    fileUnopened: "无法打开文件：{{detail}}",
    pathUnresolved: "无法解析此路径：{{detail}}",
    nameInvalid: '不能使用这个名称：名称中不能有 / 或 \\、控制字符以及 < > : " | ? * 中的任何一个，不能以空格或点结尾，也不能是 CON、NUL 这样的设备名。',
    nameEmpty: "需要一个名称。",
    targetExists: "那里已有同名项目：什么也没有改动。",
    copyIntoItself: "文件夹不能复制到它自身或它里面的文件夹中。",
    folderMissing: "找不到要放入它的文件夹：{{detail}}",
    notAFolder: "那里已有同名项目，而且它不是文件夹。",
    folderUnmade: "无法创建文件夹：{{detail}}",
    fileUnwritten: "无法写入文件：{{detail}}",
    notRenamed: "无法重命名：{{detail}}",
    notTrashed: "无法移到回收站：{{detail}}",
    notCopied: "无法复制：{{detail}}",
    pathPartInvalid: "路径的每一段都是一个名称：不能有空的一段，也不能是“.”或“..”。",
    folderNotThere: "这里没有文件夹 {{folder}}，而且这个页面不能创建文件夹：请先创建它，或选择一个已有的文件夹。",
  },
});
registerStrings("fileRefusals", strings);

addNativeErrorRules([
  { pattern: /^Invalid (?:file |directory )?path\.?$/, key: "fileRefusals:pathOutside" },
  { pattern: /^Cannot copy symbolic links in workspace directories\.$/, key: "fileRefusals:linkNotCopied" },
  { pattern: /^Failed to open file: (.+)$/s, key: "fileRefusals:fileUnopened", values: ["detail"] },
  { pattern: /^Failed to resolve path(?: [^:]*)?: (.+)$/s, key: "fileRefusals:pathUnresolved", values: ["detail"] },
  { pattern: /^Invalid item name\.$/, key: "fileRefusals:nameInvalid" },
  { pattern: /^Name cannot be empty\.$/, key: "fileRefusals:nameEmpty" },
  { pattern: /^Target path already exists\.$/, key: "fileRefusals:targetExists" },
  { pattern: /^Cannot copy a folder into itself or its descendant\.$/, key: "fileRefusals:copyIntoItself" },
  // Where the folder above is missing, or a link to nothing.
  { pattern: /^Failed to resolve (?:parent|target) directory(?: [^:]*)?: (.+)$/s, key: "fileRefusals:folderMissing", values: ["detail"] },
  { pattern: /^Path already exists and is not a directory\.$/, key: "fileRefusals:notAFolder" },
  { pattern: /^Failed to create directory: (.+)$/s, key: "fileRefusals:folderUnmade", values: ["detail"] },
  { pattern: /^Failed to write file: (.+)$/s, key: "fileRefusals:fileUnwritten", values: ["detail"] },
  { pattern: /^Failed to rename workspace item: (.+)$/s, key: "fileRefusals:notRenamed", values: ["detail"] },
  { pattern: /^Failed to move to trash: (.+)$/s, key: "fileRefusals:notTrashed", values: ["detail"] },
  { pattern: /^Failed to copy file: (.+)$/s, key: "fileRefusals:notCopied", values: ["detail"] },
]);
