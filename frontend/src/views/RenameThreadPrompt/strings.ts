import { defineStrings } from "../../i18n";

export const strings = defineStrings({
  en: { title: "Rename session", label: "Title", save: "Save", empty: "The title cannot be empty." },
  zh: { title: "重命名会话", label: "标题", save: "保存", empty: "标题不能为空。" },
});
