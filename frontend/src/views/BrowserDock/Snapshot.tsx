// What the docked page showed when captured (its text, headings, links and
// buttons) with the code that may have made it, and the evidence kept.
import { useTranslation } from "react-i18next";
import { titleText } from "../../components/Name";
import { findSources } from "../../stores/companion/browserDock";
import { asArr, asObj, asStr, type Obj } from "../../stores/companion/read";

export function SnapshotView({ workspaceId, snapshot, sources }: { workspaceId: string; snapshot: Obj; sources: Obj[] | null }) {
  const { t } = useTranslation("browserDock");
  const page = asObj(snapshot.page);
  const source = asObj(snapshot.source);
  return (
    <section aria-label={t("snapshotOf", { title: titleText(asStr(source.title) || asStr(source.url)) })}>
      <h3>{t("snapshotOf", { title: titleText(asStr(source.title) || asStr(source.url)) })}</h3>
      <p className="bd-text">{asStr(page.visibleText).slice(0, 600)}</p>
      <SnapshotList label={t("headings")} items={asArr(page.headings).map((h) => asStr(asObj(h).text))} />
      <SnapshotList label={t("links")} items={asArr(page.links).map((l) => asStr(asObj(l).label) || asStr(asObj(l).href))} />
      <SnapshotList label={t("buttons")} items={asArr(page.buttons).map((b) => asStr(asObj(b).label))} />
      <button type="button" onClick={() => void findSources(workspaceId)}>
        {t("findSources")}
      </button>
      {sources && (
        <section aria-label={t("sources")}>
          <h4>{t("sources")}</h4>
          {sources.length === 0 ? (
            <p className="muted">{t("noSources")}</p>
          ) : (
            <ul>
              {sources.map((c) => (
                <li key={asStr(c.candidateId) || asStr(c.filePath)}>{t("source", { file: asStr(c.filePath), matched: asStr(c.matchedText) || "/" })}</li>
              ))}
            </ul>
          )}
        </section>
      )}
    </section>
  );
}

export function EvidenceList({ evidence }: { evidence: unknown[] }) {
  const { t } = useTranslation("browserDock");
  return (
    <section aria-label={t("evidence")}>
      <h3>{t("evidence")}</h3>
      {evidence.length === 0 ? (
        <p className="muted">{t("noEvidence")}</p>
      ) : (
        <ul>
          {evidence.slice(0, 50).map((e, i) => {
            const o = asObj(e);
            return <li key={asStr(o.evidenceId) || i}>{asStr(o.kind) || asStr(o.snapshotId) || asStr(o.evidenceId)}</li>;
          })}
        </ul>
      )}
    </section>
  );
}

function SnapshotList({ label, items }: { label: string; items: string[] }) {
  const shown = items.filter(Boolean);
  if (shown.length === 0) return null;
  return (
    <div>
      <h4>{label}</h4>
      <ul aria-label={label}>
        {shown.slice(0, 20).map((x, i) => (
          <li key={i}>{x}</li>
        ))}
      </ul>
    </div>
  );
}
