// One conversation tab: the thread's messages as they stream, what the agent
// waits for, the thread's token use, and the composer.
import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { MenuButton } from "../../components/Menu";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { claudeContextMeterAvailable, exportRewindFilesAvailable } from "../../stores/conversations/served";
import { insertIntoComposer } from "../../stores/conversations/composerBridge";
import {
  compactConversation,
  ensureConversation,
  markRead,
  renameConversation,
  setChoice,
  rewindConversation,
  rewindPoint,
  rewindSupported,
  setNotificationText,
  setSeenCheck,
  setTurnEndSound,
  startReview,
  titleThreadId,
  useConversations,
  type Engine,
} from "../../stores/conversations";
import { ENGINES } from "../../stores/conversations/reducer";
import { useSessionTitles } from "../../stores/sessionTitles";
import { useSettings } from "../../stores/settings";
import { shownLimits } from "../../stores/settings/look";
import { renameTab, useUi, type TabViewProps } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { useOpenCodeSessionMenu } from "./OpenCodeSessionMenu";
import { Requests } from "./Requests";
import { ReviewDialog, reviewAvailable } from "./ReviewDialog";
import { ContextMeterNotServed, ContextMeterView } from "./ContextMeter";
import { playSound, playSoundFile } from "../../components/sounds";
import { ENGINE_LABELS, strings } from "./strings";
import "./conversation.css";
import i18n from "i18next";

registerStrings("conversation", strings);

const RenameThreadPrompt = lazy(() => import("../RenameThreadPrompt"));

function isShown(key: string): boolean {
  const ui = useUi.getState();
  const ws = ui.activeWorkspaceId;
  const shown = !!ws && ui.tabs[ws]?.active === key;
  return shown && typeof document !== "undefined" && !document.hidden && document.hasFocus();
}
setSeenCheck(isShown);
setTurnEndSound(() => {
  const settings = useSettings.getState().settings as Record<string, unknown> | null;
  if (settings?.notificationSoundsEnabled === false) return;
  const id = typeof settings?.notificationSoundId === "string" ? settings.notificationSoundId : "default";
  const custom = typeof settings?.notificationSoundCustomPath === "string" ? settings.notificationSoundCustomPath.trim() : "";
  // A chosen file that cannot be played falls back to the default tone.
  if (id === "custom" && custom) void playSoundFile(custom).then((played) => played || playSound("default"));
  else playSound(id);
});
setNotificationText((c) => ({
  title: c.view.title ?? ENGINE_LABELS[c.engine] ?? "",
  body: i18n.t(c.view.lastTurnFailed ? "turnFailed" : "turnEnded", { ns: "conversation" }),
}));

function asEngine(value: unknown, fallback: Engine): Engine {
  return typeof value === "string" && (ENGINES as readonly string[]).includes(value) ? (value as Engine) : fallback;
}

