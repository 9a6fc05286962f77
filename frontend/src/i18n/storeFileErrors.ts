// The native side's messages about the program's own files and the paths the
// settings name, in the page's language: the settings file it could not read
// (named, and not written over) or could not use (kept aside at the next
// save); the workspace list a change could not read first (named, with the
// way out); a program set in the settings that names nothing, a folder or a file
// that may not run, or a bare name no folder of the search path holds; a path
// stored that is relative or of the wrong kind; an Open in that failed.
import { i18n, registerStrings } from "./index";
import { addNativeErrorRules } from "./nativeErrors";

registerStrings("storeFiles", {
  en: {
    settingsUnreadSave: "The settings file {{file}} could not be read: {{detail}}. The change was not saved, so that file is not written over.",
    settingsUnreadStart: "The settings file {{file}} could not be read: {{detail}}. The program runs on the default settings and does not write over that file.",
    workspacesUnreadSave:
      "The workspace list {{file}} could not be read: {{detail}}. The change was not saved, so that file is not written over. Make it a regular file you can read, or move it away, and try again.",
    cliPathMissing: "The {{engine}} program set in Settings → Agents does not exist: {{path}}",
    cliNameNotFound: "The {{engine}} program set in Settings → Agents is not found on the search path (PATH): {{name}}",
    settingsUnusableStart:
      "The settings file {{file}} does not hold settings the program can use ({{jsonDetail}}). The program runs on the default settings; the next change you save keeps that file aside and writes a new one.",
    settingsUnreadRunning:
      "The settings file {{file}} was changed and can no longer be read: {{detail}}. The program goes on with the settings it holds and does not write over that file.",
    settingsUnusableRunning:
      "The settings file {{file}} was changed and no longer holds settings the program can use ({{jsonDetail}}). The program goes on with the settings it holds; the next change you save keeps that file aside and writes a new one.",
    cliPathFolder: "The {{engine}} program set in Settings → Agents is a folder, not a program: {{path}}",
    cliPathNotExecutable: "The {{engine}} program set in Settings → Agents is a file that may not be run (it is not executable): {{path}}",
    settingsPutBackAside:
      "The settings file {{file}} holds values the program cannot use, so it uses others in their place. {{reasons}} The next change you save keeps that file aside and writes a new one.",
    settingsPutBack:
      "The settings file {{file}} holds values the program cannot use, so it uses others in their place. {{reasons}} The next change you save writes the values in use into that file.",
    fieldFolder: "{{field}} is a folder, not a program: {{path}}",
    fieldNotExecutable: "{{field}} is a file that may not be run (it is not executable): {{path}}",
    fieldNotFolder: "{{field}} is not a folder: {{path}}",
    fieldAbsolute: "{{field}} must be an absolute path (starting with / or ~/).",
    openInFailed: "Could not open it with {{program}}: {{reason}}",
    fieldScriptInterpreter: "{{field}} is a script whose interpreter {{interpreter}} is missing: {{path}}",
    executeScriptInterpreter: "Could not run {{program}}: it is a script whose interpreter {{interpreter}} is missing ({{path}})",
    settingsSetAsideUnusable:
      "The settings file held values the program cannot use, so your settings were saved again and that file was kept as {{keptAs}}.",
    keptNotSaved: "What this page keeps (its layout, its open tabs and files) could not be saved: {{error}} It is tried again in a moment.",
    keptSavedAgain: "What this page keeps is saved again.",
    keptUnread:
      "What this page kept before (its layout, its open tabs and files) could not be read: {{error}} The page starts without it; what you change now is saved in a new file, and the old file is kept.",
    lockHeld:
      "The lock file {{lock}} is held by another writer, or was left by a program that ended (such a lock is taken over once it is 30 seconds old).",
  },
  zh: {
    settingsUnreadSave: "无法读取设置文件 {{file}}：{{detail}}。此次修改未保存，因此不会覆盖该文件。",
    settingsUnreadStart: "无法读取设置文件 {{file}}：{{detail}}。程序正使用默认设置运行，且不会覆盖该文件。",
    workspacesUnreadSave: "无法读取工作区列表 {{file}}：{{detail}}。此次修改未保存，因此不会覆盖该文件。请把它改为你能读取的普通文件，或将其移走，然后再试一次。",
    cliPathMissing: "“设置 → 代理”中为 {{engine}} 设置的程序不存在：{{path}}",
    cliNameNotFound: "在搜索路径（PATH）中找不到“设置 → 代理”中为 {{engine}} 设置的程序：{{name}}",
    settingsUnusableStart: "设置文件 {{file}} 中没有程序能使用的设置（{{jsonDetail}}）。程序正使用默认设置运行；下次保存修改时会把该文件另存一旁，并写入新文件。",
    settingsUnreadRunning: "设置文件 {{file}} 已被修改，现在无法读取：{{detail}}。程序继续使用它持有的设置，且不会覆盖该文件。",
    settingsUnusableRunning: "设置文件 {{file}} 已被修改，其中不再有程序能使用的设置（{{jsonDetail}}）。程序继续使用它持有的设置；下次保存修改时会把该文件另存一旁，并写入新文件。",
    cliPathFolder: "“设置 → 代理”中为 {{engine}} 设置的程序是一个文件夹，而不是程序：{{path}}",
    cliPathNotExecutable: "“设置 → 代理”中为 {{engine}} 设置的程序是一个不能运行的文件（没有可执行权限）：{{path}}",
    settingsPutBackAside: "设置文件 {{file}} 中有程序无法使用的值，程序改用了其他值。{{reasons}}下次保存修改时会把该文件另存一旁，并写入新文件。",
    settingsPutBack: "设置文件 {{file}} 中有程序无法使用的值，程序改用了其他值。{{reasons}}下次保存修改时会把正在使用的值写入该文件。",
    fieldFolder: "“{{field}}”是一个文件夹，而不是程序：{{path}}",
    fieldNotExecutable: "“{{field}}”是一个不能运行的文件（没有可执行权限）：{{path}}",
    fieldNotFolder: "“{{field}}”不是文件夹：{{path}}",
    fieldAbsolute: "“{{field}}”必须是绝对路径（以 / 或 ~/ 开头）。",
    openInFailed: "无法用 {{program}} 打开：{{reason}}",
    fieldScriptInterpreter: "“{{field}}”是一个脚本，它的解释器 {{interpreter}} 不存在：{{path}}",
    executeScriptInterpreter: "无法运行 {{program}}：这是一个脚本，它的解释器 {{interpreter}} 不存在（{{path}}）",
    settingsSetAsideUnusable: "设置文件中有程序无法使用的值，已重新保存你的设置，该文件已保留为 {{keptAs}}。",
    keptNotSaved: "无法保存此页面保留的内容（布局、打开的标签页和文件）：{{error}} 稍后会再次尝试。",
    keptSavedAgain: "此页面保留的内容已重新保存。",
    keptUnread: "无法读取此页面之前保留的内容（布局、打开的标签页和文件）：{{error}} 页面将不带这些内容启动；你现在所做的修改会保存到新文件中，旧文件会被保留。",
    lockHeld: "锁文件 {{lock}} 正被另一个写入者持有，或是已结束的程序留下的（这样的锁在存在 30 秒后会被接管）。",
  },
});

