// The file tree as a side panel beside the conversation: the same tree and
// file actions as the Files tab, whose editor opens what is chosen here.
import { useTranslation } from "react-i18next";
import { activateTab } from "../../stores/ui";
import { FilesBrowser } from ".";

export default function FilesPanel({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("files");
  return <FilesBrowser workspaceId={workspaceId} withEditor={false} treeLabel={t("panelTree")} onOpen={() => activateTab(workspaceId, "files")} />;
}
