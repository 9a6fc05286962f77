// A conversation whose session was deleted in another page or window: the
// catalog no longer lists a session this page saw it list. Its tab says so,
// and a message typed there is refused in words instead of going to the
// agent, which would make the deleted session again under its old id, or a
// new one nobody asked for in its place.
import { invoke, isAvailable } from "../../native";
import { asArray, asRecord, asText } from "../answers";
import { bareSessionId, readPage } from "../sessionCatalog/list";
import { forgetListed, wasListed } from "../sessionCatalog/listed";
import { noteListsChanged } from "./elsewhere";
import { conversation, patch } from "./record";
import { sessionOfConversation } from "./state";

// Whether the catalog read every source of the engine whole. A scan that ran
// and found no session at all ("uncertain_empty", as after the deletion of a
// workspace's only Claude session) read it whole too.
const WHOLE = ["complete", "authoritative_empty", "uncertain_empty"];
function wholeFor(answer: unknown, engine: string): boolean {
  const page = asRecord(answer);
  const statuses = asArray(page.sourceStatuses).map(asRecord);
  const partial = asText(page.partialSource);
  if (partial && !statuses.some((s) => asText(s.reason) === partial && asText(s.completeness) === "uncertain_empty")) return false;
  return statuses.every((status) => asText(status.engine) !== engine || WHOLE.includes(asText(status.completeness) ?? ""));
}

// A search by id reads the engine's whole history: one that has not answered
// by then (a large agent home, a busy agent) cannot tell, and the message goes.
export const GONE_CHECK_BOUND_MS = 8000;
function withinBound<T>(asked: Promise<T>): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error("the catalog did not answer in time")), GONE_CHECK_BOUND_MS);
  });
  return Promise.race([asked, bound]).finally(() => clearTimeout(timer));
}

// An agent writing its session (a whole file written again, a line half
// appended) can leave it out of one read: a session is taken for gone only
// when a second read, this long after, lacks it too.
export const GONE_RECHECK_MS = 1500;

type Finding = "there" | "gone" | "unknown";

// One search of the catalog for the session, of its engine alone and in any
// state: an archived session is still there.
async function look(workspaceId: string, engine: string, id: string): Promise<Finding> {
  let answer: unknown;
  try {
    answer = await withinBound(
      invoke("list_workspace_sessions", { workspaceId, query: { keyword: id, engine, status: "all", folderId: null }, cursor: null, limit: 20 }),
    );
  } catch {
    return "unknown";
  }
  if (readPage(answer).entries.some((e) => e.engine === engine && bareSessionId(e) === id)) return "there";
  // A list one of whose sources could not be read whole (a slow agent, a
  // scan cut short) cannot tell that a session is gone.
  return wholeFor(answer, engine) ? "gone" : "unknown";
}

// Whether the conversation's session is still there; true when the page
// cannot tell (a session it never saw listed, a failed read). Found gone, the
// conversation is marked so.
export async function sessionStillThere(key: string): Promise<boolean> {
  const c = conversation(key);
  if (!c) return true;
  if (c.gone) return false;
  const session = sessionOfConversation(c);
  if (!session || !isAvailable("list_workspace_sessions")) return true;
  const id = bareSessionId(session);
  if (!wasListed(c.workspaceId, session.engine, id)) return true;
  if ((await look(c.workspaceId, session.engine, id)) !== "gone") return true;
  await new Promise((resolve) => setTimeout(resolve, GONE_RECHECK_MS));
  if ((await look(c.workspaceId, session.engine, id)) !== "gone") return true;
  forgetListed(c.workspaceId, session.engine, id);
  patch(key, () => ({ gone: true }));
  // Nor is it listed here any more.
  noteListsChanged(c.workspaceId);
  return false;
}

// The tab shown again (the page or window brought back): one at rest looks
// whether its session was deleted meanwhile.
export function lookWhetherGone(key: string): void {
  const c = conversation(key);
  if (c && !c.gone && c.view.status === "idle" && !c.sending && !c.loading) void sessionStillThere(key);
}
