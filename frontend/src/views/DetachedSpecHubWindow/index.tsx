import { Placeholder } from "../../components/Placeholder";

export default function DetachedSpecHubWindow(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Spec hub" />;
}
