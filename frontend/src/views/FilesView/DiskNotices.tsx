// What the disk did to the open file while it was open: deleted (close it),
// or changed (reload, compare, or keep the editor's text); and unsaved text
// too large to come back after a reload.
import { useTranslation } from "react-i18next";
import { nameText } from "../../components/Name";
import { closeDoc, isTextUnkept, keepMine, reloadDoc, useUnkeptTexts } from "../../stores/files";
import { changedOnDisk, type FileDoc } from "../../stores/files/doc";
import { baseName } from "../../stores/files/tree";

interface Props {
  workspaceId: string;
  doc: FileDoc;
  comparing: boolean;
  onToggleCompare: () => void;
}

export function DiskNotices({ workspaceId, doc, comparing, onToggleCompare }: Props) {
  const { t } = useTranslation("files");
  const name = nameText(baseName(doc.path));
  const unkept = useUnkeptTexts((s) => isTextUnkept(s.unkept, workspaceId, doc.path));
  return (
    <>
      {unkept && (
        <div className="disk-notice" role="status">
          <span>{t("textNotKept", { name })}</span>
        </div>
      )}
      {doc.gone && (
        <div className="disk-notice" role="alert">
          <span>{t("goneFromDisk", { name })}</span>
          <button type="button" onClick={() => closeDoc(workspaceId, doc.path)}>
            {t("closeGone")}
          </button>
        </div>
      )}
      {changedOnDisk(doc) && (
        <div className="disk-notice" role="alert">
          <span>{t(doc.restoredOverChange ? "keptOverChange" : "changedOnDisk", { name })}</span>
          <button type="button" onClick={() => reloadDoc(workspaceId, doc.path)}>
            {t("reload")}
          </button>
          <button type="button" aria-pressed={comparing} onClick={onToggleCompare}>
            {comparing ? t("hideCompare") : t("compare")}
          </button>
          <button type="button" onClick={() => keepMine(workspaceId, doc.path)}>
            {t("keepMine")}
          </button>
        </div>
      )}
    </>
  );
}
