// What the agents cost: totals, per day, per model and per engine, for all
// workspaces or one. The chart library loads with this section only.
import { NotServedNote } from "../../components/NotServed";
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { ErrorText } from "../../components/Dialog";
import {
  chartColumns,
  scanUsage,
  snapshotAvailable,
  usageAvailable,
  useUsage,
  type UsageQuery,
  type UsageSummary as UsageSummaryFigures,
} from "../../stores/usage";
import { useWorkspaces } from "../../stores/workspaces";
import { UsageChart } from "./UsageChart";
import { UsagePerDay } from "./UsagePerDay";
import { money, number } from "./usageNumbers";

export default function UsageSection() {
  const { t } = useTranslation("settings");
  const { query, summary, scanning, error } = useUsage();
  useEffect(() => {
    if (usageAvailable() && !useUsage.getState().summary && !useUsage.getState().scanning) void scanUsage();
  }, []);
  if (!usageAvailable()) return <p>{t("unavailable")}</p>;
  const change = (patch: Partial<UsageQuery>) => void scanUsage({ ...query, ...patch });
  return (
    <div className="form" aria-busy={scanning}>
      <UsageFilters query={query} scanning={scanning} onChange={change} />
      {scanning && (
        <p role="status">
          <progress aria-label={t("usageSection.scanning")} /> {t("usageSection.scanning")}
        </p>
      )}
      <ErrorText error={error} />
      {snapshotAvailable() ? (
        <UsagePerDay />
      ) : (
        <section className="usage-per-day" aria-label={t("usageSection.perDay")}>
          <NotServedNote />
        </section>
      )}
      {summary && <UsageSummary summary={summary} />}
    </div>
  );
}

// Which usage is counted: all workspaces or one, an engine, the days.
function UsageFilters({ query, scanning, onChange }: { query: UsageQuery; scanning: boolean; onChange: (patch: Partial<UsageQuery>) => void }) {
  const { t } = useTranslation("settings");
  const workspaces = useWorkspaces((s) => s.workspaces);
  return (
    <div className="settings-row">
      <label className="field">
        <span>{t("usageSection.scope")}</span>
        <select value={query.workspacePath ?? ""} onChange={(e) => onChange({ workspacePath: e.target.value || null })}>
          <option value="">{t("usageSection.all")}</option>
          {workspaces.map((w) => (
            <option key={w.id} value={w.path}>
              {w.name}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t("usageSection.engine")}</span>
        <select value={query.provider} onChange={(e) => onChange({ provider: e.target.value as UsageQuery["provider"] })}>
          <option value="all">{t("usageSection.allEngines")}</option>
          <option value="claude">{engineName("claude")}</option>
          <option value="codex">{engineName("codex")}</option>
          <option value="gemini">{engineName("gemini")}</option>
        </select>
      </label>
      <label className="field">
        <span>{t("usageSection.days")}</span>
        <select value={query.range} onChange={(e) => onChange({ range: e.target.value as UsageQuery["range"] })}>
          <option value="7d">7</option>
          <option value="30d">30</option>
          <option value="all">{t("usageSection.allDays")}</option>
        </select>
      </label>
      <button type="button" disabled={scanning} onClick={() => void scanUsage()}>
        {t("usageSection.scan")}
      </button>
    </div>
  );
}

// The scan's totals, its chart, and its figures per model, day and engine.
function UsageSummary({ summary }: { summary: UsageSummaryFigures }) {
  const { t } = useTranslation("settings");
  const columns = useMemo(() => chartColumns(summary.days), [summary]);
  const tokenCells = (r: { input: number; output: number; cacheRead: number; cacheWrite: number; total: number }) => (
    <>
      <td className="num">{number.format(r.input)}</td>
      <td className="num">{number.format(r.output)}</td>
      <td className="num">{number.format(r.cacheRead)}</td>
      <td className="num">{number.format(r.cacheWrite)}</td>
      <td className="num">{number.format(r.total)}</td>
    </>
  );
  const tokenHeads = (
    <>
      <th scope="col" className="num">{t("usageSection.input")}</th>
      <th scope="col" className="num">{t("usageSection.output")}</th>
      <th scope="col" className="num">{t("usageSection.cacheRead")}</th>
      <th scope="col" className="num">{t("usageSection.cacheWrite")}</th>
      <th scope="col" className="num">{t("usageSection.total")}</th>
    </>
  );
  return (
    <>
      <dl className="usage-totals" aria-label={t("usageSection.totals")}>
        <div>
          <dt>{t("usageSection.total")}</dt>
          <dd role="definition">{number.format(summary.totals.total)}</dd>
        </div>
        <div>
          <dt>{t("usageSection.input")}</dt>
          <dd role="definition">{number.format(summary.totals.input)}</dd>
        </div>
        <div>
          <dt>{t("usageSection.output")}</dt>
          <dd role="definition">{number.format(summary.totals.output)}</dd>
        </div>
        <div>
          <dt>{t("usageSection.cost")}</dt>
          <dd role="definition">{money.format(summary.cost)}</dd>
        </div>
        <div>
          <dt>{t("usageSection.sessions")}</dt>
          <dd role="definition">{number.format(summary.totalSessions)}</dd>
        </div>
      </dl>
      {summary.days.length === 0 && summary.models.length === 0 && <p>{t("usageSection.empty")}</p>}
      <UsageChart columns={columns} label={t("usageSection.chart")} series={[t("usageSection.input"), t("usageSection.output")]} />
      <table role="table" className="settings-table" aria-label={t("usageSection.byModel")}>
        <thead>
          <tr>
            <th scope="col">{t("usageSection.model")}</th>
            {tokenHeads}
            <th scope="col" className="num">{t("usageSection.cost")}</th>
            <th scope="col" className="num">{t("usageSection.sessions")}</th>
          </tr>
        </thead>
        <tbody>
          {summary.models.map((m) => (
            <tr key={m.model}>
              <th scope="row">{m.model || "—"}</th>
              {tokenCells(m)}
              <td className="num">{money.format(m.cost)}</td>
              <td className="num">{number.format(m.sessions)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <table role="table" className="settings-table" aria-label={t("usageSection.byDay")}>
        <thead>
          <tr>
            <th scope="col">{t("usageSection.day")}</th>
            {tokenHeads}
            <th scope="col" className="num">{t("usageSection.cost")}</th>
            <th scope="col" className="num">{t("usageSection.sessions")}</th>
          </tr>
        </thead>
        <tbody>
          {summary.days
            .slice()
            .reverse()
            .map((d) => (
              <tr key={d.date}>
                <th scope="row">{d.date}</th>
                {tokenCells(d)}
                <td className="num">{money.format(d.cost)}</td>
                <td className="num">{number.format(d.sessions)}</td>
              </tr>
            ))}
        </tbody>
      </table>
      <table role="table" className="settings-table" aria-label={t("usageSection.byEngine")}>
        <thead>
          <tr>
            <th scope="col">{t("usageSection.engine")}</th>
            <th scope="col" className="num">{t("usageSection.sessions")}</th>
          </tr>
        </thead>
        <tbody>
          {summary.engines.map((e) => (
            <tr key={e.engine}>
              <th scope="row">{e.engine}</th>
              <td className="num">{number.format(e.count)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}
