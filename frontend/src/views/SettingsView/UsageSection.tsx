// What the agents cost: totals, per day, per model and per engine, for all
// workspaces or one. The chart library loads with this section only.
import { NotServedNote } from "../../components/NotServed";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import {
  chartColumns,
  loadSnapshot,
  scanUsage,
  SNAPSHOT_WINDOWS,
  snapshotAvailable,
  snapshotColumns,
  usageAvailable,
  useUsage,
  type SnapshotWindow,
  type UsageQuery,
} from "../../stores/usage";
import { useWorkspaces } from "../../stores/workspaces";
import { usePage } from "../../stores/boot";

const number = new Intl.NumberFormat("en-US");
const money = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD", minimumFractionDigits: 2, maximumFractionDigits: 4 });

// The chart library formats numbers with the browser's language at load; a
// language tag Intl refuses (a window started with LANG=C reports "C") would
// fail the load, so it loads under "en-US" then.
async function loadChartLibrary() {
  let patched = false;
  try {
    new Intl.NumberFormat(navigator.language);
  } catch {
    Object.defineProperty(navigator, "language", { value: "en-US", configurable: true });
    patched = true;
  }
  try {
    const [lib] = await Promise.all([import("uplot"), import("uplot/dist/uPlot.min.css")]);
    return lib.default;
  } finally {
    if (patched) delete (navigator as { language?: string }).language;
  }
}

// Two lines over days; with `ownScale` the second line has its own axis on
// the right (time beside tokens).
function UsageChart({
  columns,
  label,
  series,
  ownScale = false,
}: {
  columns: [number[], number[], number[]];
  label: string;
  series: [string, string];
  ownScale?: boolean;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const theme = usePage((s) => s.theme);
  // Named only once drawn, so a reader (or a test) finds the chart when it is there.
  const [drawn, setDrawn] = useState(false);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    const node = ref.current;
    if (!node || columns[0].length === 0) return;
    let chart: { destroy(): void; setSize(s: { width: number; height: number }): void } | null = null;
    let cancelled = false;
    let observer: ResizeObserver | null = null;
    void loadChartLibrary().then((UPlot) => {
      if (cancelled) return;
      const styles = getComputedStyle(document.documentElement);
      const fg = styles.getPropertyValue("--muted").trim() || "#888";
      const grid = styles.getPropertyValue("--border").trim() || "#ccc";
      const width = Math.max(280, node.clientWidth);
      const axis = { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 } };
      chart = new UPlot(
        {
          width,
          height: 220,
          series: [
            {},
            { label: series[0], stroke: styles.getPropertyValue("--accent").trim() || "#2f6fde", width: 2, points: { show: true } },
            {
              label: series[1],
              stroke: styles.getPropertyValue("--ok").trim() || "#1f8a4c",
              width: 2,
              points: { show: true },
              ...(ownScale ? { scale: "second" } : {}),
            },
          ],
          axes: ownScale ? [axis, { ...axis, size: 70 }, { ...axis, scale: "second", side: 1, size: 50, grid: { show: false } }] : [axis, { ...axis, size: 70 }],
          scales: { x: { time: true } },
        },
        columns,
        node,
      );
      setDrawn(true);
      observer = new ResizeObserver(() => chart?.setSize({ width: Math.max(280, node.clientWidth), height: 220 }));
      observer.observe(node);
    }).catch((e: unknown) => setFailed(errorText(e)));
    return () => {
      cancelled = true;
      observer?.disconnect();
      chart?.destroy();
    };
  }, [columns, theme, series[0], series[1], ownScale]);
  return (
    <>
      <div ref={ref} className="usage-chart" role="img" aria-label={drawn ? label : undefined} />
      <ErrorText error={failed} />
    </>
  );
}

const minutes = (ms: number) => Math.round(ms / 60_000);

