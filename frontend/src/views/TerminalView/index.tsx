import { Placeholder } from "../../components/Placeholder";

export default function TerminalPanel(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Terminal" />;
}
