// The native side's messages in the page's language. The program answers in
// English (a fixed sentence, a sentence with a name or an OS error in it, or
// a code such as "CLI_NOT_FOUND:claude"); a message known here is shown as a
// sentence of the page's language, any other one beside a translated lead so
// that nothing is lost and the reader still knows what it is.
//
//   nativeErrorText("Failed to execute codex: No such file or directory")
//   → "无法运行 codex：没有这个文件或文件夹" in Chinese
import { i18n, registerStrings } from "./index";
import { strings } from "./nativeErrorStrings";
import { pageErrorWords } from "./pageError";

// One known message: a pattern over the whole text, the key of its sentence
// and the names of the captured parts as that sentence's values. A captured
// part named "detail" is itself translated when it is a known OS error.
export type NativeErrorRule = { pattern: RegExp; key: string; values?: readonly string[] };

registerStrings("nativeErrors", strings);

// The rules name their sentences by key at run time.
const tn = (key: string, values: Record<string, unknown> = {}): string => (i18n.t as (key: string, options: Record<string, unknown>) => string)(key, { ns: "nativeErrors", ...values });

const RULES: NativeErrorRule[] = [
  { pattern: /^CLI_NOT_FOUND:(.+)$/, key: "cliNotFound", values: ["engine"] },
  { pattern: /^CODEX_CLI_NOT_FOUND\b[\s\S]*$/, key: "codexNotFound" },
  { pattern: /^VALIDATION_ERROR:\s*Worktree path conflict: (.+)$/, key: "worktreeConflict", values: ["path"] },
  { pattern: /^VALIDATION_ERROR:\s*([\s\S]+)$/, key: "validation", values: ["reason"] },
  { pattern: /^\[WORKSPACE_NOT_CONNECTED\][\s\S]*$/, key: "workspaceNotConnected" },
  { pattern: /^workspace not connected$/, key: "codexNotRunning" },
  { pattern: /^Workspace not connected\. Please ensure the Codex CLI is installed and reconnect the workspace\.$/, key: "workspaceNotConnected" },
  { pattern: /^AI commit message generation requires the Codex CLI\. Please install it first: npm install -g @openai\/codex$/, key: "commitMessageNeedsCodex" },
  { pattern: /^\[RUNTIME_ENDED\][\s\S]*$/, key: "runtimeEnded" },
  { pattern: /^\[IO_ERROR\][\s\S]*$/, key: "ioError" },
  { pattern: /^\[SESSION_NOT_FOUND\][\s\S]*$/, key: "sessionNotFound" },
  { pattern: /^opencode export did not return JSON payload$/, key: "openCodeExportNotJson" },
  { pattern: /^DELETE_FAILED\b[\s\S]*$/, key: "deleteFailed" },
  { pattern: /^\[FORK_TARGET_NOT_FOUND\][\s\S]*$/, key: "forkTargetNotFound" },
  { pattern: /^WEB_SERVICE_BIND_FAILED:\s*([\s\S]*)$/, key: "webServiceBindFailed", values: ["detail"] },
  { pattern: /^WEB_SERVICE_TOKEN_TOO_SHORT\b[\s\S]*$/, key: "webServiceTokenShort" },
  // The web service's refusals, as its bridge reports them.
  { pattern: /^HTTP 429 too_many_attempts$/, key: "webServiceThrottled" },
  { pattern: /^WEB_SERVICE_UNREACHABLE$/, key: "webServiceUnreachable" },
  { pattern: /^HTTP 403 forbidden_origin$/, key: "webServiceForeign" },
  { pattern: /^HTTP 421 misdirected$/, key: "webServiceMisdirected" },
  { pattern: /^OWNER_WORKSPACE_UNRESOLVED\b[\s\S]*$/, key: "ownerUnresolved" },
  { pattern: /^\[TURN_STALLED\][\s\S]*$/, key: "turnStalled" },
  { pattern: /^\[RUNTIME_RECOVERY_QUARANTINED\][\s\S]*$/, key: "runtimeQuarantined" },
  { pattern: /^\[SESSION_CREATE_RUNTIME_RECOVERING\][\s\S]*$/, key: "runtimeRecovering" },
  { pattern: /^FIRST_PACKET_TIMEOUT:(\d+)[\s\S]*$/, key: "firstPacketTimeout", values: ["seconds"] },
  { pattern: /^EMAIL_SEND_ERROR:[\s\S]*$/, key: "emailSendError" },
  { pattern: /^UPDATER_NOT_CONFIGURED\b[\s\S]*$/, key: "updaterNotConfigured" },
  { pattern: /^\[CODEX_FORK_[A-Z_]+\][\s\S]*$/, key: "codexForkFailed" },
  // An agent that died on a Node.js older than it needs, as detection ("gemini
  // --version failed: "), the Gemini preflight ("gemini failed: ") and a turn say it.
  {
    pattern: /^(?:\S+ (?:--version )?failed: )?AGENT_NODE_TOO_OLD: (\S+) needs Node\.js (.+?) and ran on Node\.js (v\d+\.\d+\.\d+) at (.+?)\. Put a Node\.js that meets [\s\S]*$/,
    key: "agentNodeTooOld",
    values: ["program", "needs", "found", "node"],
  },
  { pattern: /^Failed to execute (.+?): (.+)$/s, key: "executeFailed", values: ["program", "detail"] },
  { pattern: /^Timeout detecting (.+) CLI$/, key: "detectTimeout", values: ["program"] },
  { pattern: /^(\S+) --version failed: (.*)$/s, key: "versionFailed", values: ["program", "detail"] },
  { pattern: /^Timeout listing OpenCode models$/, key: "modelsTimeout" },
  { pattern: /^(OpenCode) CLI not found$/, key: "cliNotFound", values: ["engine"] },
  { pattern: /^opencode models failed: (.*)$/s, key: "modelsFailed", values: ["detail"] },
  { pattern: /^(\w+) CLI is disabled in CLI validation settings$/, key: "cliDisabled", values: ["engine"] },
  { pattern: /^Unsupported CLI engine: Codex$/, key: "codexUnsupported" },
  { pattern: /^(.+) \(the new settings stay saved: putting the old ones back failed: (.+)\)$/s, key: "settingsStaySaved", values: ["reason", "detail"] },
  { pattern: /^workspace not found$/, key: "workspaceNotFound" },
  { pattern: /^Workspace path cannot be empty\.$/, key: "workspacePathEmpty" },
  { pattern: /^Workspace path is invalid\.$/, key: "workspacePathInvalid" },
  { pattern: /^Workspace path must be absolute\.$/, key: "workspacePathRelative" },
  { pattern: /^Workspace path (?:must be a folder|exists but is not a folder)\.$/, key: "workspaceNotFolder" },
  { pattern: /^Failed to create workspace folder: (.+)$/s, key: "workspaceCreateFailed", values: ["detail"] },
  { pattern: /^Selected path is not a folder\.$/, key: "rehomeNotFolder" },
  { pattern: /^Workspace not found\.?$/, key: "workspaceNotFound" },
  { pattern: /^Workspace not found: [\s\S]+$/, key: "workspaceNotFound" },
  { pattern: /^No projects directory\.$/, key: "rehomeNoProjects" },
  { pattern: /^Some transcripts were not moved: (.+)$/s, key: "rehomeNotMoved", values: ["names"] },
  { pattern: /^Failed to save workspaces: (.+)$/s, key: "workspacesNotSaved", values: ["detail"] },
  { pattern: /^The daemon's web service is not running: .*$/s, key: "previewServiceOff" },
  { pattern: /^The daemon's preview could not be read: (.+)$/s, key: "previewUnread", values: ["detail"] },
  { pattern: /^Path is not within allowed directories\.$/, key: "outsideAllowed" },
  { pattern: /^This spec root is neither the workspace's own spec folder nor one chosen for the workspace\.$/, key: "specRootNotChosen" },
  { pattern: /^Cannot (?:access \.git directory\.|write to \.git directory|operate on \.git directory\.)$/, key: "gitFolderRefused" },
  { pattern: /^This diff needs file contents that this partial clone has not downloaded, and reading a diff downloads nothing\.$/, key: "partialCloneMissing" },
  { pattern: /^The line counts of these changes need file contents that this partial clone has not downloaded, and reading the status downloads nothing\.$/, key: "partialCloneStatus" },
  { pattern: /^This repository's index is not a regular file \(a link, a pipe, a device or a folder\), so no git read or action uses it\.$/, key: "indexNotRegular" },
  { pattern: /^This repository's index is (\d+) bytes, far more than its (\d+) entries could need, so no git read or action uses it\.$/, key: "indexTooLarge", values: ["bytes", "entries"] },
  { pattern: /^This repository's config makes another folder its work tree: ([\s\S]+)\. No git action runs from this workspace\.$/, key: "foreignWorkTree", values: ["path"] },
  { pattern: /^This workspace's \.git names the repository of another folder: ([\s\S]+)\. No git read or action runs from this workspace\.$/, key: "foreignGitFile", values: ["path"] },
  { pattern: /^This workspace is not a git repository\.$/, key: "notOwnRepository" },
  { pattern: /^This repository's shared index (\S+) is not a regular file \(a link, a pipe, a device or a folder\), so no git read or action uses it\.$/, key: "sharedIndexNotRegular", values: ["name"] },
  { pattern: /^This repository's shared index (\S+) is (\d+) bytes, far more than its (\d+) entries could need, so no git read or action uses it\.$/, key: "sharedIndexTooLarge", values: ["name", "bytes", "entries"] },
  { pattern: /^This repository keeps a split index \(core\.splitIndex\), which the Git panel cannot read; `git update-index --no-split-index` joins it again\.$/, key: "splitIndexUnread" },
  // An ignore or attribute file that is a link, a pipe or a device, or too large.
  { pattern: /^This repository is not read while ([\s\S]+) is not a regular file \(a pipe, a socket or a device\), which a git read would wait on for good or read without end\. Make it a regular file, or remove it\.$/, key: "repositoryFileNotRegular", values: ["path"] },
  { pattern: /^This repository is not read while ([\s\S]+) is (\d+) bytes, more than the (\d+) bytes a git read takes such a file up to\. Make it smaller, or remove it\.$/, key: "repositoryFileTooLarge", values: ["path", "bytes", "limit"] },
  { pattern: /^This repository is not read while ([\s\S]+) is not a regular file: ignore and attribute files are read only as regular files of at most 8 MiB \(or links to one\)\. Make it a regular file, or remove it\.$/, key: "ruleFileNotRegular", values: ["path"] },
  { pattern: /^This repository is not read while ([\s\S]+) is larger than (\d+) bytes: ignore and attribute files are read only as regular files of at most 8 MiB \(or links to one\)\. Make it a regular file, or remove it\.$/, key: "ruleFileTooLarge", values: ["path", "bytes"] },
  { pattern: /^This repository's config calls it bare \(core\.bare\), though it is this workspace's folder\. No git action runs from this workspace\.$/, key: "bareWorkTree" },
  { pattern: /^Codex executable path is invalid\.$/, key: "codexBinInvalid" },
  // A settings field refused: "uiScale must be within [0.8, 2.6]".
  { pattern: /^(\w+) must be within \[(.+), (.+)\]$/, key: "fieldRange", values: ["field", "min", "max"] },
  { pattern: /^(\w+) must be a finite number$/, key: "fieldFinite", values: ["field"] },
  { pattern: /^(\w+) must be 92 or a multiple of 10 within \[100, 200\]$/, key: "fieldCompaction", values: ["field"] },
  // A stored path, program or script refused: "claudeBin must not contain a NUL character".
  { pattern: /^(\w+) must not contain a NUL character$/, key: "fieldNul", values: ["field"] },
  { pattern: /^(\w+) must be an absolute path or a program name found on PATH$/, key: "fieldProgram", values: ["field"] },
  { pattern: /^(\w+) must be an absolute path$/, key: "fieldAbsolute", values: ["field"] },
  { pattern: /^(\w+) must be a number$/, key: "fieldNumber", values: ["field"] },
  { pattern: /^(\w+) must be a whole number$/, key: "fieldWhole", values: ["field"] },
  // The chat client's messages, which its peers know in these exact Chinese
  // words; a status failure names the HTTP status.
  { pattern: /^网络错误：([\s\S]*)$/, key: "chatNetwork", values: ["detail"] },
  { pattern: /^读取文件失败：([\s\S]*)$/, key: "chatFileUnread", values: ["detail"] },
  { pattern: /^请求失败 \((\d+)\)：([\s\S]*)$/, key: "chatRequestFailed", values: ["status", "body"] },
  { pattern: /^服务返回错误$/, key: "chatServiceError" },
  { pattern: /^请求编码失败：([\s\S]*)$/, key: "chatEncodeFailed", values: ["detail"] },
  { pattern: /^文件上传失败 \((\d+)\)：([\s\S]*)$/, key: "chatUploadFailed", values: ["status", "body"] },
  { pattern: /^模型列表请求失败 \((\d+)\)$/, key: "owuiModels", values: ["status"] },
  { pattern: /^对话列表请求失败 \((\d+)\)$/, key: "owuiChats", values: ["status"] },
  { pattern: /^置顶列表请求失败 \((\d+)\)$/, key: "owuiPinned", values: ["status"] },
  { pattern: /^归档列表请求失败 \((\d+)\)$/, key: "owuiArchived", values: ["status"] },
  { pattern: /^对话读取失败 \((\d+)\)$/, key: "owuiGet", values: ["status"] },
  { pattern: /^新建对话失败 \((\d+)\)$/, key: "owuiCreate", values: ["status"] },
  { pattern: /^对话保存失败 \((\d+)\)$/, key: "owuiUpdate", values: ["status"] },
  { pattern: /^对话删除失败 \((\d+)\)$/, key: "owuiDelete", values: ["status"] },
  { pattern: /^分享失败 \((\d+)\)$/, key: "owuiShare", values: ["status"] },
  { pattern: /^置顶失败 \((\d+)\)$/, key: "owuiPin", values: ["status"] },
  { pattern: /^归档失败 \((\d+)\)$/, key: "owuiArchive", values: ["status"] },
  { pattern: /^克隆失败 \((\d+)\)$/, key: "owuiClone", values: ["status"] },
  { pattern: /^导入失败 \((\d+)\)$/, key: "owuiImport", values: ["status"] },
  { pattern: /^请求失败 \((\d+)\)$/, key: "owuiRequest", values: ["status"] },
  { pattern: /^不是一个文件夹$/, key: "mountNotFolder" },
  { pattern: /^这个文件夹里没有可读的代码或文本文件$/, key: "mountNothing" },
];

// The OS's own error texts (strerror) that appear inside the messages above.
const OS_ERRORS: Record<string, string> = {
  "No such file or directory": "os.noEntry",
  "Permission denied": "os.permission",
  "Exec format error": "os.notExecutable",
  "Is a directory": "os.isFolder",
  "Not a directory": "os.notFolder",
  "File exists": "os.exists",
  "stream did not contain valid UTF-8": "os.notUtf8",
  "not a regular file": "os.notRegular",
  "no response": "os.noResponse",
  "Connection refused": "os.refused",
  "stream ended before completion": "os.streamEnded",
};

// More known messages, from a view that owns them (checked before the
// shared ones).
export function addNativeErrorRules(rules: readonly NativeErrorRule[]): void {
  RULES.unshift(...rules);
}

// "No such file or directory (os error 2)": the sentence, then its number.
function osText(detail: string): string {
  const numbered = /^(.*?) \(os error (\d+)\)$/.exec(detail.trim());
  const text = numbered ? numbered[1]! : detail.trim();
  const tooLarge = /^file is larger than (\d+) MiB$/.exec(text);
  if (tooLarge) return tn("os.tooLarge", { size: tooLarge[1] });
  // A bound in bytes, said in MiB where it is a whole number of them.
  const tooManyBytes = /^file is larger than (\d+) bytes$/.exec(text);
  const mebibytes = tooManyBytes ? Number(tooManyBytes[1]) / 1048576 : NaN;
  if (Number.isInteger(mebibytes) && mebibytes > 0) return tn("os.tooLarge", { size: String(mebibytes) });
  const key = OS_ERRORS[text];
  if (!key) return detail;
  const sentence = tn(key);
  return numbered ? tn("osNumbered", { text: sentence, code: numbered[2] }) : sentence;
}

// What the JSON reader said of a file it could not use ("expected ident at
// line 1 column 2"), as where it stopped and what kind of fault it is: its
// own words are a program's, in English whatever the page's language.
function jsonReadText(detail: string): string {
  const at = /^(.*) at line (\d+) column (\d+)$/s.exec(detail.trim());
  if (!at) return osText(detail);
  const [, message = "", line, column] = at;
  const twice = /^duplicate field `(.+)`$/.exec(message);
  if (twice) return tn("jsonDuplicate", { name: twice[1], line, column });
  if (/^(invalid type|invalid value|invalid length|unknown variant|missing field)\b/.test(message)) return tn("jsonWrongValue", { line, column });
  return tn("jsonSyntax", { line, column });
}

// The name a person reads for a field key ("uiScale" → "Interface scale").
export type FieldNames = (key: string) => string | undefined;

// The names every page knows a settings field by, for a message shown where no
// form gives its own (set by the settings' view, which owns the labels).
let settingsFieldNames: FieldNames | undefined;
export function setSettingsFieldNames(names: FieldNames | undefined): void {
  settingsFieldNames = names;
}

// Sentences one after another: a space after a Latin full stop, none after a
// Chinese one.
const sentences = (list: string[]): string => list.reduce((all, one) => (all && !/[。！？]$/.test(all) ? `${all} ${one}` : all + one), "");

// The known sentence for `text`, or null when the message is not known. A
// field the message names is shown by `names`, else by the settings' names,
// else as it is.
export function knownNativeError(text: string, given?: FieldNames): string | null {
  const names = given ?? settingsFieldNames;
  const trimmed = text.trim();
  for (const rule of RULES) {
    const match = rule.pattern.exec(trimmed);
    if (!match) continue;
    const values: Record<string, string> = {};
    (rule.values ?? []).forEach((name, at) => {
      const part = match[at + 1] ?? "";
      // "reason": a native message of its own, itself said in the page's words.
      if (name === "reason") values[name] = knownNativeError(part, given) ?? osText(part);
      // "reasons": several such messages, "; " between them, each a sentence.
      else if (name === "reasons") values[name] = sentences(part.split("; ").map((one) => knownNativeError(one, given) ?? `${one}.`));
      else if (name === "jsonDetail") values[name] = jsonReadText(part);
      else values[name] = name === "detail" ? osText(part) : name === "field" ? (names?.(part) ?? part) : part;
    });
    return tn(rule.key, values);
  }
  return null;
}

// A message that leads with one of the native side's codes ("CLI_NOT_FOUND:",
// "[WORKSPACE_NOT_CONNECTED]"): its sentence is shown with the text beside.
export function hasNativeCode(text: string): boolean {
  return /^\[?[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+\]?:?/.test(text.trim());
}

// What a page shows for a failure's text: its sentence in the page's
// language, and the native text beside it when that text leads with a code
// (a code is never shown alone). A page's own failure (a PageError) is said
// in the language of the moment. A text the page wrote itself, or a native
// message without a code that is not known here, is shown as it is.
export function nativeErrorParts(text: string, names?: FieldNames): { sentence: string; native: string | null } {
  const own = pageErrorWords(text);
  if (own !== null) return { sentence: own, native: null };
  const known = knownNativeError(text, names);
  const coded = hasNativeCode(text);
  if (known !== null) return { sentence: known, native: coded ? text : null };
  if (coded) return { sentence: tn("unknownCode"), native: text };
  return { sentence: text, native: null };
}

// A native message as the page shows it. `lead`, already translated, says
// what failed ("The agents could not be detected"); an unknown message is
// shown after it (or after the generic lead when there is none).
export function nativeErrorText(text: string, lead?: string, names?: FieldNames): string {
  const known = knownNativeError(text, names);
  if (known !== null) return lead ? tn("withLead", { lead, text: known }) : known;
  if (lead) return tn("withLead", { lead, text });
  return tn("unknown", { text });
}
