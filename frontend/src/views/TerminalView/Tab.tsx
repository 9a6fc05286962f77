// The "Terminal" tab of a workspace: its own terminals and the run console.
import { TerminalArea } from "./Terminals";

export default function TerminalTab({ workspaceId }: { workspaceId: string; tab?: unknown }) {
  return <TerminalArea workspaceId={workspaceId} scope="tab" />;
}
