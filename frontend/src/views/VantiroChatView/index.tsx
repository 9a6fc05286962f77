// The chat with the configured model service: conversations kept in the
// "app" client store, answers streamed ("vantiro-chat-stream") and
// cancellable, a mounted folder's files offered as context.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { nowT, registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  vantiroChatCancel,
  vantiroChatStreamAvailable,
  vantiroMountFolderAvailable,
  vantiroOwuiChatsListAvailable,
  vantiroReadTextFile,
  vantiroReadTextFileAvailable,
} from "../../stores/companion/chat";
import { loadClientStore, patchClientStore, readClientValue } from "../../stores/clientStore";
import type { TabViewProps } from "../../stores/ui";
import { ChatConversation } from "./ChatConversation";
import { ChatList } from "./ChatList";
import { ConnectionForm } from "./ConnectionForm";
import { contextPrompt, newId, readConnection, readThreads, type ChatConnection, type ChatThread } from "./model";
import { MountedFolder, type Mounted } from "./MountedFolder";
import { PathForm } from "./PathForm";
import { StoredChats } from "./StoredChats";
import { strings } from "./strings";
import { useChatStream } from "./useChatStream";
import "./chat.css";
import { pageErrorText } from "../../i18n/pageError";

registerStrings("chat", strings);

export default function VantiroChatView(_props: TabViewProps) {
  const { t } = useTranslation("chat");
  const [ready, setReady] = useState(false);
  const [connection, setConnection] = useState<ChatConnection>(readConnection(null));
  const [showConnection, setShowConnection] = useState(false);
  const [threads, setThreads] = useState<ChatThread[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [mounted, setMounted] = useState<Mounted | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [attachPath, setAttachPath] = useState("");
  useEffect(() => {
    void loadClientStore("app").then(() => {
      const c = readConnection(readClientValue("app", "vantiroChat", null));
      setConnection(c);
      setShowConnection(!c.baseUrl || !c.model);
      const list = readThreads(readClientValue("app", "vantiroChats", []));
      setThreads(list);
      setActiveId(list[0]?.id ?? null);
      setReady(true);
    });
  }, []);

  const saveThreads = (list: ChatThread[]) => {
    setThreads(list);
    patchClientStore("app", { vantiroChats: list });
  };

  const { streaming, start } = useChatStream(setThreads);

  if (!vantiroChatStreamAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const active = threads.find((th) => th.id === activeId) ?? null;

  const send = async () => {
    const text = draft.trim();
    if (!text || streaming) return;
    if (!connection.baseUrl || !connection.model) {
      setShowConnection(true);
      setError(pageErrorText(() => nowT(t)("needConnection")));
      return;
    }
    setError(null);
    const thread = active ?? { id: newId(), title: text.slice(0, 60), turns: [], updatedAt: Date.now() };
    const turns = [...thread.turns, { role: "user" as const, content: text }];
    const updated: ChatThread = { ...thread, turns: [...turns, { role: "assistant", content: "" }], updatedAt: Date.now() };
    const list = active ? threads.map((th) => (th.id === thread.id ? updated : th)) : [updated, ...threads];
    saveThreads(list);
    setActiveId(thread.id);
    setDraft("");
    const files = mounted ? mounted.files.filter((f) => chosen.includes(f.path)) : [];
    const system = contextPrompt(connection.system, files);
    try {
      await start(thread.id, {
        token: connection.token,
        baseUrl: connection.baseUrl,
        api: connection.api,
        model: connection.model,
        maxTokens: connection.maxTokens,
        system: system || null,
        messages: turns.filter((m) => !("error" in m && m.error)).map((m) => ({ role: m.role, content: m.content })),
      });
    } catch (e) {
      setError(errorText(e));
    }
  };

  // A text file's content joins the message being written.
  const attachFile = async () => {
    try {
      const text = await vantiroReadTextFile({ path: attachPath.trim() });
      setDraft((now) => (now.trim() ? `${now}\n\n${text}` : text));
      setAttachPath("");
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="vchat">
      <aside className="vchat-side" aria-label={t("chats")}>
        <ChatList
          threads={threads}
          activeId={activeId}
          onNew={() => {
            setActiveId(null);
            setDraft("");
          }}
          onOpen={setActiveId}
          onDelete={(id) => {
            saveThreads(threads.filter((x) => x.id !== id));
            if (activeId === id) setActiveId(null);
          }}
        />
        <details open={showConnection} onToggle={(e) => setShowConnection((e.target as HTMLDetailsElement).open)}>
          <summary>{t("connection")}</summary>
          {ready && (
            <ConnectionForm
              value={connection}
              onSave={(c) => {
                setConnection(c);
                // The key stays in this page only: the client store is a plain
                // file, and no credential store keeps it for the chat.
                patchClientStore("app", { vantiroChat: { ...c, token: "" } });
                setShowConnection(false);
                setError(null);
              }}
            />
          )}
        </details>
        {ready && connection.api === "owui" && connection.baseUrl && vantiroOwuiChatsListAvailable() && (
          <StoredChats
            connection={connection}
            active={active}
            onOpen={(thread) => {
              const rest = threads.filter((th) => th.id !== thread.id && (!th.owuiId || th.owuiId !== thread.owuiId));
              saveThreads([thread, ...rest]);
              setActiveId(thread.id);
            }}
            onSaved={(threadId, owuiId) => saveThreads(threads.map((th) => (th.id === threadId ? { ...th, owuiId } : th)))}
          />
        )}
        {vantiroReadTextFileAvailable() && (
          <PathForm label={t("attachPath")} action={t("attach")} value={attachPath} onChange={setAttachPath} onSubmit={() => void attachFile()} onError={setError} />
        )}
        {vantiroMountFolderAvailable() && <MountedFolder mounted={mounted} chosen={chosen} onMounted={setMounted} onChosen={setChosen} onError={setError} />}
      </aside>
      <ChatConversation
        ready={ready}
        active={active}
        streaming={streaming}
        error={error}
        draft={draft}
        onDraft={setDraft}
        onSend={() => void send()}
        onCancel={(requestId) => void vantiroChatCancel({ requestId }).catch((e) => setError(errorText(e)))}
      />
    </div>
  );
}
