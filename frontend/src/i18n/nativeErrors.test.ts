import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "./index";
import { hasNativeCode, knownNativeError, nativeErrorParts, nativeErrorText, setSettingsFieldNames } from "./nativeErrors";

afterEach(() => void i18n.changeLanguage("en"));

describe("native error texts", () => {
  // The messages the program sends, as the Chinese page shows them.
  const cases: [string, string][] = [
    ["Failed to execute codex: No such file or directory", "无法运行 codex：没有这个文件或文件夹"],
    ["Failed to execute gemini: Permission denied", "无法运行 gemini：权限不足"],
    ["Failed to execute gemini: No such file or directory (os error 2)", "无法运行 gemini：没有这个文件或文件夹（系统错误 2）"],
    ["Failed to execute opencode models: Exec format error", "无法运行 opencode models：该文件无法运行"],
    ["OpenCode CLI is disabled in CLI validation settings", "OpenCode 代理已在“设置 → 代理”中关闭。"],
    ["CLI_NOT_FOUND:claude", "本机上找不到 claude 程序。请安装它，或在“设置 → 代理”中填写它的路径。"],
    ["Timeout detecting gemini CLI", "检测 gemini 程序超时。"],
    ["CODEX_CLI_NOT_FOUND: Codex CLI was not found. Install Codex and make sure `codex app-server --help` works", "找不到 Codex 程序，或它无法启动。请在“设置 → 代理”中安装 Codex，或在那里填写它的程序路径。"],
    ["VALIDATION_ERROR: Worktree path conflict: /d/worktrees/w/x", "此工作树的文件夹已经存在：/d/worktrees/w/x。请换一个分支名，或移除该文件夹。"],
    ["VALIDATION_ERROR: Branch name is required.", "请求被拒绝：Branch name is required."],
    ["[WORKSPACE_NOT_CONNECTED] Workspace not found", "该工作区尚未连接到它的代理。请在它的主页中连接，或在“设置 → 代理”中检查它的代理。"],
    ["workspace not connected", "此工作区的 Codex 没有在运行。在其中开始一个 Codex 对话即可启动 Codex。"],
    ["Workspace path must be absolute.", "工作区路径必须是绝对路径。"],
    ["Some transcripts were not moved: a.jsonl, b.jsonl", "工作区已指向新文件夹，但这些对话未能移动：a.jsonl, b.jsonl"],
    ["The daemon's preview could not be read: HTTP 502", "无法读取守护进程的预览：HTTP 502"],
    ["This spec root is neither the workspace's own spec folder nor one chosen for the workspace.", "此文件夹既不是工作区自己的规格文件夹，也不是为它选定的规格根目录。请在规格中心打开它以选定。"],
    ["Cannot access .git directory.", "无法在这里打开或更改仓库 .git 文件夹中的文件。"],
    ["Cannot write to .git directory", "无法在这里打开或更改仓库 .git 文件夹中的文件。"],
    ["Cannot operate on .git directory.", "无法在这里打开或更改仓库 .git 文件夹中的文件。"],
    // a diff in a partial clone that lacks the blob it needs
    ["This diff needs file contents that this partial clone has not downloaded, and reading a diff downloads nothing.", "此差异需要的文件内容尚未下载到这个部分克隆中，而读取差异不会下载任何内容。"],
    ["The line counts of these changes need file contents that this partial clone has not downloaded, and reading the status downloads nothing.", "这些更改的行数统计需要的文件内容尚未下载到这个部分克隆中，而读取状态不会下载任何内容。"],
    // a repository's index that is a pipe, or a sparse file of gigabytes
    ["This repository's index is not a regular file (a link, a pipe, a device or a folder), so no git read or action uses it.", "此仓库的索引不是普通文件（而是链接、管道、设备或文件夹），因此任何 git 读取或操作都不会使用它。"],
    ["This repository's index is 2147483648 bytes, far more than its 7 entries could need, so no git read or action uses it.", "此仓库的索引有 2147483648 字节，远超其 7 个条目所需，因此任何 git 读取或操作都不会使用它。"],
    // a split index's shared part that is a pipe or far too large, and a split index the panel cannot read
    ["This repository's shared index sharedindex.4b2f is not a regular file (a link, a pipe, a device or a folder), so no git read or action uses it.", "此仓库的共享索引 sharedindex.4b2f 不是普通文件（而是链接、管道、设备或文件夹），因此任何 git 读取或操作都不会使用它。"],
    ["This repository's shared index sharedindex.4b2f is 2147483648 bytes, far more than its 7 entries could need, so no git read or action uses it.", "此仓库的共享索引 sharedindex.4b2f 有 2147483648 字节，远超其 7 个条目所需，因此任何 git 读取或操作都不会使用它。"],
    ["This repository keeps a split index (core.splitIndex), which the Git panel cannot read; `git update-index --no-split-index` joins it again.", "此仓库使用拆分索引（core.splitIndex），Git 面板无法读取；运行 `git update-index --no-split-index` 可将其合并回来。"],
    // a git action in a repository whose config gives it another work tree
    ["This repository's config makes another folder its work tree: /home/me/other. No git action runs from this workspace.", "此仓库的配置把另一个文件夹设为它的工作树：/home/me/other。此工作区不会运行任何 git 操作。"],
    // a `.git` naming another checkout's repository, and a workspace inside another checkout
    ["This workspace's .git names the repository of another folder: /home/me/other/.git. No git read or action runs from this workspace.", "此工作区的 .git 指向另一个文件夹的仓库：/home/me/other/.git。此工作区不会运行任何 git 读取或操作。"],
    ["This workspace is not a git repository.", "此工作区不是 git 仓库。"],
    ["This repository's config calls it bare (core.bare), though it is this workspace's folder. No git action runs from this workspace.", "此仓库的配置称它为裸仓库（core.bare），尽管它就是此工作区的文件夹。此工作区不会运行任何 git 操作。"],
    // a git read of a repository whose ignore or attribute files are no regular files
    ["This repository is not read while sub/.gitattributes is not a regular file: ignore and attribute files are read only as regular files of at most 8 MiB (or links to one). Make it a regular file, or remove it.", "sub/.gitattributes 不是普通文件，因此不读取此仓库：忽略文件和属性文件只作为不超过 8 MiB 的普通文件（或指向这种文件的链接）读取。请把它改为普通文件，或将其删除。"],
    ["This repository is not read while .gitignore is larger than 8388608 bytes: ignore and attribute files are read only as regular files of at most 8 MiB (or links to one). Make it a regular file, or remove it.", ".gitignore 大于 8388608 字节，因此不读取此仓库：忽略文件和属性文件只作为不超过 8 MiB 的普通文件（或指向这种文件的链接）读取。请把它改为普通文件，或将其删除。"],
    // a git read of a repository whose config, refs or other files git opens are a pipe or far too large
    ["This repository is not read while .git/config is not a regular file (a pipe, a socket or a device), which a git read would wait on for good or read without end. Make it a regular file, or remove it.", ".git/config 不是普通文件（而是管道、套接字或设备），git 读取会一直等待它或无休止地读取它，因此不读取此仓库。请把它改为普通文件，或将其删除。"],
    ["This repository is not read while .git/packed-refs is 3221225472 bytes, more than the 268435456 bytes a git read takes such a file up to. Make it smaller, or remove it.", ".git/packed-refs 有 3221225472 字节，超过 git 读取这种文件的上限 268435456 字节，因此不读取此仓库。请把它改小，或将其删除。"],
    // workspace settings whose session did not start and that could not be put back
    ["spawn refused (the new settings stay saved: putting the old ones back failed: Is a directory (os error 21))", "会话未能以新设置启动（spawn refused），且无法写回旧设置（这是一个文件夹（系统错误 21）），因此新设置仍保存着。"],
    // a file, git or canvas command on a workspace the program no longer has
    ["Workspace not found: 7f3e-ws", "找不到该工作区。"],
    // OpenCode's session read for a reopened conversation
    ["Workspace not found", "找不到该工作区。"],
    ["opencode export did not return JSON payload", "OpenCode 没有以可读取的形式交回该会话。"],
    ["HTTP 429 too_many_attempts", "错误的访问令牌过多，网页服务暂时不接受此地址。请一分钟后重新登录。"],
    ["HTTP 403 forbidden_origin", "网页服务拒绝了此请求：浏览器将它标记为来自其他网站。"],
    ["HTTP 421 misdirected", "网页服务不响应这个地址。请通过 localhost、127.0.0.1 或它监听的地址打开。"],
    // the browser's bridge when no answer came at all ("Failed to fetch")
    ["WEB_SERVICE_UNREACHABLE", "网页服务没有应答：它可能已停止，或网络已断开。已停止的服务可在桌面窗口的 设置 → 远程 中重新启动，然后重新加载此页面。"],
  ];
  it.each(cases)("translates %j", async (raw, zh) => {
    await i18n.changeLanguage("zh");
    expect(nativeErrorText(raw)).toBe(zh);
  });

  it("keeps an unknown message whole beside a translated lead", async () => {
    await i18n.changeLanguage("zh");
    expect(knownNativeError("disk on fire")).toBeNull();
    expect(nativeErrorText("disk on fire")).toBe("程序返回的信息：disk on fire");
    expect(nativeErrorText("disk on fire", "检测失败")).toBe("检测失败：disk on fire");
    // An OS error not in the table stays as the program wrote it.
    expect(nativeErrorText("Failed to execute codex: Text file busy")).toBe("无法运行 codex：Text file busy");
  });

  it("names a refused settings field as the page shows it", async () => {
    await i18n.changeLanguage("zh");
    const names = (key: string) => ({ uiScale: "界面缩放" })[key];
    expect(nativeErrorText("uiScale must be within [0.8, 2.6]", undefined, names)).toBe("“界面缩放”必须在 0.8 到 2.6 之间。");
    expect(nativeErrorText("uiScale must be a finite number", undefined, names)).toBe("“界面缩放”必须是有限的数字。");
    expect(knownNativeError("codeFontSize must be a whole number")).toBe("“codeFontSize”必须是整数。");
    // A stored program, path or script refused when saved.
    const programs = (key: string) => ({ claudeBin: "Claude 程序", gitRoot: "Git 根目录" })[key];
    expect(nativeErrorText("claudeBin must not contain a NUL character", undefined, programs)).toBe("“Claude 程序”不能包含 NUL 字符。");
    expect(nativeErrorText("gitRoot must not contain a NUL character", undefined, programs)).toBe("“Git 根目录”不能包含 NUL 字符。");
    expect(nativeErrorText("claudeBin must be an absolute path or a program name found on PATH", undefined, programs)).toBe("“Claude 程序”必须是绝对路径，或能在 PATH 中找到的程序名。");
    expect(nativeErrorText("customSkillDirectories must be an absolute path", undefined, (key) => ({ customSkillDirectories: "你自己的技能文件夹" })[key])).toBe("“你自己的技能文件夹”必须是绝对路径（以 / 或 ~/ 开头）。");
  });

  it("names a refused settings field by the settings' labels where no form names it", async () => {
    await i18n.changeLanguage("zh");
    setSettingsFieldNames((key) => ({ uiScale: "界面缩放" })[key]);
    try {
      expect(nativeErrorText("uiScale must be within [0.8, 2.6]", "无法保存")).toBe("无法保存：“界面缩放”必须在 0.8 到 2.6 之间。");
      // a form's own names still win, and a key no one names stays as it is
      expect(knownNativeError("uiScale must be a number", (key) => (key === "uiScale" ? "缩放" : undefined))).toBe("“缩放”必须是数字。");
      expect(knownNativeError("fooBar must be a number")).toBe("“fooBar”必须是数字。");
    } finally {
      setSettingsFieldNames(undefined);
    }
  });

  it("knows which messages lead with a code, to show the text beside the sentence", () => {
    for (const coded of ["CLI_NOT_FOUND:claude", "CODEX_CLI_NOT_FOUND: x", "VALIDATION_ERROR: y", "[WORKSPACE_NOT_CONNECTED] z"]) expect(hasNativeCode(coded)).toBe(true);
    for (const plain of ["Workspace path must be absolute.", "OpenCode CLI is disabled in CLI validation settings", "uiScale must be a number"]) expect(hasNativeCode(plain)).toBe(false);
  });

  it("reads well in English too", () => {
    expect(nativeErrorText("Failed to execute codex: No such file or directory")).toBe("Could not run codex: No such file or folder");
    expect(nativeErrorText("disk on fire")).toBe("disk on fire");
  });

  // Each code the native side answers, as a sentence in both languages.
  const codes: [string, string, string][] = [
    ["CLI_NOT_FOUND:gemini", "The gemini program was not found on this machine. Install it or set its path in Settings → Agents.", "本机上找不到 gemini 程序。请安装它，或在“设置 → 代理”中填写它的路径。"],
    ["CODEX_CLI_NOT_FOUND: Codex CLI was not found.", "The Codex program was not found, or it does not start. Install Codex in Settings → Agents, or set the path of its program there.", "找不到 Codex 程序，或它无法启动。请在“设置 → 代理”中安装 Codex，或在那里填写它的程序路径。"],
    ["VALIDATION_ERROR: Branch name is required.", "The request was refused: Branch name is required.", "请求被拒绝：Branch name is required."],
    ["[WORKSPACE_NOT_CONNECTED] ws-1", "The workspace is not connected to its agent. Connect it from its Home tab, or check its agent in Settings → Agents.", "该工作区尚未连接到它的代理。请在它的主页中连接，或在“设置 → 代理”中检查它的代理。"],
    ["[RUNTIME_ENDED] Managed runtime stdout reader failed: read error", "The agent's program ended unexpectedly. Send the message again to start it anew.", "代理程序意外结束。请再次发送消息以重新启动它。"],
    ["[SESSION_NOT_FOUND] Invalid OpenCode session id", "The session was not found. It may have been deleted or moved.", "找不到该会话，它可能已被删除或移动。"],
    ["OWNER_WORKSPACE_UNRESOLVED: session s-1 has no owner", "The workspace that holds this session could not be found.", "找不到包含此会话的工作区。"],
    ["WEB_SERVICE_BIND_FAILED:Address already in use", "The web service could not listen on its address: Address already in use", "网页服务无法在其地址上监听：Address already in use"],
    ["FIRST_PACKET_TIMEOUT:45", "The agent did not answer in time (45 s).", "代理没有按时回答（45 秒）。"],
    ["UPDATER_NOT_CONFIGURED: the updater has no endpoint configured", "Checking for updates is not available in this build.", "此版本无法检查更新。"],
    ["[CODEX_FORK_HISTORY_NOT_FOUND] workspaceId=w; childThreadId=c", "The Codex session could not be forked.", "无法分叉该 Codex 会话。"],
    ["[TURN_STALLED] User input was submitted, but Codex did not resume", "Codex did not go on with the turn in time. Stop it and send the message again.", "Codex 没有按时继续这一轮。请停止它并再次发送消息。"],
  ];
  it.each(codes)("says %j in words in both languages, the native text beside", async (raw, en, zh) => {
    expect(nativeErrorParts(raw)).toEqual({ sentence: en, native: raw });
    await i18n.changeLanguage("zh");
    expect(nativeErrorParts(raw)).toEqual({ sentence: zh, native: raw });
  });

  // An agent on a Node.js too old for it, as detection, the Gemini preflight
  // and a turn say it: the version found, where, what it needs and the way out.
  it("says an agent needs a newer Node.js wherever its failure is shown", async () => {
    const said =
      "AGENT_NODE_TOO_OLD: gemini needs Node.js >=20 and ran on Node.js v18.20.4 at /usr/bin/node. Put a Node.js that meets >=20 first on PATH in the login shell's profile, then start the program again. What gemini said: ReferenceError: File is not defined";
    const en =
      "gemini needs Node.js >=20, but it ran on Node.js v18.20.4 at /usr/bin/node. Install a Node.js that meets >=20 and put its folder first on PATH in your login shell's profile: ~/.profile, or for bash ~/.bash_profile or ~/.bash_login when you have one, which bash then reads instead; for zsh ~/.zprofile. Then quit the program and start it again.";
    const zh =
      "gemini 需要 Node.js >=20，但它是在 /usr/bin/node 的 Node.js v18.20.4 上运行的。请安装满足 >=20 的 Node.js，并在登录 shell 的配置文件中把它所在的文件夹放到 PATH 的最前面：~/.profile；bash 若有 ~/.bash_profile 或 ~/.bash_login，则只读取它而不读 ~/.profile；zsh 读取 ~/.zprofile。然后退出本程序并重新启动。";
    for (const raw of [`gemini --version failed: ${said}`, `gemini failed: ${said}`, said]) expect(knownNativeError(raw)).toBe(en);
    // A turn's notice keeps the program's own text beside the sentence.
    expect(nativeErrorParts(said)).toEqual({ sentence: en, native: said });
    await i18n.changeLanguage("zh");
    expect(knownNativeError(`gemini --version failed: ${said}`)).toBe(zh);
    // The agent's own stack trace, which says nothing of why, stays as it was.
    expect(knownNativeError("gemini --version failed: ReferenceError: File is not defined\n\nNode.js v18.20.4")).toBe(
      "gemini --version 运行失败：ReferenceError: File is not defined\n\nNode.js v18.20.4",
    );
  });

  it("never shows a code alone, and leaves the page's own texts as they are", async () => {
    expect(nativeErrorParts("SOME_NEW_CODE: the disk is full")).toEqual({ sentence: "The program reported an error it gave no words for:", native: "SOME_NEW_CODE: the disk is full" });
    expect(nativeErrorParts("Type a branch name.")).toEqual({ sentence: "Type a branch name.", native: null });
    expect(nativeErrorParts("Workspace path must be absolute.")).toEqual({ sentence: "The workspace path must be absolute.", native: null });
    await i18n.changeLanguage("zh");
    expect(nativeErrorParts("SOME_NEW_CODE: the disk is full").sentence).toBe("程序报告了一个没有说明的错误：");
    expect(nativeErrorParts("请输入分支名。")).toEqual({ sentence: "请输入分支名。", native: null });
  });

  // The chat client's own Chinese messages: the English page says them in
  // English, the Chinese page keeps them as the program wrote them, and an OS
  // or client detail inside is said in the page's language too.
  const chat: [string, string, string][] = [
    ["网络错误：Connection refused", "The model service could not be reached: The connection was refused", "网络错误：连接被拒绝"],
    ["网络错误：stream ended before completion", "The model service could not be reached: The answer ended before it was complete", "网络错误：回答在完成前中断"],
    ["网络错误：dns error: failed to lookup address", "The model service could not be reached: dns error: failed to lookup address", "网络错误：dns error: failed to lookup address"],
    ["读取文件失败：stream did not contain valid UTF-8", "The file could not be read: It is not UTF-8 text", "读取文件失败：不是 UTF-8 文本"],
    ["读取文件失败：Is a directory", "The file could not be read: It is a folder", "读取文件失败：这是一个文件夹"],
    ["读取文件失败：file is larger than 512 MiB", "The file could not be read: The file is larger than 512 MiB", "读取文件失败：文件超过 512 MiB"],
    ["请求失败 (401)：{\"detail\":\"Not authenticated\"}", "The model service refused the request (status 401): {\"detail\":\"Not authenticated\"}", "请求失败 (401)：{\"detail\":\"Not authenticated\"}"],
    ["服务返回错误", "The model service answered with an error.", "服务返回错误"],
    ["文件上传失败 (500)：", "The file could not be uploaded (status 500): ", "文件上传失败 (500)："],
    ["模型列表请求失败 (401)", "The models could not be listed (status 401).", "模型列表请求失败 (401)"],
    ["对话列表请求失败 (401)", "The conversations could not be listed (status 401).", "对话列表请求失败 (401)"],
    ["置顶列表请求失败 (500)", "The pinned conversations could not be listed (status 500).", "置顶列表请求失败 (500)"],
    ["对话删除失败 (404)", "The conversation could not be deleted (status 404).", "对话删除失败 (404)"],
    ["置顶失败 (403)", "The conversation could not be pinned (status 403).", "置顶失败 (403)"],
    ["导入失败 (422)", "The conversations could not be imported (status 422).", "导入失败 (422)"],
    ["不是一个文件夹", "That is not a folder.", "不是一个文件夹"],
    ["这个文件夹里没有可读的代码或文本文件", "This folder holds no code or text file that can be read.", "这个文件夹里没有可读的代码或文本文件"],
  ];
  it.each(chat)("says the chat client's %j in the page's language", async (raw, en, zh) => {
    expect(nativeErrorParts(raw)).toEqual({ sentence: en, native: null });
    await i18n.changeLanguage("zh");
    expect(nativeErrorParts(raw)).toEqual({ sentence: zh, native: null });
  });

  it("does not take a listing's status failure for the stream's, nor a Chinese text it does not know", () => {
    // "请求失败" leads the stream's message only; a label before it is a listing's.
    expect(knownNativeError("归档列表请求失败 (500)")).toBe("The archived conversations could not be listed (status 500).");
    expect(knownNativeError("请求失败 (502)：bad gateway")).toBe("The model service refused the request (status 502): bad gateway");
    expect(nativeErrorParts("磁盘已满")).toEqual({ sentence: "磁盘已满", native: null });
  });
});
