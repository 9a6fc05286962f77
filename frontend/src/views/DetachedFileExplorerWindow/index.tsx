import { Placeholder } from "../../components/Placeholder";

export default function DetachedFileExplorerWindow(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Files" />;
}
