// Model providers of Claude and Codex, Gemini's options, and the MCP
// servers the agents share.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { geminiAvailable, listCodexProviders, listMcpServers, mcpAvailable, providersAvailable, type CodexProvider, type McpServer } from "../../stores/agents/providers";
import { ClaudeProviders } from "./ClaudeProviders";
import { CodexProviders } from "./CodexProviders";
import { GeminiSettings } from "./GeminiSettings";

export default function ProvidersSection() {
  const { t } = useTranslation("settings");
  const [codex, setCodex] = useState<CodexProvider[] | null>(null);
  const [mcp, setMcp] = useState<McpServer[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    setError(null);
    if (providersAvailable()) {
      listCodexProviders().then(setCodex, (e) => setError(errorText(e)));
    }
    if (mcpAvailable()) listMcpServers().then(setMcp, (e) => setError(errorText(e)));
  }, []);
  useEffect(reload, [reload]);
  if (!providersAvailable()) return <p>{t("unavailable")}</p>;
  return (
    <>
      <ErrorText error={error} />
      <h4>{t("providersSection.claude")}</h4>
      <ClaudeProviders />
      <h4>{t("providersSection.codex")}</h4>
      {codex && <CodexProviders providers={codex} onChanged={reload} />}
      <h4>{t("providersSection.gemini")}</h4>
      {geminiAvailable() ? <GeminiSettings /> : <p>{t("unavailable")}</p>}
      <h4>{t("providersSection.mcp")}</h4>
      {!mcpAvailable() && <p>{t("unavailable")}</p>}
      {mcp && mcp.length === 0 && <p className="settings-hint">{t("resourcesSection.empty")}</p>}
      {mcp && mcp.length > 0 && (
        <ul className="settings-list" aria-label={t("providersSection.mcp")}>
          {mcp.map((s) => (
            <li key={s.name}>
              <strong>{s.name}</strong>
              <code className="grow">{s.detail}</code>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
