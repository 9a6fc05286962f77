// The thread's surroundings: token use and rate limits, compaction, the
// model served, and the Codex runtime's start, standard error and end.
import { endStreaming, endTurn, list, num, rec, str, type Handlers, type Rec } from "./draft";
import type { TokenUsage } from "./thread";

const STDERR_LINES = 200;

function usageOf(params: Rec): TokenUsage | null {
  const usage = rec(params.tokenUsage);
  const total = rec(usage.total);
  const input = num(total.inputTokens);
  const output = num(total.outputTokens);
  if (input === null && output === null) return null;
  return {
    inputTokens: input ?? 0,
    outputTokens: output ?? 0,
    cachedInputTokens: num(total.cachedInputTokens) ?? 0,
    totalTokens: num(total.totalTokens) ?? (input ?? 0) + (output ?? 0),
    contextWindow: num(usage.modelContextWindow),
    contextUsedTokens: num(usage.contextUsedTokens),
  };
}

function rateLimitsOf(params: Rec): string | null {
  const limits = rec(params.rateLimits);
  const parts: string[] = [];
  for (const key of ["primary", "secondary"]) {
    const window = rec(limits[key]);
    const used = num(window.usedPercent ?? window.used_percent);
    if (used !== null) parts.push(`${Math.round(used)}%`);
  }
  return parts.length > 0 ? parts.join(" · ") : null;
}

export const RUNTIME_EVENTS: Handlers = {
  "thread/tokenUsage/updated": (draft, _m, params) => {
    const view = draft.view;
    view.tokenUsage = usageOf(params) ?? view.tokenUsage;
  },
  "account/rateLimits/updated": (draft, _m, params) => {
    const view = draft.view;
    view.rateLimits = rateLimitsOf(params) ?? view.rateLimits;
  },
  "thread/compacting": (draft, _m, params) => {
    const view = draft.view;
    if (view.compacting) return;
    view.compacting = true;
    const at = num(params.thresholdPercent ?? params.threshold_percent ?? params.usagePercent);
    if (at !== null) draft.notice("info", "", "compactingAt", { percent: Math.round(at) });
    else draft.notice("info", "", "compactingNow");
  },
  "thread/compacted": (draft) => {
    const view = draft.view;
    // Said once, whichever of the program's and Codex's own ends comes first.
    if (!view.compacting) return;
    view.compacting = false;
    draft.notice("info", "", "compacted");
  },
  "thread/compactionFailed": (draft, _m, params) => {
    const view = draft.view;
    view.compacting = false;
    const reason = str(params.reason) || str(params.error) || str(params.message);
    // A Claude "/compact" turn stopped at its time-out says so in a sentence of its own.
    const timedOut = /^Claude \/compact timed out after (\d+) seconds$/.exec(reason);
    if (timedOut) draft.notice("error", "", "compactionTimedOut", { seconds: Number(timedOut[1]) });
    else draft.notice("error", reason, "compactionFailed");
  },
  "thread/model/switched": (draft, _m, params) => {
    const served = str(params.servedModel ?? params.served_model);
    if (!served) return;
    draft.notice("info", "", "modelSwitched", { requested: str(params.requestedModel ?? params.requested_model) || "—", served });
  },
  "codex/connected": (draft) => {
    const view = draft.view;
    // A runtime back after one ended says so; the first start is only shown in the head.
    if (view.runtime?.state === "ended") draft.notice("info", "", "codexReconnected");
    view.runtime = { state: "connected" };
  },
  "codex/stderr": (draft, _m, params) => {
    const view = draft.view;
    const line = str(params.message);
    if (line) view.stderr = [...view.stderr, line].slice(-STDERR_LINES);
  },
  "runtime/ended": (draft, _m, params) => {
    const view = draft.view;
    const reason = str(params.reasonCode ?? params.reason_code);
    const message = str(params.message);
    view.runtime = { state: "ended", reason, message };
    view.compacting = false;
    const affected = [...list(params.affectedThreadIds ?? params.affected_thread_ids), ...list(params.affectedTurnIds ?? params.affected_turn_ids)].map(str);
    const mine = view.threadIds.some((id) => affected.includes(id)) || (!!view.turnId && affected.includes(view.turnId));
    if (view.status === "idle" || !mine) return;
    // The turn cannot end by itself any more: its runtime is gone.
    endStreaming(draft);
    draft.notice("error", message || reason, "runtimeEnded");
    endTurn(view, true);
  },
};
