// The project map: the relationship scan of the workspace (files, symbols,
// relations, API contracts), whether it is stale since, the impact of a
// changed file and the context pack an agent reads first, and clearing it.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  projectMapRead,
  projectMapRelationshipClear,
  projectMapRelationshipRead,
  projectMapRelationshipReadAvailable,
  projectMapRelationshipScan,
  projectMapRelationshipScanAvailable,
} from "../../stores/companion/projectMap";
import type {
  ProjectMapReadResponse,
  ProjectMapRelationshipReadResponse,
  ProjectMapRelationshipScanResponse,
} from "../../native/commands.generated";
import { asObj, asStr } from "../../stores/companion/read";
import type { TabViewProps } from "../../stores/ui";
import { mapCounts } from "./counts";
import { MapDocuments, RelationshipFiles } from "./DocumentEditors";
import { ContextPackCard, ImpactCard, ReadErrors, ScanCounts } from "./ScanFindings";
import { strings } from "./strings";
import "./project-map.css";

registerStrings("projectMap", strings);

export default function ProjectMapPanel({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("projectMap");
  const [read, setRead] = useState<ProjectMapRelationshipReadResponse | null>(null);
  const [docs, setDocs] = useState<ProjectMapReadResponse | null>(null);
  const { busy: scanning, error, run, setError } = useAction();
  const [confirmClear, setConfirmClear] = useState(false);
  const [last, setLast] = useState<ProjectMapRelationshipScanResponse | null>(null);

  const load = useCallback(async () => {
    try {
      const [rel, map] = await Promise.all([
        projectMapRelationshipRead({ workspaceId }),
        projectMapRead({ workspaceId }),
      ]);
      setRead(rel);
      setDocs(map);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId]);

  useEffect(() => {
    if (projectMapRelationshipReadAvailable()) void load();
  }, [load]);

  if (!projectMapRelationshipScanAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const scan = (changedFiles?: string[]) =>
    run(async () => {
      setLast(await projectMapRelationshipScan({ workspaceId, options: changedFiles ? { changedFiles } : null }));
      await load();
    });

  const stored = read?.exists ? mapCounts(read) : null;
  // What this scan answered is the freshest; the stored documents fill the rest.
  const counts = stored && {
    ...stored,
    files: last?.fileCount ?? stored.files,
    relations: last?.relationCount ?? stored.relations,
    apiEndpoints: last?.apiEndpointCount ?? stored.apiEndpoints,
    apiGroups: last?.apiGroupCount ?? stored.apiGroups,
    ignored: last?.ignoredCount ?? stored.ignored,
  };
  const stale = asObj(read?.stale);
  const impact = asObj(read?.impact);
  const pack = asObj(read?.contextPack);
  const generatedAt = asStr(asObj(read?.run).generatedAt) || asStr(asObj(read?.manifest).generatedAt);

  return (
    <div className="project-map">
      <header className="pm-header">
        <h2>{t("title")}</h2>
        <button type="button" className="primary" disabled={scanning} onClick={() => void scan()}>
          {t("scan")}
        </button>
        <button type="button" disabled={scanning || !read?.exists} onClick={() => setConfirmClear(true)}>
          {t("clear")}
        </button>
      </header>
      {scanning && (
        <div className="pm-progress">
          <progress aria-label={t("scanning")} />
          <span role="status">{t("scanning")}</span>
        </div>
      )}
      <ErrorText error={error} />
      {read && !read.exists && !scanning && <p className="muted">{t("never")}</p>}

      {counts && <ScanCounts counts={counts} generatedAt={generatedAt} stale={stale} />}

      {read?.exists && <ImpactCard impact={impact} scanning={scanning} onShow={(file) => void scan([file])} />}

      {read?.exists && <ContextPackCard pack={pack} />}

      {read && read.readErrors.length > 0 && <ReadErrors errors={read.readErrors} />}

      {read?.exists && <RelationshipFiles workspaceId={workspaceId} read={read} onSaved={load} />}

      {docs && <MapDocuments workspaceId={workspaceId} docs={docs} onSaved={load} />}

      {confirmClear && (
        <ConfirmDialog
          title={t("clearTitle")}
          body={t("clearText")}
          confirmLabel={t("clear")}
          danger
          onClose={() => setConfirmClear(false)}
          onConfirm={async () => {
            await projectMapRelationshipClear({ workspaceId });
            setLast(null);
            await load();
          }}
        />
      )}
    </div>
  );
}
