// One conversation tab: the thread's messages as they stream, what the agent
// waits for, the thread's token use, and the composer.
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { ensureConversation, markRead, setNotificationText, setSeenCheck, setTurnEndSound, useConversations, type Engine } from "../../stores/conversations";
import { ENGINES } from "../../stores/conversationsReducer";
import { useSettings } from "../../stores/settings";
import { openTab, useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import type { TabViewProps } from "../App/tabViews";
import { Composer } from "./Composer";
import { MessageList } from "./MessageList";
import { Requests } from "./Requests";
import { playSound } from "./sounds";
import { ENGINE_LABELS, strings } from "./strings";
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
  playSound(typeof settings?.notificationSoundId === "string" ? settings.notificationSoundId : "default");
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
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const defaultEngine = useSettings((s) => s.settings?.defaultEngine);
  const key = tab.id;
  const params = tab.params ?? {};
  const sessionId = typeof params.sessionId === "string" ? params.sessionId : null;
  const c = useConversations((s) => s.byKey[key]);
  const active = useUi((s) => s.activeWorkspaceId === workspaceId && s.tabs[workspaceId]?.active === key);

  useEffect(() => {
    if (!ws) return;
    ensureConversation(key, { workspaceId, workspacePath: ws.path, engine: asEngine(params.engine, asEngine(defaultEngine, "claude")), sessionId });
  }, [key, ws, workspaceId, sessionId, params.engine, defaultEngine]);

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

  // The tab is named after its thread, or its first message.
  const firstText = c?.view.items.find((i) => i.kind === "user")?.text;
  const title = c?.view.title ?? (firstText ? firstText.slice(0, 40) : null);
  useEffect(() => {
    if (title && !tab.title) openTab(workspaceId, { ...tab, title });
  }, [title]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!ws || !c) return <div className="loading" role="status">{t("loading")}</div>;
  const usage = c.view.tokenUsage;
  const status = c.view.status === "running" || c.sending ? t("running") : c.view.status === "stalled" ? t("stalled") : t("idle");
  return (
    <div className="conversation-view">
      <header className="conversation-head">
        <span className={`engine-badge engine-${c.engine}`}>{ENGINE_LABELS[c.engine]}</span>
        <span className="conversation-status" role="status">
          {status}
        </span>
        {usage && (
          <span className="muted usage">
            {t("tokens", { total: usage.totalTokens, input: usage.inputTokens, output: usage.outputTokens })}
            {usage.contextWindow && usage.contextUsedTokens !== null ? ` · ${t("context", { used: usage.contextUsedTokens, window: usage.contextWindow })}` : ""}
          </span>
        )}
        {c.view.rateLimits && <span className="muted usage">{t("rateLimits", { value: c.view.rateLimits })}</span>}
        {c.answeredBy.length > 0 && new Set(c.answeredBy).size > 1 && (
          <span className="muted">{c.answeredBy.map((e) => ENGINE_LABELS[e]).join(" → ")}</span>
        )}
      </header>
      {c.loading && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
      <MessageList items={c.view.items} label={t("conversation")} />
      {c.view.items.length === 0 && !c.loading && <p className="muted conversation-empty">{t("empty")}</p>}
      <Requests conversationKey={key} requests={c.view.requests} />
      <ErrorText error={c.error} />
      <Composer conversationKey={key} workspaceId={workspaceId} active={active} />
    </div>
  );
}
