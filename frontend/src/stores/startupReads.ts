// What the workbench reads before its first paint, sent by the entry module
// while the workbench's scripts are still loading (see native/early.ts): the
// workspaces, the settings and the client stores the layout,
// the language and a reopened conversation's choices come from. Each must match the start-up's own call exactly.
import { transport } from "../native/bridge";
import { sendEarly } from "../native/early";

export function sendStartupReads(): void {
  const kind = transport();
  if (kind === "none") return;
  sendEarly("list_workspaces");
  sendEarly("get_app_settings");
  // In a browser too: its daemon keeps the client stores.
  sendEarly("client_store_read", { store: "app" });
  sendEarly("client_store_read", { store: "layout" });
  sendEarly("client_store_read", { store: "composer" });
}
