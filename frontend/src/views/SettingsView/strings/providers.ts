// The Providers section's texts.
import { defineStrings } from "../../../i18n";

export const providerStrings = defineStrings({
  en: {
    providersSection: {
      claude: "Claude providers",
      codex: "Codex providers",
      gemini: "Gemini",
      name: "Name",
      key: "API key",
      active: "Active",
      use: "Use",
      remove: "Remove",
      add: "Add provider",
      baseUrl: "Base URL",
      mcp: "MCP servers",
    },
  },
  zh: {
    providersSection: {
      claude: "Claude 提供商",
      codex: "Codex 提供商",
      gemini: "Gemini",
      name: "名称",
      key: "API 密钥",
      active: "当前",
      use: "使用",
      remove: "移除",
      add: "添加提供商",
      baseUrl: "接口地址",
      mcp: "MCP 服务器",
    },
  },
});
