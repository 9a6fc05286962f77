import { Placeholder } from "../../components/Placeholder";

export default function ConversationView(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Conversation" />;
}
