// The agent's requests: approvals and questions waiting for the user, and
// their end.
import { Draft, fileChangesOf, list, rec, str, threadIdOf, type Handlers, type Rec } from "./draft";
import type { PendingRequest, Question, RequestKind } from "./thread";

function questionsOf(params: Rec): Question[] {
  return list(params.questions).map((q, at) => {
    const question = rec(q);
    return {
      id: str(question.id) || `q${at}`,
      header: str(question.header),
      question: str(question.question ?? question.text),
      options: list(question.options).map((o) => {
        const option = rec(o);
        return typeof o === "string" ? { label: o, description: "" } : { label: str(option.label ?? option.name), description: str(option.description) };
      }),
    };
  });
}

function requestFrom(message: Rec): PendingRequest {
  const method = str(message.method);
  const params = rec(message.params);
  const input = rec(params.input);
  const kind: RequestKind = method.includes("requestUserInput")
    ? "question"
    : method.includes("fileChange")
      ? "fileChange"
      : method.includes("commandExecution")
        ? "command"
        : "other";
  return {
    requestId: message.id as string | number,
    method,
    kind,
    threadId: threadIdOf(message),
    turnId: str(params.turnId) || null,
    itemId: str(params.itemId) || null,
    command: str(params.command) || str(input.command),
    cwd: str(params.cwd),
    reason: str(params.reason) || str(params.message),
    changes: kind === "fileChange" ? fileChangesOf({ changes: params.changes, input: params.input ?? params }) : [],
    questions: kind === "question" ? questionsOf(params) : [],
    ...ruleOf(kind, params),
    error: null,
    answering: false,
  };
}

function ruleOf(kind: RequestKind, params: Rec): Pick<PendingRequest, "ruleCommand" | "ruleDecision"> {
  const words = Array.isArray(params.proposedExecpolicyAmendment) ? params.proposedExecpolicyAmendment.filter((w): w is string => typeof w === "string" && w.trim() !== "") : [];
  if (kind !== "command" || words.length === 0) return { ruleCommand: null, ruleDecision: null };
  const offered = Array.isArray(params.availableDecisions) ? params.availableDecisions : [];
  const decision = offered.find((d) => d && typeof d === "object" && "acceptWithExecpolicyAmendment" in d);
  return { ruleCommand: words, ruleDecision: decision ? (decision as Record<string, unknown>) : null };
}

// What the native side says of a Claude change it applies itself once approved.
const APPLIED_HERE = /^Approve to let the GUI apply this file change locally\./;

// A server request (an approval or a question) takes its place among the waiting ones.
export function takeRequest(draft: Draft, m: Rec, method: string): boolean {
  if (m.id === undefined || m.id === null || !/requestApproval|requestUserInput|approval\/request/.test(method)) return false;
  const view = draft.view;
  let request = requestFrom(m);
  // Codex asks about a change by its item's id alone: the card shows the
  // files and diff its item holds.
  const item = request.itemId ? draft.get(request.itemId) : undefined;
  if (request.kind === "fileChange" && request.changes.length === 0 && item?.kind === "fileChange") request = { ...request, changes: item.changes };
  // Claude's changes (a file tool's, or a single-path command such as rm)
  // are applied here once approved; the page says so in its own words.
  if (draft.engine === "claude" && (request.kind === "fileChange" || APPLIED_HERE.test(request.reason))) request = { ...request, reason: "", appliedHere: true };
  // A change served again to a page opened while it waits: its transcript
  // reads Claude's refusal as a decline, but nobody has answered yet.
  const servedAgain = draft.engine === "claude" && item?.kind === "fileChange" && item.status === "declined";
  if (servedAgain) draft.put({ ...item, status: "running", output: "" });
  // So does a command this program runs itself once approved (a single-path
  // rm, touch or mkdir): its transcript reads Claude's refusal as a failure
  // and says the question cannot be answered here, but it is being asked.
  const commandServedAgain = draft.engine === "claude" && request.appliedHere && item?.kind === "command" && item.status === "failed";
  if (commandServedAgain) {
    draft.put({ ...item, status: "running", output: "" });
    const refusals = draft.items.filter((i) => i.kind === "blocked" && i.itemId === item.id).map((i) => i.id);
    if (refusals.length > 0) draft.drop(refusals);
  }
  // The turn waits for that answer, as it did before the page was opened.
  if ((servedAgain || commandServedAgain) && view.status === "idle") view.status = "running";
  view.requests = [...view.requests.filter((r) => String(r.requestId) !== String(request.requestId)), request];
  return true;
}

export const REQUEST_EVENTS: Handlers = {
  "serverRequest/resolved": (draft, _m, params) => {
    const view = draft.view;
    const id = String(params.requestId ?? "");
    view.requests = view.requests.filter((r) => String(r.requestId) !== id);
  },
};
