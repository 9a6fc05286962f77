// Sending, stopping and answering: a message sent now or queued behind the
// running turn, steering, a Codex review run as a turn, and the answers to
// the agent's requests.
import { errorText, invoke, isAvailable } from "../../native";
import { readEngineSendAnswer } from "../../native/readers/EngineSendAnswer.generated";
import { i18n } from "../../i18n";
import { openCodeAgentOf } from "../agents/opencode";
import { collaborationOf, sentModel } from "./choices";
import { asObject, conversation, localId, patch, type QueuedMessage } from "./record";
import { STOPPED } from "./draft";
import { withoutRequest, withRequestError, withUserMessage, type PendingRequest } from "./reducer";
import { sendShared } from "./shared";
import { PageError } from "../../i18n/pageError";
import { codexRefusal } from "../codexAnswers";
import { putBackInBox, textsOf } from "./queueKept";
import { sessionStillThere } from "./gone";

export interface SendInput {
  text: string;
  images?: string[];
}

// Sends now, or after the running turn when one runs.
export async function sendMessage(key: string, input: SendInput): Promise<void> {
  const c = conversation(key);
  if (!c || !input.text.trim()) return;
  const message = { text: input.text, images: input.images ?? [] };
  if (c.view.status !== "idle" || c.sending) {
    patch(key, (now) => ({ queue: [...now.queue, message] }));
    return;
  }
  await sendNow(key, message);
}

// Steering: the message goes before the others waiting and the running
// turn is stopped, so it goes out as soon as that turn has ended.
export async function steerMessage(key: string, input: SendInput): Promise<void> {
  const c = conversation(key);
  if (!c || !input.text.trim()) return;
  if (c.view.status === "idle" && !c.sending) return sendMessage(key, input);
  patch(key, (now) => ({ queue: [{ text: input.text, images: input.images ?? [] }, ...now.queue] }));
  await stopTurn(key);
}

export function unqueue(key: string, at: number): void {
  patch(key, (c) => ({ queue: c.queue.filter((_, i) => i !== at) }));
}

