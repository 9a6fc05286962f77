import { Placeholder } from "../../components/Placeholder";

export default function DetachedBrowserAgentWindow(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Browser" />;
}
