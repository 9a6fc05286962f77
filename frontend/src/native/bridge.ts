// The bridge the native side installs before the page's scripts run: the
// desktop shell's script-message bridge in the window, the web service's bridge
// script in a browser. Both offer the same invoke/listen pair.

export interface NativeBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown, event: string) => void): () => void;
  emit?(event: string, payload?: unknown): Promise<unknown>;
  // The web service's bridge only: a previewed file's bytes.
  readFilePreview?(args: FilePreviewArgs): Promise<ArrayBuffer>;
}

export interface FilePreviewArgs {
  workspaceId: string;
  domain: "workspace" | "external-spec" | "external-absolute";
  path: string;
  specRoot?: string | null;
}

declare global {
  interface Window {
    __TOLVEX_IPC__?: NativeBridge;
    __RAVIK_WEB_SERVICE__?: boolean;
    __TOLVEX_RENDERER_READY__?: boolean;
  }
}

export type Transport = "desktop" | "web" | "none";

let override: { bridge: NativeBridge; transport: Transport } | null = null;

// Tests hand in a bridge of their own.
export function installBridgeForTests(bridge: NativeBridge | null, transport: Transport = "desktop"): void {
  override = bridge ? { bridge, transport } : null;
}

export function bridge(): NativeBridge | null {
  if (override) return override.bridge;
  return typeof window !== "undefined" ? (window.__TOLVEX_IPC__ ?? null) : null;
}

export function transport(): Transport {
  if (override) return override.transport;
  if (typeof window === "undefined" || !window.__TOLVEX_IPC__) return "none";
  return window.__RAVIK_WEB_SERVICE__ ? "web" : "desktop";
}

// The window this page runs in: "main" unless the address names another
// ("index.html?window=pet", "?window=file-explorer-1").
export function windowLabel(): string {
  if (typeof location === "undefined") return "main";
  const label = new URLSearchParams(location.search).get("window");
  return label && label.trim() ? label.trim() : "main";
}
