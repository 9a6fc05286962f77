import { i18n } from "../../i18n";

// A stored key ("conversation_turn", "high") in words; a value some
// other creator wrote is shown as it is.
type Named = "kindName" | "importanceName" | "sourceName";
export function memoryWord(group: Named, value: string | null | undefined): string {
  if (!value) return "";
  const key = `memory:${group}.${value}`;
  return i18n.exists(key) ? (i18n.t as (k: string) => string)(key) : value;
}
