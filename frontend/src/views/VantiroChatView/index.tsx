// The chat with the configured model service: conversations kept in the
// "app" client store, answers streamed ("vantiro-chat-stream") and
// cancellable, a mounted folder's files offered as context.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  onVantiroChatStream,
  vantiroChatCancel,
  vantiroChatStream,
  vantiroChatStreamAvailable,
  vantiroMountFolder,
  vantiroMountFolderAvailable,
  vantiroOwuiChatsListAvailable,
  vantiroOwuiModels,
  vantiroOwuiModelsAvailable,
  vantiroReadTextFile,
  vantiroReadTextFileAvailable,
} from "../../stores/companion/chat";
import { loadClientStore, patchClientStore, readClientValue } from "../../stores/clientStore";
import type { TabViewProps } from "../../stores/ui";
import { applyStreamEvent, contextPrompt, readConnection, readThreads, type ChatConnection, type ChatThread } from "./model";
import { modelIds } from "./owui";
import { PathForm } from "./PathForm";
import { StoredChats } from "./StoredChats";
import { strings } from "./strings";
import "./chat.css";

registerStrings("chat", strings);

interface MountedFile {
  path: string;
  content: string;
}
interface Mounted {
  name: string;
  files: MountedFile[];
}

function readMounted(text: string): Mounted {
  const o = JSON.parse(text) as { name?: unknown; files?: unknown };
  const files = Array.isArray(o.files)
    ? o.files.filter((f): f is MountedFile => !!f && typeof f.path === "string" && typeof f.content === "string")
    : [];
  return { name: typeof o.name === "string" ? o.name : "folder", files };
}

