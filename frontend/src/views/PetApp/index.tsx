import { Placeholder } from "../../components/Placeholder";

export default function PetApp(_props: { workspaceId?: string | null; tab?: unknown }) {
  return <Placeholder name="Pet" />;
}
