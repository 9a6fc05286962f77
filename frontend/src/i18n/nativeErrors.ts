// The native side's messages in the page's language. The program answers in
// English (a fixed sentence, a sentence with a name or an OS error in it, or
// a code such as "CLI_NOT_FOUND:claude"); a message known here is shown as a
// sentence of the page's language, any other one beside a translated lead so
// that nothing is lost and the reader still knows what it is.
//
//   nativeErrorText("Failed to execute codex: No such file or directory")
//   → "无法运行 codex：没有这个文件或文件夹" in Chinese
import { i18n, registerStrings } from "./index";

// One known message: a pattern over the whole text, the key of its sentence
// and the names of the captured parts as that sentence's values. A captured
// part named "detail" is itself translated when it is a known OS error.
export type NativeErrorRule = { pattern: RegExp; key: string; values?: readonly string[] };

export const strings = {
  en: {
    unknown: "{{text}}",
    withLead: "{{lead}}: {{text}}",
    cliNotFound: "The {{engine}} program was not found on this machine. Install it or set its path in Settings → Agents.",
    executeFailed: "Could not run {{program}}: {{detail}}",
    versionFailed: "{{program}} --version failed: {{detail}}",
    detectTimeout: "Detecting the {{program}} program took too long.",
    modelsTimeout: "Listing the OpenCode models took too long.",
    modelsFailed: "Listing the OpenCode models failed: {{detail}}",
    cliDisabled: "The {{engine}} agent is turned off in Settings → Agents.",
    codexUnsupported: "Codex cannot be used for this kind of session.",
    workspaceNotFound: "The workspace was not found.",
    codexNotFound: "The Codex program was not found, or it does not start. Install Codex in Settings → Agents, or set the path of its program there.",
    worktreeConflict: "A folder for this worktree is already there: {{path}}. Choose another branch name, or remove that folder.",
    validation: "The request was refused: {{reason}}",
    workspaceNotConnected: "The workspace is not connected to its agent. Connect it from its Home tab, or check its agent in Settings → Agents.",
    codexNotRunning: "Codex is not running for this workspace. A Codex conversation in it starts Codex.",
    commitMessageNeedsCodex: "A commit message is written by Codex, and Codex is not running for this workspace. Start a Codex conversation in it first, or install Codex in Settings → Agents.",
    workspacePathEmpty: "Type the path of a project folder.",
    workspacePathInvalid: "The workspace path is not valid.",
    workspacePathRelative: "The workspace path must be absolute.",
    workspaceNotFolder: "The workspace path is not a folder.",
    workspaceCreateFailed: "The workspace folder could not be created: {{detail}}",
    rehomeNotFolder: "The new place is not a folder.",
    rehomeNoProjects: "Claude's folder of conversations was not found.",
    rehomeNotMoved: "The workspace now points at its new folder, but these conversations were not moved: {{names}}",
    workspacesNotSaved: "The workspace list could not be saved: {{detail}}",
    previewServiceOff: "The daemon's web service is not running: start it in Settings → Remote to preview the daemon's files in the window.",
    previewUnread: "The daemon's preview could not be read: {{detail}}",
    outsideAllowed: "This file is not in a folder the agents may use.",
    specRootNotChosen: "This folder is neither the workspace's own spec folder nor the spec root chosen for it. Open it in the spec hub to choose it.",
    gitFolderRefused: "Files inside the repository's .git folder cannot be opened or changed here.",
    partialCloneMissing: "This diff needs file contents that this partial clone has not downloaded, and reading a diff downloads nothing.",
    codexBinInvalid: "The Codex program's path is not valid.",
    osNumbered: "{{text}} (system error {{code}})",
    fieldRange: "{{field}} must be between {{min}} and {{max}}.",
    fieldFinite: "{{field}} must be a finite number.",
    fieldNul: "{{field}} must not contain a NUL character.",
    fieldProgram: "{{field}} must be an absolute path, or the name of a program found on PATH.",
    fieldNumber: "{{field}} must be a number.",
    fieldWhole: "{{field}} must be a whole number.",
    unknownCode: "The program reported an error it gave no words for:",
    runtimeEnded: "The agent's program ended unexpectedly. Send the message again to start it anew.",
    ioError: "A file or folder could not be read or written.",
    sessionNotFound: "The session was not found. It may have been deleted or moved.",
    openCodeExportNotJson: "OpenCode did not give the session back in a form that can be read.",
    deleteFailed: "The session could not be deleted.",
    forkTargetNotFound: "The message to fork from was not found in the session.",
    webServiceBindFailed: "The web service could not listen on its address: {{detail}}",
    webServiceTokenShort: "The web service's token is too short.",
    webServiceThrottled: "The web service is holding off this address after too many wrong access tokens. Sign in again in a minute.",
    webServiceUnreachable: "The web service did not answer: it may have stopped, or the network is down. A stopped service is started again from Settings → Remote in the desktop window; then reload this page.",
    webServiceForeign: "The web service refused this request because the browser marked it as coming from another site.",
    webServiceMisdirected: "The web service does not answer to this address. Open it at localhost, 127.0.0.1 or the address it listens on.",
    ownerUnresolved: "The workspace that holds this session could not be found.",
    turnStalled: "Codex did not go on with the turn in time. Stop it and send the message again.",
    runtimeQuarantined: "The agent's program kept failing, so restarting it is paused. Reconnect the workspace to try again.",
    runtimeRecovering: "The agent's program was restarting while the session was made. Try again in a moment.",
    firstPacketTimeout: "The agent did not answer in time ({{seconds}} s).",
    emailSendError: "The mail could not be sent.",
    updaterNotConfigured: "Checking for updates is not available in this build.",
    codexForkFailed: "The Codex session could not be forked.",
    chatNetwork: "The model service could not be reached: {{detail}}",
    chatFileUnread: "The file could not be read: {{detail}}",
    chatRequestFailed: "The model service refused the request (status {{status}}): {{body}}",
    chatServiceError: "The model service answered with an error.",
    chatEncodeFailed: "The request could not be put together: {{detail}}",
    chatUploadFailed: "The file could not be uploaded (status {{status}}): {{body}}",
    owuiModels: "The models could not be listed (status {{status}}).",
    owuiChats: "The conversations could not be listed (status {{status}}).",
    owuiPinned: "The pinned conversations could not be listed (status {{status}}).",
    owuiArchived: "The archived conversations could not be listed (status {{status}}).",
    owuiGet: "The conversation could not be read (status {{status}}).",
    owuiCreate: "The conversation could not be created (status {{status}}).",
    owuiUpdate: "The conversation could not be saved (status {{status}}).",
    owuiDelete: "The conversation could not be deleted (status {{status}}).",
    owuiShare: "The conversation could not be shared (status {{status}}).",
    owuiPin: "The conversation could not be pinned (status {{status}}).",
    owuiArchive: "The conversation could not be archived (status {{status}}).",
    owuiClone: "The conversation could not be copied (status {{status}}).",
    owuiImport: "The conversations could not be imported (status {{status}}).",
    owuiRequest: "The request failed (status {{status}}).",
    mountNotFolder: "That is not a folder.",
    mountNothing: "This folder holds no code or text file that can be read.",
    os: {
      noEntry: "No such file or folder",
      permission: "Permission denied",
      notExecutable: "The file cannot be run",
      isFolder: "It is a folder",
      notFolder: "Not a folder",
      exists: "It already exists",
      notUtf8: "It is not UTF-8 text",
      notRegular: "It is not a regular file",
      noResponse: "No answer came",
      refused: "The connection was refused",
      streamEnded: "The answer ended before it was complete",
      tooLarge: "The file is larger than {{size}} MiB",
    },
  },
  zh: {
    unknown: "程序返回的信息：{{text}}",
    withLead: "{{lead}}：{{text}}",
    cliNotFound: "本机上找不到 {{engine}} 程序。请安装它，或在“设置 → 代理”中填写它的路径。",
    executeFailed: "无法运行 {{program}}：{{detail}}",
    versionFailed: "{{program}} --version 运行失败：{{detail}}",
    detectTimeout: "检测 {{program}} 程序超时。",
    modelsTimeout: "列出 OpenCode 模型超时。",
    modelsFailed: "列出 OpenCode 模型失败：{{detail}}",
    cliDisabled: "{{engine}} 代理已在“设置 → 代理”中关闭。",
    codexUnsupported: "这类会话不能使用 Codex。",
    workspaceNotFound: "找不到该工作区。",
    codexNotFound: "找不到 Codex 程序，或它无法启动。请在“设置 → 代理”中安装 Codex，或在那里填写它的程序路径。",
    worktreeConflict: "此工作树的文件夹已经存在：{{path}}。请换一个分支名，或移除该文件夹。",
    validation: "请求被拒绝：{{reason}}",
    workspaceNotConnected: "该工作区尚未连接到它的代理。请在它的主页中连接，或在“设置 → 代理”中检查它的代理。",
    codexNotRunning: "此工作区的 Codex 没有在运行。在其中开始一个 Codex 对话即可启动 Codex。",
    commitMessageNeedsCodex: "提交信息由 Codex 撰写，而此工作区的 Codex 没有在运行。请先在其中开始一个 Codex 对话，或在“设置 → 代理”中安装 Codex。",
    workspacePathEmpty: "请输入项目文件夹的路径。",
    workspacePathInvalid: "工作区路径无效。",
    workspacePathRelative: "工作区路径必须是绝对路径。",
    workspaceNotFolder: "工作区路径不是文件夹。",
    workspaceCreateFailed: "无法创建工作区文件夹：{{detail}}",
    rehomeNotFolder: "新位置不是文件夹。",
    rehomeNoProjects: "找不到 Claude 的对话文件夹。",
    rehomeNotMoved: "工作区已指向新文件夹，但这些对话未能移动：{{names}}",
    workspacesNotSaved: "无法保存工作区列表：{{detail}}",
    previewServiceOff: "守护进程的网页服务未运行：请在“设置 → 远程”中启动它，才能在窗口中预览守护进程的文件。",
    previewUnread: "无法读取守护进程的预览：{{detail}}",
    outsideAllowed: "此文件不在代理可以使用的文件夹中。",
    specRootNotChosen: "此文件夹既不是工作区自己的规格文件夹，也不是为它选定的规格根目录。请在规格中心打开它以选定。",
    gitFolderRefused: "无法在这里打开或更改仓库 .git 文件夹中的文件。",
    partialCloneMissing: "此差异需要的文件内容尚未下载到这个部分克隆中，而读取差异不会下载任何内容。",
    codexBinInvalid: "Codex 程序的路径无效。",
    osNumbered: "{{text}}（系统错误 {{code}}）",
    fieldRange: "“{{field}}”必须在 {{min}} 到 {{max}} 之间。",
    fieldFinite: "“{{field}}”必须是有限的数字。",
    fieldNul: "“{{field}}”不能包含 NUL 字符。",
    fieldProgram: "“{{field}}”必须是绝对路径，或能在 PATH 中找到的程序名。",
    fieldNumber: "“{{field}}”必须是数字。",
    fieldWhole: "“{{field}}”必须是整数。",
    unknownCode: "程序报告了一个没有说明的错误：",
    runtimeEnded: "代理程序意外结束。请再次发送消息以重新启动它。",
    ioError: "无法读取或写入某个文件或文件夹。",
    sessionNotFound: "找不到该会话，它可能已被删除或移动。",
    openCodeExportNotJson: "OpenCode 没有以可读取的形式交回该会话。",
    deleteFailed: "无法删除该会话。",
    forkTargetNotFound: "在会话中找不到要分叉的消息。",
    webServiceBindFailed: "网页服务无法在其地址上监听：{{detail}}",
    webServiceTokenShort: "网页服务的令牌太短。",
    webServiceThrottled: "错误的访问令牌过多，网页服务暂时不接受此地址。请一分钟后重新登录。",
    webServiceUnreachable: "网页服务没有应答：它可能已停止，或网络已断开。已停止的服务可在桌面窗口的 设置 → 远程 中重新启动，然后重新加载此页面。",
    webServiceForeign: "网页服务拒绝了此请求：浏览器将它标记为来自其他网站。",
    webServiceMisdirected: "网页服务不响应这个地址。请通过 localhost、127.0.0.1 或它监听的地址打开。",
    ownerUnresolved: "找不到包含此会话的工作区。",
    turnStalled: "Codex 没有按时继续这一轮。请停止它并再次发送消息。",
    runtimeQuarantined: "代理程序反复失败，已暂停重启。请重新连接工作区后再试。",
    runtimeRecovering: "创建会话时代理程序正在重启。请稍后再试。",
    firstPacketTimeout: "代理没有按时回答（{{seconds}} 秒）。",
    emailSendError: "无法发送邮件。",
    updaterNotConfigured: "此版本无法检查更新。",
    codexForkFailed: "无法分叉该 Codex 会话。",
    chatNetwork: "网络错误：{{detail}}",
    chatFileUnread: "读取文件失败：{{detail}}",
    chatRequestFailed: "请求失败 ({{status}})：{{body}}",
    chatServiceError: "服务返回错误",
    chatEncodeFailed: "请求编码失败：{{detail}}",
    chatUploadFailed: "文件上传失败 ({{status}})：{{body}}",
    owuiModels: "模型列表请求失败 ({{status}})",
    owuiChats: "对话列表请求失败 ({{status}})",
    owuiPinned: "置顶列表请求失败 ({{status}})",
    owuiArchived: "归档列表请求失败 ({{status}})",
    owuiGet: "对话读取失败 ({{status}})",
    owuiCreate: "新建对话失败 ({{status}})",
    owuiUpdate: "对话保存失败 ({{status}})",
    owuiDelete: "对话删除失败 ({{status}})",
    owuiShare: "分享失败 ({{status}})",
    owuiPin: "置顶失败 ({{status}})",
    owuiArchive: "归档失败 ({{status}})",
    owuiClone: "克隆失败 ({{status}})",
    owuiImport: "导入失败 ({{status}})",
    owuiRequest: "请求失败 ({{status}})",
    mountNotFolder: "不是一个文件夹",
    mountNothing: "这个文件夹里没有可读的代码或文本文件",
    os: {
      noEntry: "没有这个文件或文件夹",
      permission: "权限不足",
      notExecutable: "该文件无法运行",
      isFolder: "这是一个文件夹",
      notFolder: "不是文件夹",
      exists: "已经存在",
      notUtf8: "不是 UTF-8 文本",
      notRegular: "不是普通文件",
      noResponse: "没有收到回答",
      refused: "连接被拒绝",
      streamEnded: "回答在完成前中断",
      tooLarge: "文件超过 {{size}} MiB",
    },
  },
};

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
  { pattern: /^Failed to execute (.+?): (.+)$/s, key: "executeFailed", values: ["program", "detail"] },
  { pattern: /^Timeout detecting (.+) CLI$/, key: "detectTimeout", values: ["program"] },
  { pattern: /^(\S+) --version failed: (.*)$/s, key: "versionFailed", values: ["program", "detail"] },
  { pattern: /^Timeout listing OpenCode models$/, key: "modelsTimeout" },
  { pattern: /^(OpenCode) CLI not found$/, key: "cliNotFound", values: ["engine"] },
  { pattern: /^opencode models failed: (.*)$/s, key: "modelsFailed", values: ["detail"] },
  { pattern: /^(\w+) CLI is disabled in CLI validation settings$/, key: "cliDisabled", values: ["engine"] },
  { pattern: /^Unsupported CLI engine: Codex$/, key: "codexUnsupported" },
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
  { pattern: /^Codex executable path is invalid\.$/, key: "codexBinInvalid" },
  // A settings field refused: "uiScale must be within [0.8, 2.6]".
  { pattern: /^(\w+) must be within \[(.+), (.+)\]$/, key: "fieldRange", values: ["field", "min", "max"] },
  { pattern: /^(\w+) must be a finite number$/, key: "fieldFinite", values: ["field"] },
  // A stored path, program or script refused: "claudeBin must not contain a NUL character".
  { pattern: /^(\w+) must not contain a NUL character$/, key: "fieldNul", values: ["field"] },
  { pattern: /^(\w+) must be an absolute path or a program name found on PATH$/, key: "fieldProgram", values: ["field"] },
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
  const key = OS_ERRORS[text];
  if (!key) return detail;
  const sentence = tn(key);
  return numbered ? tn("osNumbered", { text: sentence, code: numbered[2] }) : sentence;
}

// The name a person reads for a field key ("uiScale" → "Interface scale").
export type FieldNames = (key: string) => string | undefined;

// The names every page knows a settings field by, for a message shown where no
// form gives its own (set by the settings' view, which owns the labels).
let settingsFieldNames: FieldNames | undefined;
export function setSettingsFieldNames(names: FieldNames | undefined): void {
  settingsFieldNames = names;
}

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
// (a code is never shown alone). A text the page wrote itself, or a native
// message without a code that is not known here, is shown as it is.
export function nativeErrorParts(text: string, names?: FieldNames): { sentence: string; native: string | null } {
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
