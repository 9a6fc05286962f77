// The bottom panel: the workspace's terminals and its run console.
import { TerminalArea } from "./Terminals";

export default function TerminalPanel({ workspaceId }: { workspaceId: string; tab?: unknown }) {
  return <TerminalArea workspaceId={workspaceId} scope="panel" />;
}
