// Where go to definition and find references found something: a list of
// places, each opening its file at its line.
import { useTranslation } from "react-i18next";
import { openFile, type CodeLocation } from "../../stores/files";

export interface Found {
  kind: "definition" | "references";
  items: CodeLocation[];
}

export function CodeResults({ workspaceId, found, onClose }: { workspaceId: string; found: Found; onClose: () => void }) {
  const { t } = useTranslation("files");
  const title = found.kind === "definition" ? t("definitions") : t("references");
  return (
    <div className="code-results">
      <div className="code-results-head">
        <span>{found.items.length === 0 ? t("nothingFound") : title}</span>
        <button type="button" className="icon-button" aria-label={t("closeResults")} onClick={onClose}>
          ×
        </button>
      </div>
      <ul aria-label={title}>
        {found.items.map((item) => (
          <li key={`${item.path}:${item.line}:${item.column}`}>
            <button type="button" className="link-button" onClick={() => void openFile(workspaceId, item.path, item.line, item.column)}>
              {item.path}:{item.line}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
