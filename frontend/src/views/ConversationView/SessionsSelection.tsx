// The bar over the Sessions list while sessions are picked: their count and
// the changes made to all of them at once.
import { useTranslation } from "react-i18next";

interface SessionsSelectionProps {
  count: number;
  archived: boolean;
  hasFolders: boolean;
  onMove: () => void;
  onArchive: () => void;
  onDelete: () => void;
  onPickAll: () => void;
  onClear: () => void;
}

export function SessionsSelection({ count, archived, hasFolders, onMove, onArchive, onDelete, onPickAll, onClear }: SessionsSelectionProps) {
  const { t } = useTranslation("conversation");
  return (
    <div className="sessions-selection" role="toolbar" aria-label={t("selection")}>
      <span role="status">{t("selectedCount", { count })}</span>
      {hasFolders && (
        <button type="button" onClick={onMove}>
          {t("moveToFolder")}
        </button>
      )}
      <button type="button" onClick={onArchive}>
        {archived ? t("unarchive") : t("archive")}
      </button>
      <button type="button" className="danger" onClick={onDelete}>
        {t("delete")}
      </button>
      <button type="button" onClick={onPickAll}>
        {t("selectAll")}
      </button>
      <button type="button" onClick={onClear}>
        {t("clearSelection")}
      </button>
    </div>
  );
}
