// What the latest scan found: its counts and whether files changed since,
// the impact of a changed file, the context pack, and what could not be read.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { asArr, asNum, asObj, asStr, strings as textList, type Obj } from "../../stores/companion/read";
import type { MapCounts } from "./counts";

export function ScanCounts({ counts, generatedAt, stale }: { counts: MapCounts; generatedAt: string; stale: Obj }) {
  const { t } = useTranslation("projectMap");
  return (
    <section className="pm-card" aria-label={t("counts")}>
      {generatedAt && <p className="muted">{t("scanned", { when: new Date(generatedAt).toLocaleString() })}</p>}
      <dl className="pm-counts">
        {(["files", "symbols", "relations", "apiEndpoints", "apiGroups", "ignored"] as const).map((key) => (
          <div key={key}>
            <dt>{t(key)}</dt>
            <dd aria-label={t(key)}>{counts[key] ?? "—"}</dd>
          </div>
        ))}
      </dl>
      {stale.isFresh === false ? (
        <p className="pm-stale" role="status">
          {t("stale", { count: asNum(stale.staleFileCount) ?? 0 })}
        </p>
      ) : stale.isFresh === true ? (
        <p className="muted">{t("fresh")}</p>
      ) : null}
    </section>
  );
}

// `onShow`: scan again with the typed file as the changed one.
export function ImpactCard({ impact, scanning, onShow }: { impact: Obj; scanning: boolean; onShow: (file: string) => void }) {
  const { t } = useTranslation("projectMap");
  const [impactFile, setImpactFile] = useState("");
  return (
    <section className="pm-card" aria-label={t("impact")}>
      <h3>{t("impact")}</h3>
      <form
        className="pm-row"
        onSubmit={(e) => {
          e.preventDefault();
          if (impactFile.trim()) onShow(impactFile.trim());
        }}
      >
        <input aria-label={t("impactFile")} placeholder="src/main.ts" value={impactFile} onChange={(e) => setImpactFile(e.target.value)} />
        <button type="submit" disabled={scanning || !impactFile.trim()}>
          {t("showImpact")}
        </button>
      </form>
      <PathList label={t("changed")} paths={textList(impact.changedFiles)} />
      <PathList label={t("direct")} paths={textList(impact.directlyAffectedFiles)} />
      <PathList label={t("transitive")} paths={textList(impact.transitivelyAffectedFiles)} />
      <PathList label={t("unmapped")} paths={textList(impact.unmappedFiles)} />
    </section>
  );
}

export function ContextPackCard({ pack }: { pack: Obj }) {
  const { t } = useTranslation("projectMap");
  return (
    <section className="pm-card" aria-label={t("contextPack")}>
      <h3>{t("contextPack")}</h3>
      <PathList label={t("mustRead")} paths={textList(pack.mustReadFiles)} />
      <PathList label={t("related")} paths={textList(pack.relatedFiles)} />
      <PathList label={t("tests")} paths={textList(pack.testTargets)} />
      <PathList label={t("contracts")} paths={textList(pack.contracts)} />
      <PathList label={t("risks")} paths={asArr(pack.riskFlags).map((f) => asStr(asObj(f).message) || asStr(asObj(f).id))} />
    </section>
  );
}

export function ReadErrors({ errors }: { errors: readonly unknown[] }) {
  const { t } = useTranslation("projectMap");
  return (
    <section className="pm-card" aria-label={t("readErrors")}>
      <h3>{t("readErrors")}</h3>
      <ul>
        {errors.map((e, i) => (
          <li key={i}>{JSON.stringify(e)}</li>
        ))}
      </ul>
    </section>
  );
}

function PathList({ label, paths }: { label: string; paths: string[] }) {
  const { t } = useTranslation("projectMap");
  return (
    <div className="pm-paths">
      <h4>{label}</h4>
      {paths.length === 0 ? (
        <p className="muted">{t("none")}</p>
      ) : (
        <ul aria-label={label}>
          {paths.map((p) => (
            <li key={p}>
              <code>{p}</code>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