// One of these texts by its key, in the page's language now.
export const storeFileText = (key: string, values: Record<string, unknown> = {}): string =>
  (i18n.t as (key: string, options: Record<string, unknown>) => string)(key, { ns: "storeFiles", ...values });

addNativeErrorRules([
  {
    pattern: /^Could not read the settings file (.+): ([^:]+)\. The change was not saved, so that file is not written over\.$/s,
    key: "storeFiles:settingsUnreadSave",
    values: ["file", "detail"],
  },
  {
    pattern: /^The workspace list (.+) could not be read: ([^:]+)\. The change was not saved, so that file is not written over\. Make it a regular file you can read, or move it away, and try again\.$/s,
    key: "storeFiles:workspacesUnreadSave",
    values: ["file", "detail"],
  },
  {
    pattern: /^Could not read the settings file (.+): ([^:]+)\. The program runs on the default settings and does not write over that file\.$/s,
    key: "storeFiles:settingsUnreadStart",
    values: ["file", "detail"],
  },
  {
    pattern: /^The settings file (.+) does not hold settings the program can use: (.+)\. The program runs on the default settings; the next change saved keeps that file aside\.$/s,
    key: "storeFiles:settingsUnusableStart",
    values: ["file", "jsonDetail"],
  },
  {
    pattern: /^Could not read the settings file (.+): ([^:]+)\. The program goes on with the settings it holds and does not write over that file\.$/s,
    key: "storeFiles:settingsUnreadRunning",
    values: ["file", "detail"],
  },
  {
    pattern: /^The settings file (.+) was changed and does not hold settings the program can use: (.+)\. The program goes on with the settings it holds; the next change saved keeps that file aside\.$/s,
    key: "storeFiles:settingsUnusableRunning",
    values: ["file", "jsonDetail"],
  },
  {
    pattern: /^The settings file (.+) holds values the program cannot use, and uses others in their place: (.+)\. The next change saved keeps that file aside\.$/s,
    key: "storeFiles:settingsPutBackAside",
    values: ["file", "reasons"],
  },
  {
    pattern: /^The settings file (.+) holds values the program cannot use, and uses others in their place: (.+)\. The next change saved writes the values in use into that file\.$/s,
    key: "storeFiles:settingsPutBack",
    values: ["file", "reasons"],
  },
  { pattern: /^The (\w+) program set in the settings does not exist: (.+)$/s, key: "storeFiles:cliPathMissing", values: ["engine", "path"] },
  { pattern: /^The (\w+) program set in the settings is a folder: (.+)$/s, key: "storeFiles:cliPathFolder", values: ["engine", "path"] },
  { pattern: /^The (\w+) program set in the settings is not executable: (.+)$/s, key: "storeFiles:cliPathNotExecutable", values: ["engine", "path"] },
  { pattern: /^(\w+) is a folder: (.+)$/s, key: "storeFiles:fieldFolder", values: ["field", "path"] },
  { pattern: /^(\w+) is not executable: (.+)$/s, key: "storeFiles:fieldNotExecutable", values: ["field", "path"] },
  { pattern: /^(\w+) is a script whose interpreter is missing: (.+) \(named by (.+)\)$/s, key: "storeFiles:fieldScriptInterpreter", values: ["field", "interpreter", "path"] },
  {
    pattern: /^Failed to execute (.+?): the script's interpreter is missing: (.+) \(named by (.+)\)$/s,
    key: "storeFiles:executeScriptInterpreter",
    values: ["program", "interpreter", "path"],
  },
  { pattern: /^(\w+) is not a folder: (.+)$/s, key: "storeFiles:fieldNotFolder", values: ["field", "path"] },
  { pattern: /^(\w+) must be an absolute path$/, key: "storeFiles:fieldAbsolute", values: ["field"] },
  { pattern: /^Timed out waiting for (?:storage file|client store) lock: (.+)$/s, key: "storeFiles:lockHeld", values: ["lock"] },
  { pattern: /^Failed to open app \((?:command|app) `(.+?)`\): (.+)$/s, key: "storeFiles:openInFailed", values: ["program", "reason"] },
  {
    pattern: /^The (\w+) program set in the settings is not found on the search path: (.+)$/s,
    key: "storeFiles:cliNameNotFound",
    values: ["engine", "name"],
  },
]);