function newId(): string {
  return `chat-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

export default function VantiroChatView(_props: TabViewProps) {
  const { t } = useTranslation("chat");
  const [ready, setReady] = useState(false);
  const [connection, setConnection] = useState<ChatConnection>(readConnection(null));
  const [showConnection, setShowConnection] = useState(false);
  const [threads, setThreads] = useState<ChatThread[]>([]);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [draft, setDraft] = useState("");
  const [streaming, setStreaming] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [mounted, setMounted] = useState<Mounted | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [folderPath, setFolderPath] = useState("");
  const [attachPath, setAttachPath] = useState("");
  const log = useRef<HTMLDivElement>(null);
  const streamThread = useRef<string | null>(null);
  // The running request, read by the one subscription (events may come before a re-render).
  const streamId = useRef<string | null>(null);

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

  useEffect(
    () =>
      onVantiroChatStream((event) => {
        if (event.id !== streamId.current) return;
        const threadId = streamThread.current;
        setThreads((list) => {
          const next = list.map((th) => (th.id === threadId ? { ...th, turns: applyStreamEvent(th.turns, event.kind, event.text), updatedAt: Date.now() } : th));
          if (event.kind === "done" || event.kind === "error") patchClientStore("app", { vantiroChats: next });
          return next;
        });
        if (event.kind === "done" || event.kind === "error") {
          streamId.current = null;
          setStreaming(null);
        }
      }),
    [],
  );

  useEffect(() => {
    log.current?.scrollTo?.({ top: log.current.scrollHeight });
  }, [threads, activeId]);

  if (!vantiroChatStreamAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const active = threads.find((th) => th.id === activeId) ?? null;

  const send = async () => {
    const text = draft.trim();
    if (!text || streaming) return;
    if (!connection.baseUrl || !connection.model) {
      setShowConnection(true);
      setError(t("needConnection"));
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
    const requestId = newId();
    streamThread.current = thread.id;
    streamId.current = requestId;
    setStreaming(requestId);
    const files = mounted ? mounted.files.filter((f) => chosen.includes(f.path)) : [];
    const system = contextPrompt(connection.system, files);
    try {
      await vantiroChatStream({
        requestId,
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
      if (streamId.current === requestId) {
        streamId.current = null;
        setStreaming(null);
      }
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

  const mount = async () => {
    try {
      const m = readMounted(await vantiroMountFolder({ path: folderPath.trim() }));
      setMounted(m);
      setChosen(m.files.map((f) => f.path));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="vchat">
      <aside className="vchat-side" aria-label={t("chats")}>
        <button
          type="button"
          className="primary"
          onClick={() => {
            setActiveId(null);
            setDraft("");
          }}
        >
          {t("newChat")}
        </button>
        <ul>
          {threads.map((th) => (
            <li key={th.id} className={th.id === activeId ? "selected" : ""}>
              <button type="button" className="link-button" aria-current={th.id === activeId} onClick={() => setActiveId(th.id)}>
                {th.title || t("untitled")}
              </button>
              <button
                type="button"
                className="icon-button"
                aria-label={t("deleteChat", { name: th.title || t("untitled") })}
                onClick={() => {
                  saveThreads(threads.filter((x) => x.id !== th.id));
                  if (activeId === th.id) setActiveId(null);
                }}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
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
        {vantiroMountFolderAvailable() && (
          <details>
            <summary>{t("folder")}</summary>
            <form
              className="vchat-form"
              onSubmit={(e) => {
                e.preventDefault();
                void mount();
              }}
            >
              <input aria-label={t("folderPath")} value={folderPath} onChange={(e) => setFolderPath(e.target.value)} />
              <button type="submit" disabled={!folderPath.trim()}>
                {t("mount")}
              </button>
            </form>
            {mounted && (
              <div className="vchat-files" role="group" aria-label={t("mounted", { name: mounted.name, count: mounted.files.length })}>
                <p>
                  {t("mounted", { name: mounted.name, count: mounted.files.length })}
                  <button type="button" className="icon-button" aria-label={t("unmount", { name: mounted.name })} onClick={() => setMounted(null)}>
                    ×
                  </button>
                </p>
                {mounted.files.slice(0, 200).map((f) => (
                  <label key={f.path}>
                    <input
                      type="checkbox"
                      aria-label={t("fileContext", { path: f.path })}
                      checked={chosen.includes(f.path)}
                      onChange={(e) => setChosen(e.target.checked ? [...chosen, f.path] : chosen.filter((p) => p !== f.path))}
                    />
                    {f.path}
                  </label>
                ))}
              </div>
            )}
          </details>
        )}
      </aside>
      <section className="vchat-main" aria-label={active?.title || t("title")}>
        <div className="vchat-log" ref={log} role="log" aria-label={t("title")} aria-live="polite">
          {!ready ? null : !active || active.turns.length === 0 ? (
            <p className="muted">{t("empty")}</p>
          ) : (
            active.turns.map((turn, i) => (
              <article key={i} className={`vchat-turn ${turn.role}`} aria-label={turn.role === "user" ? t("you") : t("assistant")}>
                {turn.reasoning && (
                  <details>
                    <summary>{t("thinking")}</summary>
                    <p className="vchat-reasoning">{turn.reasoning}</p>
                  </details>
                )}
                <p className="vchat-text">{turn.content}</p>
                {turn.error && <ErrorText error={turn.error} />}
              </article>
            ))
          )}
          {streaming && (
            <p className="muted" role="status">
              {t("streaming")}
            </p>
          )}
        </div>
        <ErrorText error={error} />
        <form
          className="vchat-composer"
          onSubmit={(e) => {
            e.preventDefault();
            void send();
          }}
        >
          <textarea
            aria-label={t("message")}
            rows={3}
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
                e.preventDefault();
                void send();
              }
            }}
          />
          {streaming ? (
            <button type="button" onClick={() => void vantiroChatCancel({ requestId: streaming }).catch((e) => setError(errorText(e)))}>
              {t("cancel")}
            </button>
          ) : (
            <button type="submit" className="primary" disabled={!draft.trim()}>
              {t("send")}
            </button>
          )}
        </form>
      </section>
    </div>
  );
}

function ConnectionForm({ value, onSave }: { value: ChatConnection; onSave: (c: ChatConnection) => void }) {
  const { t } = useTranslation("chat");
  // Starts from the stored connection and is the person's from then on: the
  // form shows only once that has loaded, so nothing resets what they type.
  const [c, setC] = useState(value);
  const [models, setModels] = useState<string[] | null>(null);
  const [modelsError, setModelsError] = useState<string | null>(null);
  const listModels = async () => {
    setModelsError(null);
    try {
      setModels(modelIds(await vantiroOwuiModels({ owuiToken: c.token, owuiBase: c.baseUrl.trim() })));
    } catch (e) {
      setModels(null);
      setModelsError(errorText(e));
    }
  };
  return (
    <form
      className="vchat-connection"
      aria-label={t("connection")}
      onSubmit={(e) => {
        e.preventDefault();
        onSave({ ...c, baseUrl: c.baseUrl.trim(), model: c.model.trim() });
      }}
    >
      <label className="field">
        {t("baseUrl")}
        <input value={c.baseUrl} placeholder="http://127.0.0.1:8080" onChange={(e) => setC((now) => ({ ...now, baseUrl: e.target.value }))} />
      </label>
      <label className="field">
        {t("api")}
        <select value={c.api} onChange={(e) => setC((now) => ({ ...now, api: e.target.value as ChatConnection["api"] }))}>
          <option value="openai">{t("apiOpenai")}</option>
          <option value="messages">{t("apiMessages")}</option>
          <option value="owui">{t("apiOwui")}</option>
        </select>
      </label>
      <label className="field">
        {t("model")}
        <input value={c.model} onChange={(e) => setC((now) => ({ ...now, model: e.target.value }))} />
      </label>
      {c.api === "owui" && vantiroOwuiModelsAvailable() && (
        <>
          <button type="button" className="small" disabled={!c.baseUrl.trim()} onClick={() => void listModels()}>
            {t("loadModels")}
          </button>
          {models && models.length === 0 && <p className="muted">{t("noModels")}</p>}
          {models && models.length > 0 && (
            <label className="field">
              {t("serviceModels")}
              <select value={models.includes(c.model) ? c.model : ""} onChange={(e) => setC((now) => ({ ...now, model: e.target.value }))}>
                {!models.includes(c.model) && <option value="">—</option>}
                {models.map((m) => (
                  <option key={m} value={m}>
                    {m}
                  </option>
                ))}
              </select>
            </label>
          )}
          <ErrorText error={modelsError} />
        </>
      )}
      <label className="field">
        {t("token")}
        <input type="password" autoComplete="off" value={c.token} onChange={(e) => setC((now) => ({ ...now, token: e.target.value }))} />
      </label>
      <label className="field">
        {t("maxTokens")}
        <input type="number" min={1} value={c.maxTokens} onChange={(e) => setC((now) => ({ ...now, maxTokens: Math.max(1, Number(e.target.value) || 1) }))} />
      </label>
      <label className="field">
        {t("system")}
        <textarea rows={2} value={c.system} onChange={(e) => setC((now) => ({ ...now, system: e.target.value }))} />
      </label>
      <button type="submit">{t("save")}</button>
    </form>
  );
}