export async function sendNow(key: string, message: QueuedMessage): Promise<void> {
  if (!conversation(key)) return;
  // A session deleted elsewhere is not made again by the next message: the
  // message goes back to the box, and the conversation says why.
  patch(key, () => ({ sending: true, error: null }));
  const there = await sessionStillThere(key);
  patch(key, () => ({ sending: false }));
  if (!there) return returnQueueToBox(key, [message]);
  const start = conversation(key);
  if (!start) return;
  const choice = start.choice;
  const userId = localId("user");
  patch(key, (c) => ({ sending: true, error: null, backInBox: 0, view: { ...withUserMessage(c.view, userId, message.text, message.images), status: "running" } }));
  try {
    if (start.shared) {
      await sendShared(key, start, message);
    } else if (start.engine === "codex") {
      let threadId = start.threadId;
      if (!threadId) {
        const answer = (await invoke("start_thread", { workspaceId: start.workspaceId })) as Record<string, unknown>;
        const thread = ((answer?.result as Record<string, unknown>)?.thread ?? answer?.thread) as { id?: string } | undefined;
        threadId = thread?.id ?? null;
        if (!threadId) throw new PageError(() => i18n.t("errors.noThreadStarted"));
        const id = threadId;
        // A new Codex thread is named after its first message once that turn
        // ends, so the title's helper turn does not run beside it.
        patch(key, (c) => ({ threadId: id, view: { ...c.view, threadIds: [...c.view.threadIds, id] }, titleWanted: { threadId: id, text: message.text } }));
      }
      const answer = (await invoke("send_user_message", {
        workspaceId: start.workspaceId,
        threadId,
        text: message.text,
        model: sentModel(start),
        effort: choice.effort,
        accessMode: choice.accessMode,
        images: message.images.length > 0 ? message.images : null,
        collaborationMode: collaborationOf(choice),
      })) as Record<string, unknown>;
      // Codex's refusal comes as its answer (a thread it no longer has, one
      // it keeps archived): no turn runs, and the person is told why.
      const refused = codexRefusal(answer);
      if (refused) throw new PageError(() => i18n.t("errors.turnNotStarted", { reason: refused }));
      const turnId = (((answer?.result as Record<string, unknown>)?.turn ?? answer?.turn) as { id?: string } | undefined)?.id;
      patch(key, (c) => ({ sending: false, view: turnId && c.view.status !== "idle" ? { ...c.view, turnId } : c.view }));
    } else {
      const threadId = start.threadId ?? localId(`${start.engine}-pending`);
      if (!start.threadId) patch(key, (c) => ({ threadId, view: { ...c.view, threadIds: [...c.view.threadIds, threadId] } }));
      const sessionId = start.view.sessionId;
      // Read, not trusted: a remote daemon's answer is passed on as it came.
      const answer = readEngineSendAnswer(
        await invoke("engine_send_message", {
          workspaceId: start.workspaceId,
          text: message.text,
          engine: start.engine,
          threadId,
          model: sentModel(start),
          effort: choice.effort,
          accessMode: choice.accessMode,
          images: message.images.length > 0 ? message.images : null,
          continueSession: !!sessionId,
          sessionId,
          agent: start.engine === "opencode" ? openCodeAgentOf(key) : null,
        }),
      );
      const turnId = answer.turn?.id || undefined;
      // Claude's turn runs under the session id it was answered; Gemini and
      // OpenCode name theirs as their turn starts, and the id answered for a
      // new one is none they know: kept, a turn that failed before they made
      // a session would leave the conversation asking to resume it.
      const session = start.engine === "claude" ? (answer.sessionId ?? null) : null;
      patch(key, (c) => ({
        sending: false,
        view: { ...c.view, turnId: c.view.status !== "idle" ? (turnId ?? c.view.turnId) : c.view.turnId, sessionId: c.view.sessionId ?? session },
      }));
    }
  } catch (error) {
    // A send the person stopped is no failure: the thread says it stopped.
    const text = errorText(error);
    const stopped = STOPPED.test(text);
    patch(key, (c) => ({ sending: false, error: stopped ? null : text, view: { ...c.view, status: "idle" } }));
    // What did not start goes back to the box with what waited behind it
    // (kept there over a reload, where the thread would no longer show it);
    // a start the person stopped, only what waited.
    returnQueueToBox(key, stopped ? [] : [message]);
  }
}

// The messages waiting behind a turn that did not start would meet the same
// end if sent now, and no turn's end will send them: they go back to the
// message box with their images, after the one that did not start, and the
// conversation says so.
function returnQueueToBox(key: string, unstarted: QueuedMessage[]): void {
  const c = conversation(key);
  if (!c) return;
  const back = [...unstarted, ...c.queue];
  if (back.length === 0) return;
  putBackInBox(c.workspaceId, key, textsOf(back));
  patch(key, (now) => ({
    queue: [],
    backInBox: back.length,
    imagesBack: [...(now.imagesBack ?? []), ...back.flatMap((q) => q.images)],
  }));
}

// The images of messages put back in the box, taken once by its composer.
export function takeImagesBack(key: string): string[] {
  const images = conversation(key)?.imagesBack ?? [];
  if (images.length > 0) patch(key, () => ({ imagesBack: [] }));
  return images;
}

// ---- reviews ----

export type ReviewTarget =
  | { type: "uncommittedChanges" }
  | { type: "baseBranch"; branch: string }
  | { type: "commit"; sha: string; title?: string | null }
  | { type: "custom"; instructions: string };

