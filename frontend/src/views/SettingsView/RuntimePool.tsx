// The agents' runtimes the program holds, one row per workspace and engine,
// with what each is doing; each can be closed now, released (stopped once
// idle) or pinned (never stopped by the pool's budget or lifetime).
import { NotServedNote } from "../../components/NotServed";
import { useAction } from "../../components/useAction";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { changeRuntime, runtimePool, runtimePoolAvailable, type RuntimeAction, type RuntimeRow } from "../../stores/agents/runtimePool";
import { strings } from "./agentStrings";

registerStrings("agentSettings", strings);

const STATES = ["starting", "startup-pending", "resume-pending", "acquired", "streaming", "graceful-idle", "evictable", "stopping", "failed", "zombie-suspected"] as const;

export function RuntimePool() {
  const { t } = useTranslation("agentSettings");
  const [rows, setRows] = useState<RuntimeRow[] | null>(null);
  const { busy, error, run, setError } = useAction();
  const refresh = useCallback(() => {
    setError(null);
    runtimePool().then(setRows, (e) => setError(errorText(e)));
  }, []);
  useEffect(refresh, [refresh]);
  if (!runtimePoolAvailable()) return <NotServedNote />;
  const act = (row: RuntimeRow, action: RuntimeAction) => run(async () => setRows(await changeRuntime(row, action)));
  const stateText = (state: string) => ((STATES as readonly string[]).includes(state) ? t(`runtimePool.state.${state as (typeof STATES)[number]}`) : state);
  return (
    <div className="form">
      <div className="settings-actions">
        <button type="button" onClick={refresh}>
          {t("runtimePool.refresh")}
        </button>
      </div>
      {rows && rows.length === 0 && <p className="settings-hint">{t("runtimePool.empty")}</p>}
      {rows && rows.length > 0 && (
        <table className="settings-table" aria-label={t("runtimePool.title")} aria-busy={busy}>
          <thead>
            <tr>
              <th scope="col">{t("runtimePool.workspace")}</th>
              <th scope="col">{t("runtimePool.engine")}</th>
              <th scope="col">{t("runtimePool.stateColumn")}</th>
              <th scope="col">{t("runtimePool.pid")}</th>
              <th scope="col">{t("runtimePool.actions")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => {
              const name = row.workspaceName || row.workspaceId;
              return (
                <tr key={`${row.engine}\n${row.workspaceId}`}>
                  <th scope="row">{name}</th>
                  <td>{row.engine}</td>
                  <td>
                    {stateText(row.state)}
                    {row.pinned && ` · ${t("runtimePool.pinned")}`}
                    {row.activeWork && ` · ${t("runtimePool.busy")}`}
                  </td>
                  <td>{row.pid ?? "—"}</td>
                  <td className="settings-actions">
                    <button type="button" disabled={busy} aria-label={`${row.pinned ? t("runtimePool.unpin") : t("runtimePool.pin")} ${name}`} onClick={() => void act(row, { action: "pin", pinned: !row.pinned })}>
                      {row.pinned ? t("runtimePool.unpin") : t("runtimePool.pin")}
                    </button>
                    <button type="button" disabled={busy} aria-label={`${t("runtimePool.release")} ${name}`} onClick={() => void act(row, { action: "releaseToCold" })}>
                      {t("runtimePool.release")}
                    </button>
                    <button type="button" disabled={busy} aria-label={`${t("runtimePool.close")} ${name}`} onClick={() => void act(row, { action: "close" })}>
                      {t("runtimePool.close")}
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <p className="settings-hint">{t("runtimePool.hint")}</p>
      <ErrorText error={error} />
    </div>
  );
}
