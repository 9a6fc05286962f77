import { Placeholder } from "../../components/Placeholder";

export default function SearchPalette(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Search" />;
}
