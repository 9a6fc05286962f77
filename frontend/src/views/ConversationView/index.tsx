// One conversation tab: the thread's messages as they stream, what the agent
// waits for, the thread's token use, and the composer.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { engineName, registerStrings } from "../../i18n";
import {
  compactConversation,
  engineTurnedOff,
  saysEngineOff,
  ensureConversation,
  lookWhetherGone,
  reloadHistory,
  markRead,
  setChoice,
  rewindSupported,
  setNotificationText,
  setSeenCheck,
  setTurnEndSound,
  useConversations,
  type Engine,
} from "../../stores/conversations";
import { ENGINES } from "../../stores/conversations/reducer";
import { useSettings } from "../../stores/settings";
import { openNewConversation, useUi, type TabViewProps } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { Composer } from "./Composer";
import { ConversationHeader } from "./ConversationHeader";
import { MessageList } from "./MessageList";
import { useOpenCodeSessionMenu } from "./OpenCodeSessionMenu";
import { Requests } from "./Requests";
import { RewindDialog } from "./RewindDialog";
import { playSound, playSoundFile } from "../../components/sounds";
import { strings } from "./strings";
import "./conversation.css";
import i18n from "i18next";

registerStrings("conversation", strings);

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
  title: c.view.title ?? engineName(c.engine),
  body: i18n.t(c.view.lastTurnFailed ? "turnFailed" : "turnEnded", { ns: "conversation" }),
}));

function asEngine(value: unknown, fallback: Engine): Engine {
  return typeof value === "string" && (ENGINES as readonly string[]).includes(value) ? (value as Engine) : fallback;
}

export default function ConversationView({ workspaceId, tab }: TabViewProps) {
  const { t } = useTranslation("conversation");
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const defaultEngine = useSettings((s) => s.settings?.defaultEngine);
  const showAnchors = useSettings((s) => s.settings?.showMessageAnchors !== false);
  const key = tab.id;
  const params = tab.params ?? {};
  const sessionId = typeof params.sessionId === "string" ? params.sessionId : null;
  const sharedThreadId = typeof params.sharedThreadId === "string" ? params.sharedThreadId : null;
  const c = useConversations((s) => s.byKey[key]);
  const off = useSettings((s) => !!c && engineTurnedOff(c.engine, s.settings));
  // Turned on again: the past it could not load while off.
  const wasOff = useRef(off);
  useEffect(() => {
    if (wasOff.current && !off) reloadHistory(key);
    wasOff.current = off;
  }, [off, key]);
  const active = useUi((s) => s.activeWorkspaceId === workspaceId && s.tabs[workspaceId]?.active === key);

  useEffect(() => {
    if (!ws) return;
    ensureConversation(key, { workspaceId, workspacePath: ws.path, engine: asEngine(params.engine, asEngine(defaultEngine, "claude")), sessionId, sharedThreadId, choice: params.choice });
  }, [key, ws, workspaceId, sessionId, sharedThreadId, params.engine, params.choice, defaultEngine]);

  useEffect(() => {
    if (!active) return;
    markRead(key);
    // Brought back from another page or window: its session may have been
    // deleted there meanwhile.
    const onSeen = () => {
      if (document.hidden) return;
      markRead(key);
      lookWhetherGone(key);
    };
    document.addEventListener("visibilitychange", onSeen);
    window.addEventListener("focus", onSeen);
    return () => {
      document.removeEventListener("visibilitychange", onSeen);
      window.removeEventListener("focus", onSeen);
    };
  }, [active, key, c?.unread]);

  const [rewinding, setRewinding] = useState<string | null>(null);
  // A compaction is a turn of its own, asked for before Codex starts it.
  const compaction = useAction();
  const compactingNow = compaction.busy || !!c?.view.compacting;
  const idle = !!c && c.view.status === "idle" && !c.sending && !compactingNow;
  const onAccessMode = useCallback((accessMode: string) => setChoice(key, { accessMode }), [key]);
  const onRewind = useCallback((itemId: string) => setRewinding(itemId), []);
  const openCode = useOpenCodeSessionMenu(workspaceId, c?.engine ?? "", c?.threadId ?? null, c?.view.sessionId ?? null);

  const listWorkspace = useMemo(() => (ws ? { workspaceId, workspacePath: ws.path } : null), [workspaceId, ws?.path]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!ws || !c) return <div className="loading" role="status">{t("loading")}</div>;
  const shownTitle = c.view.title ?? tab.title ?? "";
  return (
    <div className="conversation-view">
      <ConversationHeader
        conversationKey={key}
        c={c}
        shownTitle={shownTitle}
        compacting={compactingNow}
        idle={idle}
        onCompact={() => void compaction.run(() => compactConversation(key))}
        openCodeItems={openCode.items}
      />
      {c.loading && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
      <MessageList workspace={listWorkspace} items={c.view.items} label={t("conversation")} anchors={showAnchors} onRewind={idle && !c.shared && rewindSupported(c.engine) ? onRewind : null} onAccessMode={onAccessMode} />
      {off ? (
        <p className="warning-text conversation-empty" role="status">
          {t("engineOff", { engine: engineName(c.engine) })}
        </p>
      ) : (
        c.view.items.length === 0 && !c.loading && <p className="muted conversation-empty">{t("empty")}</p>
      )}
      {c.gone && (
        <div className="warning-text conversation-gone" role="status">
          <p>{t("deletedElsewhere")}</p>
          <button type="button" onClick={() => openNewConversation(workspaceId)}>
            {t("newConversation")}
          </button>
        </div>
      )}
      <Requests conversationKey={key} requests={c.view.requests} />
      <ErrorText error={(off && saysEngineOff(c.error, c.engine) ? null : c.error) ?? compaction.error} />
      {openCode.element}
      <Composer conversationKey={key} workspaceId={workspaceId} active={active} />
      {rewinding && (
        <RewindDialog key={rewinding} conversationKey={key} workspaceId={workspaceId} c={c} itemId={rewinding} shownTitle={shownTitle} idle={idle} onClose={() => setRewinding(null)} />
      )}
    </div>
  );
}
