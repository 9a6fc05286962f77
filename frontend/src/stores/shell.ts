// The window's shell: which side this page runs on, and what the shell itself
// offers the desktop window (its title, dialogs, windows, links, updates).
import { dispatchNative, invokePlugin, subscribe, transport, windowLabel } from "../native";
import type { EventName } from "../native";

export { transport, windowLabel };

export function appName(): Promise<string> {
  return invokePlugin<string>("plugin:app|name");
}

export function appVersion(): Promise<string> {
  return invokePlugin<string>("plugin:app|version");
}

// Only the desktop window has a title of its own to set.
export function setWindowTitle(title: string): void {
  if (transport() === "desktop") void invokePlugin("plugin:window|set_title", { value: title }).catch(() => {});
}

export function openUrl(url: string): Promise<unknown> {
  return invokePlugin("plugin:opener|open_url", { url });
}

export function chooseFolder(title: string): Promise<string | string[] | null> {
  return invokePlugin<string | string[] | null>("plugin:dialog|open", { options: { directory: true, multiple: false, title } });
}

// Only the window has the native file dialog; a browser has none.
export function canChooseFiles(): boolean {
  return transport() === "desktop";
}

// One file picked in the window's own open or save dialog, or null when the
// person cancels. The native side keeps the pick, so the chat may then read or
// replace that file, and only that one, outside a mounted folder.
export async function chooseFile(title: string, save = false): Promise<string | null> {
  const picked = await invokePlugin<string | string[] | null>(save ? "plugin:dialog|save" : "plugin:dialog|open", {
    options: { directory: false, multiple: false, title },
  });
  const first = Array.isArray(picked) ? picked[0] : picked;
  return typeof first === "string" && first ? first : null;
}

export function createWebviewWindow(options: Record<string, unknown>): Promise<unknown> {
  return invokePlugin("plugin:webview|create_webview_window", { options });
}

export function checkForUpdate<T>(): Promise<T | null> {
  return invokePlugin<T | null>("plugin:updater|check");
}

// The menu's events, each to its action; the result stops them all.
// In a browser (no native menu) a shortcut plays the menu's own event, for
// the views that listen for it themselves.
export function playMenuEvent(event: EventName): void {
  dispatchNative(event, null);
}

export function followMenuEvents(actions: Partial<Record<EventName, () => void>>): () => void {
  const stops = Object.entries(actions).map(([event, action]) => subscribe(event as EventName, () => action?.()));
  return () => stops.forEach((stop) => stop());
}