// Tokens and agent working time per day over the last N days, beside the
// statistics; the same workspace choice applies.
function PerDay() {
  const { t } = useTranslation("settings");
  const workspacePath = useUsage((s) => s.query.workspacePath);
  const { snapshot, snapshotWindow, snapshotLoading, snapshotError } = useUsage();
  useEffect(() => {
    void loadSnapshot();
  }, [workspacePath]);
  const columns = useMemo(() => snapshotColumns(snapshot?.days ?? []), [snapshot]);
  const active = (snapshot?.days ?? []).filter((d) => d.total > 0 || d.runs > 0 || d.agentMs > 0).reverse();
  return (
    <section className="usage-per-day" aria-label={t("usageSection.perDay")} aria-busy={snapshotLoading}>
      <div className="settings-row">
        <h5>{t("usageSection.perDay")}</h5>
        <label className="field">
          <span>{t("usageSection.window")}</span>
          <select value={snapshotWindow} onChange={(e) => void loadSnapshot(Number(e.target.value) as SnapshotWindow)}>
            {SNAPSHOT_WINDOWS.map((n) => (
              <option key={n} value={n}>
                {t("usageSection.lastDays", { count: n })}
              </option>
            ))}
          </select>
        </label>
      </div>
      <ErrorText error={snapshotError} />
      {snapshot && (
        <>
          <dl className="usage-totals" aria-label={t("usageSection.windowTotals")}>
            <div>
              <dt>{t("usageSection.last7")}</dt>
              <dd role="definition">{number.format(snapshot.last7)}</dd>
            </div>
            <div>
              <dt>{t("usageSection.last30")}</dt>
              <dd role="definition">{number.format(snapshot.last30)}</dd>
            </div>
            <div>
              <dt>{t("usageSection.average")}</dt>
              <dd role="definition">{number.format(snapshot.averagePerDay)}</dd>
            </div>
            <div>
              <dt>{t("usageSection.peak")}</dt>
              <dd role="definition">{snapshot.peakDay ? `${snapshot.peakDay} · ${number.format(snapshot.peakTokens)}` : "—"}</dd>
            </div>
            <div>
              <dt>{t("usageSection.cacheHit")}</dt>
              <dd role="definition">{`${snapshot.cacheHitPercent.toFixed(1)}%`}</dd>
            </div>
          </dl>
          <UsageChart
            columns={columns}
            label={t("usageSection.perDayChart", { count: snapshot.days.length })}
            series={[t("usageSection.total"), t("usageSection.agentMinutes")]}
            ownScale
          />
          {active.length === 0 ? (
            <p>{t("usageSection.quietWindow")}</p>
          ) : (
            <table role="table" className="settings-table" aria-label={t("usageSection.perDayTable")}>
              <thead>
                <tr>
                  <th scope="col">{t("usageSection.day")}</th>
                  <th scope="col" className="num">{t("usageSection.total")}</th>
                  <th scope="col" className="num">{t("usageSection.cached")}</th>
                  <th scope="col" className="num">{t("usageSection.agentMinutes")}</th>
                  <th scope="col" className="num">{t("usageSection.runs")}</th>
                </tr>
              </thead>
              <tbody>
                {active.map((d) => (
                  <tr key={d.day}>
                    <th scope="row">{d.day}</th>
                    <td className="num">{number.format(d.total)}</td>
                    <td className="num">{number.format(d.cached)}</td>
                    <td className="num">{number.format(minutes(d.agentMs))}</td>
                    <td className="num">{number.format(d.runs)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </section>
  );
}

export default function UsageSection() {
  const { t } = useTranslation("settings");
  const { query, summary, scanning, error } = useUsage();
  const workspaces = useWorkspaces((s) => s.workspaces);
  const columns = useMemo(() => chartColumns(summary?.days ?? []), [summary]);
  useEffect(() => {
    if (usageAvailable() && !useUsage.getState().summary && !useUsage.getState().scanning) void scanUsage();
  }, []);
  if (!usageAvailable()) return <p>{t("unavailable")}</p>;
  const change = (patch: Partial<UsageQuery>) => void scanUsage({ ...query, ...patch });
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
    <div className="form" aria-busy={scanning}>
      <div className="settings-row">
        <label className="field">
          <span>{t("usageSection.scope")}</span>
          <select value={query.workspacePath ?? ""} onChange={(e) => change({ workspacePath: e.target.value || null })}>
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
          <select value={query.provider} onChange={(e) => change({ provider: e.target.value as UsageQuery["provider"] })}>
            <option value="all">{t("usageSection.allEngines")}</option>
            <option value="claude">{t("engine.claude")}</option>
            <option value="codex">{t("engine.codex")}</option>
            <option value="gemini">{t("engine.gemini")}</option>
          </select>
        </label>
        <label className="field">
          <span>{t("usageSection.days")}</span>
          <select value={query.range} onChange={(e) => change({ range: e.target.value as UsageQuery["range"] })}>
            <option value="7d">7</option>
            <option value="30d">30</option>
            <option value="all">{t("usageSection.allDays")}</option>
          </select>
        </label>
        <button type="button" disabled={scanning} onClick={() => void scanUsage()}>
          {t("usageSection.scan")}
        </button>
      </div>
      {scanning && (
        <p role="status">
          <progress aria-label={t("usageSection.scanning")} /> {t("usageSection.scanning")}
        </p>
      )}
      <ErrorText error={error} />
      {snapshotAvailable() ? (
        <PerDay />
      ) : (
        <section className="usage-per-day" aria-label={t("usageSection.perDay")}>
          <NotServedNote />
        </section>
      )}
      {summary && (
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
      )}
    </div>
  );
}
