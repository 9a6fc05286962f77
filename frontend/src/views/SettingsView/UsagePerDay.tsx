import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { loadSnapshot, SNAPSHOT_WINDOWS, snapshotColumns, useUsage, type SnapshotWindow } from "../../stores/usage";
import { UsageChart } from "./UsageChart";
import { minutes, number } from "./usageNumbers";

// Tokens and agent working time per day over the last N days, beside the
// statistics; the same workspace choice applies.
export function UsagePerDay() {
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
