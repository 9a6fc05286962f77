// A conversation's head: its agent and state, the thread's token use and
// rate limits, the context meter, Codex's runtime, the agent's standard
// error log, and the menu of the conversation's actions (rename, compact,
// review, OpenCode's session).
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { withoutAnsi } from "../../components/ansi";
import { Dialog } from "../../components/Dialog";
import { MenuButton, type MenuItem } from "../../components/Menu";
import { claudeContextMeterAvailable } from "../../stores/conversations/served";
import { engineTurnedOff, renameConversation, startReview, titleThreadId, type Conversation } from "../../stores/conversations";
import { useSettings } from "../../stores/settings";
import { shownLimits } from "../../stores/settings/look";
import { ContextMeterNotServed, ContextMeterView } from "./ContextMeter";
import { ReviewDialog, reviewAvailable } from "./ReviewDialog";

const RenameThreadPrompt = lazy(() => import("../RenameThreadPrompt"));

interface ConversationHeaderProps {
  conversationKey: string;
  c: Conversation;
  // The title the rename prompt starts from.
  shownTitle: string;
  compacting: boolean;
  // No turn runs, none is on its way and no compaction: a new one may start.
  idle: boolean;
  onCompact: () => void;
  // The menu's entries for OpenCode's session.
  openCodeItems: MenuItem[];
}

export function ConversationHeader({ conversationKey, c, shownTitle, compacting, idle, onCompact, openCodeItems }: ConversationHeaderProps) {
  const { t } = useTranslation("conversation");
  const [renaming, setRenaming] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  const [showStderr, setShowStderr] = useState(false);
  // A turned-off agent is not ready for a message: it says it is off.
  const off = useSettings((s) => engineTurnedOff(c.engine, s.settings));
  const status = compacting ? t("compacting") : c.view.status === "running" || c.sending ? t("running") : c.view.status === "stalled" ? t("stalled") : off ? t("statusOff") : t("idle");
  return (
    <>
      <header className="conversation-head">
        <span className={`engine-badge engine-${c.engine}`}>{engineName(c.engine)}</span>
        {c.shared && <span className="muted">{t("sharedSession")}</span>}
        <span className="conversation-status" role="status">
          {status}
        </span>
        <ThreadUsage c={c} />
        {c.engine === "claude" && (claudeContextMeterAvailable() ? c.contextMeter && <ContextMeterView meter={c.contextMeter} /> : <ContextMeterNotServed />)}
        {c.engine === "codex" && <RuntimeState runtime={c.view.runtime} />}
        {c.view.stderr.length > 0 && (
          <button type="button" className="small link-button" onClick={() => setShowStderr(true)}>
            {t("stderrLog", { count: c.view.stderr.length })}
          </button>
        )}
        {c.answeredBy.length > 0 && new Set(c.answeredBy).size > 1 && <span className="muted">{c.answeredBy.map(engineName).join(" → ")}</span>}
        <span className="spacer" />
        <MenuButton
          label={t("conversationActions")}
          className="icon-button"
          items={[
            { label: t("rename"), onSelect: () => setRenaming(true), disabled: !titleThreadId(c) || !!c.shared },
            ...(c.engine === "codex" ? [{ label: compacting ? t("compacting") : t("compact"), onSelect: onCompact, disabled: !c.threadId || !idle }] : []),
            ...(c.engine === "codex" && reviewAvailable() && !c.shared ? [{ label: t("review"), onSelect: () => setReviewing(true), disabled: !idle }] : []),
            ...openCodeItems,
          ]}
        >
          ⋯
        </MenuButton>
      </header>
      {reviewing && <ReviewDialog onStart={(target) => startReview(conversationKey, target)} onClose={() => setReviewing(false)} />}
      {showStderr && (
        <Dialog title={t("stderrTitle")} onClose={() => setShowStderr(false)} wide closeButton>
          <pre className="stderr-log" tabIndex={0}>
            {withoutAnsi(c.view.stderr.join("\n"))}
          </pre>
        </Dialog>
      )}
      {renaming && (
        <Suspense fallback={null}>
          <RenameThreadPrompt initial={shownTitle} onSave={(title) => renameConversation(conversationKey, title)} onClose={() => setRenaming(false)} />
        </Suspense>
      )}
    </>
  );
}

// The thread's tokens, its context window's use and the account's rate limits.
function ThreadUsage({ c }: { c: Conversation }) {
  const { t } = useTranslation("conversation");
  const limitsLeft = useSettings((s) => s.settings?.usageShowRemaining === true);
  const usage = c.view.tokenUsage;
  return (
    <>
      {usage && (
        <span className="muted usage">
          {t("tokens", { total: usage.totalTokens, input: usage.inputTokens, output: usage.outputTokens })}
          {usage.contextWindow && usage.contextUsedTokens !== null ? ` · ${t("context", { used: usage.contextUsedTokens, window: usage.contextWindow })}` : ""}
        </span>
      )}
      {c.view.rateLimits && <span className="muted usage">{t(limitsLeft ? "rateLimitsLeft" : "rateLimits", { value: shownLimits(c.view.rateLimits, limitsLeft) })}</span>}
    </>
  );
}

// Whether Codex's app-server runs, and why it ended when it did.
function RuntimeState({ runtime }: { runtime: Conversation["view"]["runtime"] }) {
  const { t } = useTranslation("conversation");
  if (!runtime) return null;
  return (
    <span className={`muted runtime-state runtime-${runtime.state}`}>
      {runtime.state === "connected" ? t("runtimeConnected") : t("runtimeStopped")}
      {runtime.state === "ended" && runtime.reason && (
        <>
          {" "}
          <code className="native-text" title={runtime.message || undefined}>
            {runtime.reason}
          </code>
        </>
      )}
    </span>
  );
}
