// The native side's messages about the program's own files and the agents'
// programs the settings name, in the page's language: the settings file it
// could not read (named, and not written over), and a program set in the
// settings that names nothing: a path that does not exist, or a bare name no
// folder of the search path holds.
import { registerStrings } from "./index";
import { addNativeErrorRules } from "./nativeErrors";

registerStrings("storeFiles", {
  en: {
    settingsUnreadSave: "The settings file {{file}} could not be read: {{detail}}. The change was not saved, so that file is not written over.",
    settingsUnreadStart: "The settings file {{file}} could not be read: {{detail}}. The program runs on the default settings and does not write over that file.",
    cliPathMissing: "The {{engine}} program set in Settings → Agents does not exist: {{path}}",
    cliNameNotFound: "The {{engine}} program set in Settings → Agents is not found on the search path (PATH): {{name}}",
  },
  zh: {
    settingsUnreadSave: "无法读取设置文件 {{file}}：{{detail}}。此次修改未保存，因此不会覆盖该文件。",
    settingsUnreadStart: "无法读取设置文件 {{file}}：{{detail}}。程序正使用默认设置运行，且不会覆盖该文件。",
    cliPathMissing: "“设置 → 代理”中为 {{engine}} 设置的程序不存在：{{path}}",
    cliNameNotFound: "在搜索路径（PATH）中找不到“设置 → 代理”中为 {{engine}} 设置的程序：{{name}}",
  },
});

addNativeErrorRules([
  {
    pattern: /^Could not read the settings file (.+): ([^:]+)\. The change was not saved, so that file is not written over\.$/s,
    key: "storeFiles:settingsUnreadSave",
    values: ["file", "detail"],
  },
  {
    pattern: /^Could not read the settings file (.+): ([^:]+)\. The program runs on the default settings and does not write over that file\.$/s,
    key: "storeFiles:settingsUnreadStart",
    values: ["file", "detail"],
  },
  { pattern: /^The (\w+) program set in the settings does not exist: (.+)$/s, key: "storeFiles:cliPathMissing", values: ["engine", "path"] },
  {
    pattern: /^The (\w+) program set in the settings is not found on the search path: (.+)$/s,
    key: "storeFiles:cliNameNotFound",
    values: ["engine", "name"],
  },
]);
