// The store's diagnostics, read when asked for: counts, health and
// duplicates, with what a repair would change before it is run.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ProjectMemoryDiagnosticsResult, ProjectMemoryReconcileResult } from "../../native/commands.generated";
import { errorText } from "../../stores/errors";
import { projectMemoryDiagnostics, projectMemoryReconcile, projectMemoryReconcileAvailable } from "../../stores/companion/memory";

// `round`: counts the presses of the Diagnostics button; each reads again.
export function MemoryDiagnostics({ workspaceId, round, onRepaired, onError }: { workspaceId: string; round: number; onRepaired: () => void; onError: (error: string) => void }) {
  const { t } = useTranslation("memory");
  const [diagnostics, setDiagnostics] = useState<ProjectMemoryDiagnosticsResult | null>(null);
  const [repair, setRepair] = useState<ProjectMemoryReconcileResult | null>(null);
  const showDiagnostics = async () => {
    try {
      setDiagnostics(await projectMemoryDiagnostics({ workspaceId }));
      // What a repair would change, before it is asked for.
      setRepair(projectMemoryReconcileAvailable() ? await projectMemoryReconcile({ workspaceId, dryRun: true }) : null);
    } catch (e) {
      onError(errorText(e));
    }
  };
  const runRepair = async () => {
    try {
      const done = await projectMemoryReconcile({ workspaceId, dryRun: false });
      setDiagnostics(await projectMemoryDiagnostics({ workspaceId }));
      setRepair(done);
      onRepaired();
    } catch (e) {
      onError(errorText(e));
    }
  };
  useEffect(() => {
    void showDiagnostics();
  }, [round]); // eslint-disable-line react-hooks/exhaustive-deps -- read again at each press only
  if (!diagnostics) return null;
  return (
    <section className="pmem-card" aria-label={t("diagnostics")}>
      <p>
        {t("total", { count: diagnostics.total })} · {t("duplicates", { count: diagnostics.duplicateTurnGroups.length })} ·{" "}
        {t("badFiles", { count: diagnostics.badFiles.length })}
      </p>
      <p className="muted">
        {t("health")}:{" "}
        {Object.entries(diagnostics.healthCounts as unknown as Record<string, unknown>)
          .map(([k, v]) => t(`health_${k}` as "health_complete", { count: Number(v), defaultValue: `${k} ${String(v)}` }))
          .join(" · ")}
      </p>
      {repair && (
        <p role="status">
          {repair.dryRun
            ? t("repairable", { count: repair.fixableCount, groups: repair.duplicateGroups })
            : t("repaired", { count: repair.fixedCount, skipped: repair.skippedCount })}
        </p>
      )}
      {repair?.dryRun && repair.fixableCount > 0 && (
        <button type="button" onClick={() => void runRepair()}>
          {t("repair")}
        </button>
      )}
    </section>
  );
}
