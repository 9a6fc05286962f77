// The Diagnostics section's texts.
import { defineStrings } from "../../../i18n";

export const diagnosticStrings = defineStrings({
  en: {
    diagnosticsSection: {
      exportBundle: "Export diagnostics bundle",
      exportedAt: "Written to {{path}} at {{time}}",
      renderer: "Renderer health",
      errorLog: "Client error log",
      noErrors: "No errors logged.",
      exporting: "Exporting…",
    },
  },
  zh: {
    diagnosticsSection: {
      exportBundle: "导出诊断包",
      exportedAt: "已于 {{time}} 写入 {{path}}",
      renderer: "渲染进程状态",
      errorLog: "客户端错误日志",
      noErrors: "没有错误记录。",
      exporting: "正在导出…",
    },
  },
});
