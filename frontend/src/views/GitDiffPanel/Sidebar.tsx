import { Placeholder } from "../../components/Placeholder";

export default function GitSidebar(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Git" />;
}
