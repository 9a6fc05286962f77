// "Attach browser context" from the Browser Dock's own window: the main
// window captures the page as it is now and puts what it says (title,
// address, the text read, the source files that may render it) into the
// message box of the page's workspace, where the user sends it or not.
import { i18n, registerStrings } from "../../i18n";
import { errorText, invoke, isAvailable, subscribe } from "../../native";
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
    notify("success", i18n.t("browserAttached", { ns: "companion", title, workspace: ws ? displayName(ws) : workspaceId }));
  } catch (e) {
    notify("error", i18n.t("browserAttachFailed", { ns: "companion", error: errorText(e) }));
  }
}

// Started once by the main window.
export function followBrowserAttach(): () => void {
  if (!isAvailable("capture_browser_agent_snapshot")) return () => {};
  return subscribe("browser-agent://attach-current-context", (event) => void attachBrowserContext(event.browserSessionId, event.workspaceId));
}
