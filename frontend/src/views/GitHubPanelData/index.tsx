export default function GitHistoryPanel(_props: { workspaceId: string }) {
  return null;
}
