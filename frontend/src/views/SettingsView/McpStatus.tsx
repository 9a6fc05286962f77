// Codex's MCP servers for a workspace whose Codex runs: connection, sign-in
// and the tools each one offers, a page at a time.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { listMcpServerStatus, listMcpServerStatusAvailable } from "../../stores/settings/engines";
import { useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { readMcpStatus, type McpServerRow } from "./mcpStatus";

const PAGE = 50;
const CONNECTION = ["notStarted", "starting", "connected", "authenticationRequired", "failed", "cancelled", "disabled"] as const;
const AUTH = ["unknown", "unsupported", "notLoggedIn", "bearerToken", "oAuth"] as const;

export function McpStatus() {
  const { t } = useTranslation("agentSettings");
  const workspaces = useWorkspaces((s) => s.workspaces);
  const active = useUi((s) => s.activeWorkspaceId);
  const [chosen, setChosen] = useState<string | null>(null);
  const workspaceId = chosen ?? (workspaces.some((w) => w.id === active) ? active : (workspaces[0]?.id ?? null));
  const [rows, setRows] = useState<McpServerRow[] | null>(null);
  const [cursor, setCursor] = useState<string | null>(null);
  const { busy, error, run, setError } = useAction();
  if (!listMcpServerStatusAvailable()) return null;
  const read = async (after: string | null) => {
    if (!workspaceId) return;
    await run(async () => {
      try {
        const page = readMcpStatus(await listMcpServerStatus({ workspaceId, cursor: after, limit: PAGE }));
        // Codex's own refusal comes inside its answer: shown, and the rows it did give kept.
        if (page.error) setError(page.error);
        setRows((before) => [...(after ? (before ?? []) : []), ...page.servers]);
        setCursor(page.nextCursor);
      } catch (e) {
        if (!after) setRows(null);
        throw e;
      }
    });
  };
  const word = (list: readonly string[], prefix: "connection" | "auth", value: string | null) =>
    value && list.includes(value) ? t(`mcp.${prefix}.${value}` as "mcp.auth.unknown") : (value ?? t("mcp.connection.none"));
  return (
    <div className="form">
      <p className="settings-hint">{t("mcp.hint")}</p>
      <div className="settings-actions">
        {workspaces.length > 1 && (
          <label>
            {t("mcp.workspace")}{" "}
            <select value={workspaceId ?? ""} onChange={(e) => setChosen(e.target.value)}>
              {workspaces.map((w) => (
                <option key={w.id} value={w.id}>
                  {displayName(w)}
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" disabled={busy || !workspaceId} aria-busy={busy} onClick={() => void read(null)}>
          {busy ? t("mcp.reading") : t("mcp.read")}
        </button>
      </div>
      <ErrorText error={error} />
      {rows && rows.length === 0 && !error && <p role="status">{t("mcp.none")}</p>}
      {rows && rows.length > 0 && (
        <table className="settings-table" aria-label={t("mcp.title")}>
          <thead>
            <tr>
              <th scope="col">{t("mcp.name")}</th>
              <th scope="col">{t("mcp.connectionColumn")}</th>
              <th scope="col">{t("mcp.authColumn")}</th>
              <th scope="col">{t("mcp.tools")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.name}>
                <th scope="row">
                  {r.name}
                  {r.origin && <span className="muted"> · {r.origin}</span>}
                </th>
                <td>{word(CONNECTION, "connection", r.connection)}</td>
                <td>{word(AUTH, "auth", r.auth)}</td>
                <td>
                  {r.toolsError ? (
                    <>
                      {t("mcp.toolsFailed")} <code className="native-text">{r.toolsError}</code>
                    </>
                  ) : r.tools.length > 0 ? (
                    r.tools.join(", ")
                  ) : (
                    "—"
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {cursor && (
        <button type="button" disabled={busy} onClick={() => void read(cursor)}>
          {t("mcp.more")}
        </button>
      )}
    </div>
  );
}
