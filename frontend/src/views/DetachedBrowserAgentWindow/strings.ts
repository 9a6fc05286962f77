import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: {
    title: "Browser Dock",
    intro: "This window shows a docked page. Choose the browser session to show in it.",
    none: "No browser session is open. Open a page from a workspace's Browser tab.",
    show: "Show {{name}} here",
    sessions: "Browser sessions",
    notAvailable: "The Browser Dock needs the desktop window.",
  },
  zh: {
    title: "浏览器停靠",
    intro: "此窗口显示停靠的网页。选择要在其中显示的浏览器会话。",
    none: "没有打开的浏览器会话。请从工作区的浏览器标签页打开网页。",
    show: "在此显示 {{name}}",
    sessions: "浏览器会话",
    notAvailable: "浏览器停靠需要桌面窗口。",
  },
});
