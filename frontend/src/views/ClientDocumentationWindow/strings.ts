// The documentation's topics, in both languages. Each topic: a title and its
// paragraphs.
import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: {
    title: "Documentation",
    topics: "Topics",
    close: "Close",
    topic: {
      start: { title: "Getting started", body: ["Add a project folder as a workspace from the sidebar. Each workspace has its Home, Git, Files and Terminal tabs; conversations with the agents open as more tabs.", "The first agent you talk to is the default agent of the settings (General)."] },
      agents: { title: "Agents", body: ["Settings → Agents lists the agent programs found on this machine, with their version, path and models. Set a program's path when the one found is not the one to use.", "The doctors check Codex and Claude and list what they found. The installer shows its plan first (the exact command), then runs it with its output shown as it comes."] },
      providers: { title: "Providers and MCP servers", body: ["Settings → Providers switches Claude and Codex between model providers. Keys are shown masked; leave the mask as it is to keep a key, or type a new one to replace it.", "The MCP servers the agents share are listed below the providers."] },
      remote: { title: "Remote mode and the web service", body: ["Settings → Remote switches the backend to a daemon on another machine (host and token) and starts or stops a local daemon.", "The web service serves this page to a browser: start it, then open one of its addresses with its token."] },
      usage: { title: "Usage", body: ["Settings → Usage reads the agents' own logs and shows the tokens and their cost per day, model and engine, for all workspaces or one. Costs come from the built-in price table."] },
      keyboard: { title: "Keyboard", body: ["Every setting is reachable with Tab and Shift+Tab; Enter or Space activates a button, Escape closes a dialog.", "Settings → Shortcuts lists the shortcuts; in the window they are the menu's accelerators, in a browser the page handles them."] },
    },
  },
  zh: {
    title: "文档",
    topics: "主题",
    close: "关闭",
    topic: {
      start: { title: "入门", body: ["在侧栏中把项目文件夹添加为工作区。每个工作区都有“主页”“Git”“文件”“终端”标签页；与代理的对话会以更多标签页打开。", "默认使用的代理是设置（通用）中的默认代理。"] },
      agents: { title: "代理", body: ["设置 → 代理 列出本机上找到的代理程序及其版本、路径和模型。若找到的程序不是要用的那个，可设置程序路径。", "检查功能会检查 Codex 和 Claude 并列出结果。安装程序先显示计划（确切的命令），再运行并实时显示输出。"] },
      providers: { title: "提供商与 MCP 服务器", body: ["设置 → 提供商 可在模型提供商之间切换 Claude 和 Codex。密钥以掩码显示；保持掩码不变即保留原密钥，输入新值则替换。", "代理共用的 MCP 服务器列在提供商下方。"] },
      remote: { title: "远程模式与网页服务", body: ["设置 → 远程 可把后端切换到另一台机器上的守护进程（地址和令牌），也可启动或停止本地守护进程。", "网页服务把本页面提供给浏览器：先启动，再用其中一个地址和令牌打开。"] },
      usage: { title: "用量", body: ["设置 → 用量 读取代理自身的日志，按日、模型和代理显示令牌及费用，可看全部工作区或单个工作区。费用来自内置价格表。"] },
      keyboard: { title: "键盘", body: ["所有设置都可用 Tab 和 Shift+Tab 到达；Enter 或空格激活按钮，Escape 关闭对话框。", "设置 → 快捷键 列出快捷键；在窗口中它们是菜单的快捷键，在浏览器中由页面处理。"] },
    },
  },
});

export const TOPICS = ["start", "agents", "providers", "remote", "usage", "keyboard"] as const;
export type Topic = (typeof TOPICS)[number];
