import { Placeholder } from "../../components/Placeholder";

export default function TerminalTab(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Terminal" />;
}
