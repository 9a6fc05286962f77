// OpenCode's own state for a workspace: its usage figures, its status (the
// provider of a model and its sign-in, the MCP servers, each switched on or
// off here), and its providers' catalog with sign-in and a sign-in check.
import { NotServedPanel } from "../../components/NotServed";
import { useCallback, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  connectOpenCodeProvider,
  openCodeAvailable,
  openCodeProviderHealth,
  openCodeProviders,
  openCodeStats,
  openCodeStatus,
  toggleOpenCodeMcp,
  type ProviderHealth,
  type ProviderOption,
  type StatusSnapshot,
} from "../../stores/agents/opencode";
import "../../stores/agents/opencodeStrings";
import "./OpenCodePanel.css";
import { useSettings } from "../../stores/settings";
import { useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

const DAY_CHOICES = [null, 1, 7, 30] as const;

function Stats({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("opencode");
  const id = useId();
  const [days, setDays] = useState<number | null>(null);
  const [text, setText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(() => {
    setBusy(true);
    setError(null);
    openCodeStats(workspaceId, days)
      .then(setText, (e) => {
        setText(null);
        setError(errorText(e));
      })
      .finally(() => setBusy(false));
  }, [workspaceId, days]);
  useEffect(load, [load]);
  return (
    <div className="form">
      <div className="settings-actions">
        <label htmlFor={`${id}-days`}>{t("panel.days")}</label>
        <select id={`${id}-days`} value={days ?? ""} onChange={(e) => setDays(e.target.value ? Number(e.target.value) : null)}>
          {DAY_CHOICES.map((d) => (
            <option key={d ?? "all"} value={d ?? ""}>
              {d === null ? t("panel.allDays") : t("panel.lastDays", { count: d })}
            </option>
          ))}
        </select>
        <button type="button" onClick={load} disabled={busy}>
          {t("panel.refreshStats")}
        </button>
        {busy && <span role="status">{t("panel.loading")}</span>}
      </div>
      <ErrorText error={error} />
      {text !== null && (
        <pre className="settings-pre" role="region" aria-label={t("panel.stats")}>
          {text}
        </pre>
      )}
    </div>
  );
}

function healthText(t: (key: "panel.signedIn" | "panel.notSignedIn") => string, health: ProviderHealth): string {
  return health.connected ? t("panel.signedIn") : t("panel.notSignedIn");
}

function Status({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("opencode");
  const id = useId();
  const [model, setModel] = useState("");
  const [snapshot, setSnapshot] = useState<StatusSnapshot | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(
    (forModel: string) => {
      setBusy(true);
      setError(null);
      openCodeStatus(workspaceId, forModel.trim() || null)
        .then(setSnapshot, (e) => setError(errorText(e)))
        .finally(() => setBusy(false));
    },
    [workspaceId],
  );
  useEffect(() => load(""), [load]);
  const toggle = async (change: Parameters<typeof toggleOpenCodeMcp>[1]) => {
    setError(null);
    try {
      await toggleOpenCodeMcp(workspaceId, change);
      load(model);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="form">
      <form
        className="settings-row"
        onSubmit={(e) => {
          e.preventDefault();
          load(model);
        }}
      >
        <div className="field">
          <label htmlFor={`${id}-model`}>{t("panel.model")}</label>
          <input id={`${id}-model`} value={model} spellCheck={false} autoComplete="off" placeholder="provider/model" aria-describedby={`${id}-hint`} onChange={(e) => setModel(e.target.value)} />
        </div>
        <button type="submit" disabled={busy}>
          {t("panel.refreshStatus")}
        </button>
      </form>
      <p className="settings-hint" id={`${id}-hint`}>
        {t("panel.modelHint")}
      </p>
      {busy && <span role="status">{t("panel.loading")}</span>}
      <ErrorText error={error} />
      {snapshot && (
        <>
          <dl className="opencode-facts" aria-label={t("panel.status")}>
            <dt>{t("panel.provider")}</dt>
            <dd>{snapshot.provider ?? (snapshot.health.provider !== "unknown" ? snapshot.health.provider : t("panel.noProvider"))}</dd>
            <dt>{t("panel.signIn")}</dt>
            <dd className={snapshot.health.connected ? "settings-status-ok" : "settings-status-bad"}>{healthText(t, snapshot.health)}</dd>
            <dt>{t("panel.credentials", { count: snapshot.health.credentialCount })}</dt>
            <dd>{snapshot.health.authenticatedProviders.join(", ") || "—"}</dd>
          </dl>
          <ErrorText error={snapshot.health.error} />
          <h5>{t("panel.mcp")}</h5>
          <label className="settings-actions">
            <input type="checkbox" checked={snapshot.mcpEnabled} aria-describedby={`${id}-mcp-hint`} onChange={(e) => void toggle({ globalEnabled: e.target.checked })} />
            {t("panel.mcpAll")}
          </label>
          <p className="settings-hint" id={`${id}-mcp-hint`}>
            {t("panel.mcpHint")}
          </p>
          {snapshot.mcpServers.length === 0 ? (
            <p className="settings-hint">{t("panel.mcpNone")}</p>
          ) : (
            <ul className="settings-list" aria-label={t("panel.mcp")}>
              {snapshot.mcpServers.map((s) => (
                <li key={s.name}>
                  <label className="grow">
                    <input
                      type="checkbox"
                      checked={s.enabled}
                      disabled={!snapshot.mcpEnabled}
                      aria-label={t("panel.mcpServer", { name: s.name })}
                      onChange={(e) => void toggle({ serverName: s.name, enabled: e.target.checked })}
                    />{" "}
                    <strong>{s.name}</strong>
                  </label>
                  <span className="muted">{t(`panel.mcpState.${(s.status ?? "unknown") as "unknown"}`, { defaultValue: s.status ?? "" })}</span>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </div>
  );
}

function Providers({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("opencode");
  const id = useId();
  const [catalog, setCatalog] = useState<ProviderOption[] | null>(null);
  const [picked, setPicked] = useState("");
  const [health, setHealth] = useState<ProviderHealth | null>(null);
  const [note, setNote] = useKeptText();
  const { busy, error, run, setError } = useAction();
  useEffect(() => {
    setCatalog(null);
    openCodeProviders(workspaceId).then(
      (list) => {
        setCatalog(list);
        setPicked((now) => now || list[0]?.id || "");
      },
      (e) => setError(errorText(e)),
    );
  }, [workspaceId]);
  const check = () => run(async () => setHealth(await openCodeProviderHealth(workspaceId, picked || null)));
  const connect = async () => {
    setError(null);
    setNote(null);
    try {
      await connectOpenCodeProvider(workspaceId, picked || null);
      setNote(() => nowT(t)("panel.connectStarted"));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const groups = (["popular", "other"] as const).map((category) => ({ category, options: (catalog ?? []).filter((o) => (o.category === "popular") === (category === "popular")) }));
  return (
    <div className="form">
      {!catalog && !error && <span role="status">{t("panel.loading")}</span>}
      {catalog && (
        <div className="settings-actions">
          <label htmlFor={`${id}-provider`}>{t("panel.providerPick")}</label>
          <select
            id={`${id}-provider`}
            value={picked}
            onChange={(e) => {
              setPicked(e.target.value);
              setHealth(null);
            }}
          >
            {groups.map(({ category, options }) =>
              options.length === 0 ? null : (
                <optgroup key={category} label={t(`panel.${category}`)}>
                  {options.map((o) => (
                    <option key={o.id} value={o.id} title={o.description ?? undefined}>
                      {o.recommended ? `${o.label} (${t("panel.recommended")})` : o.label}
                    </option>
                  ))}
                </optgroup>
              ),
            )}
          </select>
          <button type="button" onClick={() => void check()} disabled={busy}>
            {t("panel.checkHealth")}
          </button>
          <button type="button" onClick={() => void connect()}>
            {t("panel.connect")}
          </button>
        </div>
      )}
      {health && (
        <p role="status" className={health.connected ? "settings-status-ok" : "settings-status-bad"}>
          {t("panel.healthFor", { provider: health.provider, state: healthText(t, health) })}
          {health.authenticatedProviders.length > 0 && ` · ${t("panel.credentialsList", { list: health.authenticatedProviders.join(", ") })}`}
        </p>
      )}
      {health?.error && <ErrorText error={health.error} />}
      {note && <p role="status">{note}</p>}
      <ErrorText error={error} />
    </div>
  );
}

export function OpenCodePanel() {
  const { t } = useTranslation("opencode");
  const id = useId();
  const workspaces = useWorkspaces((s) => s.workspaces);
  const active = useUi((s) => s.activeWorkspaceId);
  const [chosen, setChosen] = useState<string | null>(null);
  const enabled = useSettings((s) => s.settings?.opencodeEnabled === true);
  if (!openCodeAvailable()) return <NotServedPanel title={t("panel.title")} />;
  const fallback = workspaces.some((w) => w.id === active) ? active : (workspaces[0]?.id ?? null);
  const workspaceId = chosen && workspaces.some((w) => w.id === chosen) ? chosen : fallback;
  return (
    <section className="opencode-panel" aria-labelledby={`${id}-title`}>
      <h4 id={`${id}-title`}>{t("panel.title")}</h4>
      {!enabled ? (
        <p className="settings-hint">{t("panel.disabled")}</p>
      ) : !workspaceId ? (
        <p className="settings-hint">{t("panel.noWorkspace")}</p>
      ) : (
        <>
          <div className="settings-actions">
            <label htmlFor={`${id}-ws`}>{t("panel.workspace")}</label>
            <select id={`${id}-ws`} value={workspaceId} onChange={(e) => setChosen(e.target.value)}>
              {workspaces.map((w) => (
                <option key={w.id} value={w.id}>
                  {displayName(w)}
                </option>
              ))}
            </select>
          </div>
          <h5>{t("panel.stats")}</h5>
          <Stats key={`stats-${workspaceId}`} workspaceId={workspaceId} />
          <h5>{t("panel.status")}</h5>
          <Status key={`status-${workspaceId}`} workspaceId={workspaceId} />
          <h5>{t("panel.providers")}</h5>
          <Providers key={`providers-${workspaceId}`} workspaceId={workspaceId} />
        </>
      )}
    </section>
  );
}
