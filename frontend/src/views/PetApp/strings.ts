import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: {
    pet: "Agent companion",
    idle: "Resting",
    working: "An agent is working",
    waiting: "An agent waits for you",
    error: "A turn failed",
    focus: "Show the workbench",
    hide: "Hide the companion",
  },
  zh: {
    pet: "智能体伙伴",
    idle: "休息中",
    working: "智能体正在工作",
    waiting: "智能体在等你",
    error: "有一轮失败了",
    focus: "显示工作台",
    hide: "隐藏伙伴",
  },
});
