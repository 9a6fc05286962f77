// Model providers of Claude and Codex, Gemini's options, and the MCP
// servers the agents share.
// Keys are shown masked; a key field left as its mask saves the stored key.
import { useCallback, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../native";
import {
  geminiAvailable,
  listClaudeProviders,
  listCodexProviders,
  listMcpServers,
  mcpAvailable,
  providersAvailable,
  switchClaudeProvider,
  updateClaudeProvider,
  type ClaudeProvider,
  type CodexProvider,
  type McpServer,
} from "../../stores/agents/providers";
import { CodexProviders } from "./CodexProviders";
import { isMask, maskSecret } from "./formModel";
import { GeminiSettings } from "./GeminiSettings";

function ClaudeProviderRow({ provider, onChanged }: { provider: ClaudeProvider; onChanged: () => void }) {
  const { t } = useTranslation("settings");
  const id = useId();
  const [key, setKey] = useState(maskSecret(provider.key));
  const [baseUrl, setBaseUrl] = useState(provider.baseUrl ?? "");
  const [error, setError] = useState<string | null>(null);
  const dirty = key !== maskSecret(provider.key) || baseUrl !== (provider.baseUrl ?? "");
  const save = async () => {
    setError(null);
    try {
      // The mask (or an edit of it) is never sent: it keeps the stored key.
      await updateClaudeProvider(provider, { baseUrl: baseUrl.trim() || null, key: isMask(key) ? null : key.trim() });
      onChanged();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const local = provider.id === "__local__" || provider.raw.isLocalProvider === true;
  return (
    <li style={{ flexDirection: "column", alignItems: "stretch" }}>
      <div className="settings-actions">
        <strong className="grow">{provider.name}</strong>
        {provider.isActive ? (
          <span className="settings-status-ok">{t("providersSection.active")}</span>
        ) : (
          <button type="button" aria-label={`${t("providersSection.use")} ${provider.name}`} onClick={() => void switchClaudeProvider(provider.id).then(onChanged, (e) => setError(errorText(e)))}>
            {t("providersSection.use")}
          </button>
        )}
      </div>
      {!local && (
        <form
          className="settings-row"
          aria-label={provider.name}
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <div className="field">
            <label htmlFor={`${id}-url`}>{t("providersSection.baseUrl")}</label>
            <input id={`${id}-url`} value={baseUrl} spellCheck={false} onChange={(e) => setBaseUrl(e.target.value)} />
          </div>
          <div className="field">
            <label htmlFor={`${id}-key`}>{t("providersSection.key")}</label>
            <input id={`${id}-key`} value={key} autoComplete="off" spellCheck={false} onFocus={(e) => e.currentTarget.select()} onChange={(e) => setKey(e.target.value)} />
          </div>
          <button type="submit" disabled={!dirty}>
            {t("save")}
          </button>
        </form>
      )}
      <ErrorText error={error} />
    </li>
  );
}

export default function ProvidersSection() {
  const { t } = useTranslation("settings");
  const [claude, setClaude] = useState<ClaudeProvider[] | null>(null);
  const [codex, setCodex] = useState<CodexProvider[] | null>(null);
  const [mcp, setMcp] = useState<McpServer[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(() => {
    setError(null);
    if (providersAvailable()) {
      listClaudeProviders().then(setClaude, (e) => setError(errorText(e)));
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
      {claude && (
        <ul className="settings-list" aria-label={t("providersSection.claude")}>
          {claude.map((p) => (
            <ClaudeProviderRow key={`${p.id}-${p.key ?? ""}-${p.baseUrl ?? ""}`} provider={p} onChanged={reload} />
          ))}
        </ul>
      )}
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
