// The file commands' refusals in the page's language: a path that, links
// followed, leaves the workspace (or was never a path in it, or leads
// nowhere), a folder copy refused for a link inside it, a file that could not
// be opened or followed. Registered with the files' store, so every view that
// reads or changes files shows them as sentences.
import { defineStrings, registerStrings } from "../../i18n";
import { addNativeErrorRules } from "../../i18n/nativeErrors";

export const strings = defineStrings({
  en: {
    pathOutside: "This path leads outside the workspace, or to nothing: it cannot be opened or changed here.",
    linkNotCopied: "This folder holds a link, and links are not copied: nothing was copied.",
    fileUnopened: "The file could not be opened: {{detail}}",
    pathUnresolved: "The path could not be followed: {{detail}}",
  },
  zh: {
    pathOutside: "此路径指向工作区之外，或不指向任何东西：无法在这里打开或更改。",
    linkNotCopied: "此文件夹中有链接，链接不会被复制：什么也没有复制。",
    fileUnopened: "无法打开文件：{{detail}}",
    pathUnresolved: "无法解析此路径：{{detail}}",
  },
});
registerStrings("fileRefusals", strings);

addNativeErrorRules([
  { pattern: /^Invalid (?:file |directory )?path\.?$/, key: "fileRefusals:pathOutside" },
  { pattern: /^Cannot copy symbolic links in workspace directories\.$/, key: "fileRefusals:linkNotCopied" },
  { pattern: /^Failed to open file: (.+)$/s, key: "fileRefusals:fileUnopened", values: ["detail"] },
  { pattern: /^Failed to resolve path(?: [^:]*)?: (.+)$/s, key: "fileRefusals:pathUnresolved", values: ["detail"] },
]);