export default function ConversationView({ workspaceId, tab }: TabViewProps) {
  const { t } = useTranslation("conversation");
  const { t: tApp } = useTranslation();
  const limitsLeft = useSettings((s) => s.settings?.usageShowRemaining === true);
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const defaultEngine = useSettings((s) => s.settings?.defaultEngine);
  const showAnchors = useSettings((s) => s.settings?.showMessageAnchors !== false);
  const key = tab.id;
  const params = tab.params ?? {};
  const sessionId = typeof params.sessionId === "string" ? params.sessionId : null;
  const sharedThreadId = typeof params.sharedThreadId === "string" ? params.sharedThreadId : null;
  const c = useConversations((s) => s.byKey[key]);
  const active = useUi((s) => s.activeWorkspaceId === workspaceId && s.tabs[workspaceId]?.active === key);

  useEffect(() => {
    if (!ws) return;
    ensureConversation(key, { workspaceId, workspacePath: ws.path, engine: asEngine(params.engine, asEngine(defaultEngine, "claude")), sessionId, sharedThreadId });
  }, [key, ws, workspaceId, sessionId, sharedThreadId, params.engine, defaultEngine]);

  useEffect(() => {
    if (!active) return;
    markRead(key);
    const onSeen = () => {
      if (!document.hidden) markRead(key);
    };
    document.addEventListener("visibilitychange", onSeen);
    window.addEventListener("focus", onSeen);
    return () => {
      document.removeEventListener("visibilitychange", onSeen);
      window.removeEventListener("focus", onSeen);
    };
  }, [active, key, c?.unread]);

  // The tab is named after its thread's title, else the title the session is
  // listed by (the catalog leaves out a first message that failed), else its
  // first message. Only a tab of the tab list is renamed: the same view shown
  // in a pane (a kanban card's) is no tab and must not become one.
  const firstText = c?.view.items.find((i) => i.kind === "user")?.text;
  const listedTitle = useSessionTitles((s) => (c ? s.byWorkspace[workspaceId]?.[titleThreadId(c) ?? ""] : undefined));
  const threadTitle = c?.view.title ?? listedTitle ?? null;
  useEffect(() => {
    if (threadTitle && threadTitle !== tab.title) renameTab(workspaceId, tab.id, threadTitle);
    else if (!threadTitle && firstText && !tab.title) renameTab(workspaceId, tab.id, firstText.slice(0, 40));
  }, [threadTitle, firstText]); // eslint-disable-line react-hooks/exhaustive-deps

  const [renaming, setRenaming] = useState(false);
  const [rewinding, setRewinding] = useState<string | null>(null);
  const [exportFiles, setExportFiles] = useState(true);
  const [actionError, setActionError] = useState<string | null>(null);
  const [compacting, setCompacting] = useState(false);
  const [reviewing, setReviewing] = useState(false);
  const [showStderr, setShowStderr] = useState(false);
  // A compaction is a turn of its own, asked for before Codex starts it.
  const compactingNow = compacting || !!c?.view.compacting;
  const idle = !!c && c.view.status === "idle" && !c.sending && !compactingNow;
  const onAccessMode = useCallback((accessMode: string) => setChoice(key, { accessMode }), [key]);
  const onRewind = useCallback((itemId: string) => {
    setExportFiles(true);
    setRewinding(itemId);
  }, []);
  const openCode = useOpenCodeSessionMenu(workspaceId, c?.engine ?? "", c?.threadId ?? null, c?.view.sessionId ?? null);

  const listWorkspace = useMemo(() => (ws ? { workspaceId, workspacePath: ws.path } : null), [workspaceId, ws?.path]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!ws || !c) return <div className="loading" role="status">{t("loading")}</div>;
  const compact = async () => {
    setActionError(null);
    setCompacting(true);
    try {
      await compactConversation(key);
    } catch (e) {
      setActionError(errorText(e));
    } finally {
      setCompacting(false);
    }
  };
  const rewindAt = rewinding ? rewindPoint(c.view.items, rewinding) : null;
  const shownTitle = c.view.title ?? tab.title ?? "";
  const usage = c.view.tokenUsage;
  const status = compactingNow ? t("compacting") : c.view.status === "running" || c.sending ? t("running") : c.view.status === "stalled" ? t("stalled") : t("idle");
  return (
    <div className="conversation-view">
      <header className="conversation-head">
        <span className={`engine-badge engine-${c.engine}`}>{ENGINE_LABELS[c.engine]}</span>
        {c.shared && <span className="muted">{t("sharedSession")}</span>}
        <span className="conversation-status" role="status">
          {status}
        </span>
        {usage && (
          <span className="muted usage">
            {t("tokens", { total: usage.totalTokens, input: usage.inputTokens, output: usage.outputTokens })}
            {usage.contextWindow && usage.contextUsedTokens !== null ? ` · ${t("context", { used: usage.contextUsedTokens, window: usage.contextWindow })}` : ""}
          </span>
        )}
        {c.view.rateLimits && <span className="muted usage">{t(limitsLeft ? "rateLimitsLeft" : "rateLimits", { value: shownLimits(c.view.rateLimits, limitsLeft) })}</span>}
        {c.engine === "claude" && (claudeContextMeterAvailable() ? c.contextMeter && <ContextMeterView meter={c.contextMeter} /> : <ContextMeterNotServed />)}
        {c.engine === "codex" && c.view.runtime && (
          <span className={`muted runtime-state runtime-${c.view.runtime.state}`}>
            {c.view.runtime.state === "connected" ? t("runtimeConnected") : t("runtimeStopped")}
            {c.view.runtime.state === "ended" && c.view.runtime.reason && (
              <>
                {" "}
                <code className="native-text" title={c.view.runtime.message || undefined}>
                  {c.view.runtime.reason}
                </code>
              </>
            )}
          </span>
        )}
        {c.view.stderr.length > 0 && (
          <button type="button" className="small link-button" onClick={() => setShowStderr(true)}>
            {t("stderrLog", { count: c.view.stderr.length })}
          </button>
        )}
        {c.answeredBy.length > 0 && new Set(c.answeredBy).size > 1 && (
          <span className="muted">{c.answeredBy.map((e) => ENGINE_LABELS[e]).join(" → ")}</span>
        )}
        <span className="spacer" />
        <MenuButton
          label={t("conversationActions")}
          className="icon-button"
          items={[
            { label: t("rename"), onSelect: () => setRenaming(true), disabled: !titleThreadId(c) || !!c.shared },
            ...(c.engine === "codex" ? [{ label: compactingNow ? t("compacting") : t("compact"), onSelect: () => void compact(), disabled: !c.threadId || !idle }] : []),
            ...(c.engine === "codex" && reviewAvailable() && !c.shared ? [{ label: t("review"), onSelect: () => setReviewing(true), disabled: !idle }] : []),
            ...openCode.items,
          ]}
        >
          ⋯
        </MenuButton>
      </header>
      {c.loading && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
      <MessageList workspace={listWorkspace} items={c.view.items} label={t("conversation")} anchors={showAnchors} onRewind={idle && !c.shared && rewindSupported(c.engine) ? onRewind : null} onAccessMode={onAccessMode} />
      {c.view.items.length === 0 && !c.loading && <p className="muted conversation-empty">{t("empty")}</p>}
      <Requests conversationKey={key} requests={c.view.requests} />
      <ErrorText error={c.error ?? actionError} />
      {openCode.element}
      <Composer conversationKey={key} workspaceId={workspaceId} active={active} />
      {reviewing && <ReviewDialog onStart={(target) => startReview(key, target)} onClose={() => setReviewing(false)} />}
      {showStderr && (
        <Dialog title={t("stderrTitle")} onClose={() => setShowStderr(false)} wide closeButton>
          <pre className="stderr-log" tabIndex={0}>
            {c.view.stderr.join("\n")}
          </pre>
        </Dialog>
      )}
      {renaming && (
        <Suspense fallback={null}>
          <RenameThreadPrompt initial={shownTitle} onSave={(title) => renameConversation(key, title)} onClose={() => setRenaming(false)} />
        </Suspense>
      )}
      {rewinding && rewindAt && (
        <ConfirmDialog
          title={t("rewindTitle")}
          body={t("rewindBody", { text: rewindAt.text.slice(0, 80) })}
          confirmLabel={t("rewind")}
          danger
          waitReason={idle ? null : t("rewindWaits")}
          onConfirm={async () => {
            const text = await rewindConversation(key, rewinding, { exportFiles, label: shownTitle || ENGINE_LABELS[c.engine] || c.engine });
            // The message comes back to the composer, to be sent again or changed.
            insertIntoComposer(workspaceId, text);
          }}
          onClose={() => setRewinding(null)}
        >
          {rewindAt.changedFiles.length > 0 &&
            (exportRewindFilesAvailable() ? (
              <label className="rewind-export">
                <input type="checkbox" checked={exportFiles} onChange={(e) => setExportFiles(e.target.checked)} /> {t("rewindExport", { count: rewindAt.changedFiles.length })}
              </label>
            ) : (
              <label className="rewind-export" title={tApp("app.notServedHere")}>
                <input type="checkbox" checked={false} disabled aria-description={tApp("app.notServedHere")} /> {t("rewindExport", { count: rewindAt.changedFiles.length })}
              </label>
            ))}
        </ConfirmDialog>
      )}
    </div>
  );
}
