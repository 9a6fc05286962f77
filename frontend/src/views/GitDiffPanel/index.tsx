import { Placeholder } from "../../components/Placeholder";

export default function GitDiffPanel(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Git" />;
}
