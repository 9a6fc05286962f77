// "Attach browser context" from the Browser Dock's own window: the main
// window captures the page as it is now and puts what it says (title,
// address, the text read, the source files that may render it) into the
// message box of the page's workspace, where the user sends it or not.
import { i18n, registerStrings } from "../../i18n";
import { command, invoke, isAvailable, listenTo, errorText, subscribe } from "../../native";
import { insertIntoComposer } from "../conversations/composerBridge";
import { notify } from "../notices";
import { workspaceById } from "../workspaces";
import { displayName } from "../workspaces/tree";
import { asArr, asObj, asStr } from "./read";
import { strings } from "./strings";

registerStrings("companion", strings);

const TEXT_LIMIT = 2000;

// The context text of a captured snapshot.
export function contextText(snapshot: unknown): { title: string; text: string } {
  const s = asObj(snapshot);
  const source = asObj(s.source);
  const page = asObj(s.page);
  const url = asStr(source.normalizedUrl) || asStr(source.url);
  const title = asStr(source.title) || url;
  const primary = asStr(asObj(page.primaryContent).text);
  const body = (primary || asStr(page.visibleText)).replace(/\s+/g, " ").trim().slice(0, TEXT_LIMIT);
  const files = asArr(s.codeCandidates)
    .map((c) => asStr(asObj(c).filePath))
    .filter(Boolean);
  const lines = [i18n.t("browserContext", { ns: "companion", title, url })];
  if (body) lines.push(body);
  if (files.length > 0) lines.push(i18n.t("browserContextFiles", { ns: "companion", files: files.join(", ") }));
  return { title, text: lines.join("\n\n") };
}

export async function attachBrowserContext(browserSessionId: string, workspaceId: string): Promise<void> {
  try {
    const snapshot = await invoke("capture_browser_agent_snapshot", { browserSessionId });
    const { title, text } = contextText(snapshot);
    insertIntoComposer(workspaceId, text);
    const ws = workspaceById(workspaceId);
    notify("success", () => i18n.t("browserAttached", { ns: "companion", title, workspace: ws ? displayName(ws) : workspaceId }));
  } catch (e) {
    notify("error", () => i18n.t("browserAttachFailed", { ns: "companion", error: errorText(e) }));
  }
}

// Started once by the main window.
export function followBrowserAttach(): () => void {
  if (!isAvailable("capture_browser_agent_snapshot")) return () => {};
  return subscribe("browser-agent://attach-current-context", (event) => void attachBrowserContext(event.browserSessionId, event.workspaceId));
}

// The Browser Dock's sessions, webviews, snapshots and evidence.
export const listBrowserAgentSessions = command("list_browser_agent_sessions");
export const listBrowserAgentEvidence = command("list_browser_agent_evidence");
export const getBrowserAgentStatus = command("get_browser_agent_status");
export const getComputerUseBridgeStatus = command("get_computer_use_bridge_status");
export const syncBrowserAgentWebviewBounds = command("sync_browser_agent_webview_bounds");
export const hideBrowserAgentWebview = command("hide_browser_agent_webview");
export const mountBrowserAgentWebview = command("mount_browser_agent_webview");
export const validateBrowserAgentUrl = command("validate_browser_agent_url");
export const createBrowserAgentSession = command("create_browser_agent_session");
export const captureBrowserAgentSnapshot = command("capture_browser_agent_snapshot");
export const runBrowserAgentAction = command("run_browser_agent_action");
export const updateBrowserAgentSession = command("update_browser_agent_session");
export const cleanupBrowserAgentSessions = command("cleanup_browser_agent_sessions");
export const cleanupBrowserAgentEvidence = command("cleanup_browser_agent_evidence");
export const generateBrowserAgentCodeCandidates = command("generate_browser_agent_code_candidates");
export const openBrowserAgentWindow = command("open_browser_agent_window");
export const closeBrowserAgentSession = command("close_browser_agent_session");
export const createBrowserAgentSessionAvailable = () => isAvailable("create_browser_agent_session");
export const getComputerUseBridgeStatusAvailable = () => isAvailable("get_computer_use_bridge_status");
export const syncBrowserAgentWebviewBoundsAvailable = () => isAvailable("sync_browser_agent_webview_bounds");
export const onBrowserAgentWebviewEvent = listenTo("browser-agent://webview-event");

export const openBrowserAgentWindowAvailable = () => isAvailable("open_browser_agent_window");

// The browser agent's settings.
export const getBrowserAgentSettings = command("get_browser_agent_settings");
export const getBrowserAgentPlatformCapability = command("get_browser_agent_platform_capability");
export const routeBrowserAgentProvider = command("route_browser_agent_provider");
export const getBrowserAgentSettingsAvailable = () => isAvailable("get_browser_agent_settings");
