// The companion tools' names, in both languages.
import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: {
    tools: "Tools",
    projectMap: "Project map",
    memory: "Memory",
    notes: "Notes",
    kanban: "Kanban",
    canvas: "Canvas",
    browser: "Browser",
    chat: "Chat",
    mail: "Mail sessions",
    desktopOnly: "{{names}}: in the desktop window only.",
    notAvailable: "Not available here: this tool needs the desktop window.",
  },
  zh: {
    tools: "工具",
    projectMap: "项目地图",
    memory: "记忆",
    notes: "便签",
    kanban: "看板",
    canvas: "画布",
    browser: "浏览器",
    chat: "聊天",
    mail: "邮件会话",
    desktopOnly: "{{names}}：仅在桌面窗口中可用。",
    notAvailable: "此处不可用：该工具需要桌面窗口。",
  },
});