// A Codex review of the workspace's changes, run as a turn of the
// conversation's thread (one is started when it has none); its findings
// arrive as the thread's review items.
export async function startReview(key: string, target: ReviewTarget): Promise<void> {
  const c = conversation(key);
  if (!c) throw new PageError(() => i18n.t("errors.conversationClosed"));
  if (c.engine !== "codex") throw new PageError(() => i18n.t("errors.reviewCodexOnly"));
  if (c.view.status !== "idle" || c.sending) throw new PageError(() => i18n.t("errors.reviewWait"));
  patch(key, (now) => ({ sending: true, error: null, backInBox: 0, view: { ...now.view, status: "running" } }));
  try {
    let threadId = c.threadId;
    if (!threadId) {
      const answer = asObject(await invoke("start_thread", { workspaceId: c.workspaceId }));
      const id = asObject(asObject(answer.result ?? answer).thread).id;
      if (typeof id !== "string" || !id) throw new PageError(() => i18n.t("errors.noThreadStarted"));
      threadId = id;
      patch(key, (now) => ({ threadId: id, view: { ...now.view, threadIds: [...now.view.threadIds, id] } }));
    }
    const answer = asObject(await invoke("start_review", { workspaceId: c.workspaceId, threadId, target, delivery: "inline" }));
    const error = asObject(answer.error).message ?? answer.error;
    if (typeof error === "string" && error) throw new Error(error);
    const turnId = asObject(asObject(answer.result ?? answer).turn).id;
    patch(key, (now) => ({ sending: false, view: typeof turnId === "string" && now.view.status !== "idle" ? { ...now.view, turnId } : now.view }));
  } catch (error) {
    patch(key, (now) => ({ sending: false, view: { ...now.view, status: "idle" } }));
    returnQueueToBox(key, []);
    throw error;
  }
}

export async function stopTurn(key: string): Promise<void> {
  const c = conversation(key);
  if (!c) return;
  // What waits in the queue stays there: it goes out once the stopped turn
  // has ended, as the person who queued it asked.
  try {
    if (c.engine === "codex") {
      if (c.threadId && c.view.turnId) await invoke("turn_interrupt", { workspaceId: c.workspaceId, threadId: c.threadId, turnId: c.view.turnId });
    } else if (c.view.turnId) {
      await invoke("engine_interrupt_turn", { workspaceId: c.workspaceId, turnId: c.view.turnId, engine: c.engine });
    } else {
      await invoke("engine_interrupt", { workspaceId: c.workspaceId });
    }
  } catch (error) {
    patch(key, () => ({ error: errorText(error) }));
  }
}

export type Decision = "accept" | "decline" | Record<string, unknown>;

// "Always allow": the command's rule is kept in Codex's rules (in its home,
// which every project using that home shares), so later runs of it do not
// ask. When Codex offered the decision that keeps the rule, Codex writes it
// and applies it at once; otherwise the rule is written here and the command
// accepted once. Never both: the rule would be there twice.
export async function alwaysAllow(key: string, request: PendingRequest): Promise<void> {
  const c = conversation(key);
  if (!c || !request.ruleCommand) return;
  if (request.ruleDecision) return answerRequest(key, request, { decision: request.ruleDecision });
  patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, null, true) }));
  try {
    await invoke("remember_approval_rule", { workspaceId: c.workspaceId, command: request.ruleCommand });
  } catch (error) {
    patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, errorText(error), false) }));
    return;
  }
  await answerRequest(key, request, { decision: "accept" });
}

export const alwaysAllowAvailable = () => isAvailable("remember_approval_rule");

export async function answerRequest(key: string, request: PendingRequest, result: { decision: Decision } | { answers: Record<string, { answers: string[] }> }): Promise<void> {
  const c = conversation(key);
  if (!c) return;
  patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, null, true) }));
  try {
    await invoke("respond_to_server_request", {
      workspaceId: c.workspaceId,
      requestId: request.requestId,
      result,
      threadId: request.threadId ?? c.threadId,
      turnId: request.turnId ?? c.view.turnId,
    });
    patch(key, (now) => ({ view: withoutRequest(now.view, request.requestId) }));
  } catch (error) {
    // The agent refused the answer: the request stays, with its reason.
    patch(key, (now) => ({ view: withRequestError(now.view, request.requestId, errorText(error), false) }));
  }
}
