export const RELEASE_NOTES: Record<"en" | "zh", { version: string; items: string[] }[]> = {
  en: [
    {
      version: "0.6.8",
      items: [
        "The workbench: workspaces with their groups, worktrees and clones, in the window and in a browser.",
        "English and Chinese throughout, including the native menu.",
      ],
    },
  ],
  zh: [
    {
      version: "0.6.8",
      items: ["工作台：工作区及其分组、工作树和克隆，可在窗口和浏览器中使用。", "全面支持英文和中文，包括原生菜单。"],
    },
  ],
};
