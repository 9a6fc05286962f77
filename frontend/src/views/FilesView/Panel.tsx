// The file tree as a side panel beside the conversation: the same tree and
// file actions as the Files tab, whose editor opens what is chosen here.
// `onOpen` follows (a narrow screen puts the panel away).
import { useTranslation } from "react-i18next";
import { activateTab } from "../../stores/ui";
import { FilesBrowser } from ".";

export default function FilesPanel({ workspaceId, onOpen }: { workspaceId: string; onOpen?: () => void }) {
  const { t } = useTranslation("files");
  const opened = () => {
    activateTab(workspaceId, "files");
    onOpen?.();
  };
  return <FilesBrowser workspaceId={workspaceId} withEditor={false} treeLabel={t("panelTree")} onOpen={opened} />;
}
