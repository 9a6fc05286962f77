// The composer: a multi-line message with its input history, pasted or
// dropped images, the "/" and "@" picker, files dropped from the tree, and
// its toolbar (the engine and turn pickers, send and stop, accessories).
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNoticeClearance } from "../../components/Notices";
import { matchesShortcut } from "../../components/shortcuts";
import { takeComposerInserts, useComposerBridge } from "../../stores/conversations/composerBridge";
import {
  cycleComposerMode,
  engineTurnedOff,
  prewarmConversation,
  sendMessage,
  steerMessage,
  takeImagesBack,
  unqueue,
  useConversations,
  type QueuedMessage,
} from "../../stores/conversations";
import { droppedWorkspacePath, fileReference, insertReference, WORKSPACE_PATH_TYPE } from "../../stores/conversations/picker";
import { DEFAULT_MENU_SHORTCUTS, useSettings } from "../../stores/settings";
import { useComposerPicker } from "./ComposerPicker";
import { ComposerToolbar, useMenuCycles } from "./ComposerToolbar";
import { historyStep, remember } from "./inputHistory";
import { useMessageText } from "./messageText";
import { useWritingHelpers } from "./writingHelpers";

// "cmd+enter", "ctrl+enter" or "mod+enter": a modifier with Enter sends.
function isModEnter(shortcut: unknown): boolean {
  return typeof shortcut === "string" && /^(cmd|ctrl|mod|meta)\+enter$/i.test(shortcut.trim());
}

function readImage(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

export function Composer({ conversationKey, workspaceId, active }: { conversationKey: string; workspaceId: string; active: boolean }) {
  const { t } = useTranslation("conversation");
  const c = useConversations((s) => s.byKey[conversationKey]);
  const pending = useComposerBridge((s) => s.pending[workspaceId]);
  const [images, setImages] = useState<string[]>([]);
  const [historyAt, setHistoryAt] = useState<number | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);
  useNoticeClearance(root);
  const { text, setText, caret, setCaret, place, insert, trackCaret } = useMessageText(box, workspaceId, conversationKey, !!c);
  const engine = c?.engine ?? "claude";
  const picker = useComposerPicker({
    text,
    caret,
    engine,
    workspaceId,
    onPicked: (out) => {
      place(out);
      box.current?.focus();
    },
  });

  // Text other views queued for this workspace's composer.
  useEffect(() => {
    if (!active || !pending || pending.length === 0) return;
    for (const value of takeComposerInserts(workspaceId)) insert(value);
  }, [active, pending, workspaceId]);
  useMenuCycles(active, conversationKey, workspaceId, engine);
  useImagesBack(conversationKey, c?.imagesBack?.length ?? 0, setImages);
  // A conversation brought into view (a new one by Ctrl+N, a tab chosen)
  // takes the keyboard to its message box, unless the person is typing
  // somewhere else; the caret goes where it was left in the text the box
  // kept (after it when not known), so what is typed next goes on from it.
  const ready = !!c;
  useEffect(() => {
    if (!active || !ready) return;
    const now = document.activeElement;
    const hidden = now instanceof HTMLElement && now.offsetParent === null;
    const el = box.current;
    if (!el || !(!now || now === document.body || !now.isConnected || hidden)) return;
    el.focus({ preventScroll: true });
    setCaret(el.selectionStart ?? el.value.length);
  }, [active, ready]);

  // The settings' writing helpers and send key.
  const writing = useWritingHelpers(box, text, setText);
  const modEnterSends = useSettings((st) => isModEnter(st.settings?.composerSendShortcut));
  const off = useSettings((st) => !!c && engineTurnedOff(c.engine, st.settings));
  // The key that cycles the next turn's mode (Shift+Tab unless changed).
  const modeShortcut = useSettings((st) => (st.settings ? st.settings.composerCollaborationShortcut : DEFAULT_MENU_SHORTCUTS.composerCollaborationShortcut));
  // Claude's process is started while the person writes the first message.
  const prewarmKey = c ? `${c.engine}\n${c.view.sessionId ?? ""}\n${c.choice.model ?? ""}\n${c.choice.effort ?? ""}\n${c.choice.accessMode}` : "";
  useEffect(() => {
    if (active && c?.engine === "claude" && c.view.status === "idle") void prewarmConversation(conversationKey);
  }, [active, prewarmKey, conversationKey]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!c) return null;
  const running = c.view.status !== "idle" || c.sending;
  const send = (steer = false) => {
    const value = text.trim();
    // An agent turned off takes nothing: the text stays in the box.
    if (!value || off) return;
    remember(value);
    void (steer ? steerMessage : sendMessage)(conversationKey, { text: value, images });
    setText("");
    setImages([]);
    setHistoryAt(null);
  };
  const onKey = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (picker.onKey(e)) return;
    // The settings' send key: Enter (Shift+Enter a new line), or Ctrl/Cmd+Enter
    // (Enter a new line).
    const sends = modEnterSends ? e.ctrlKey || e.metaKey : !e.shiftKey;
    if (writing.onKey(e, !sends)) return;
    // The window's menu leaves Shift+Tab to the page, so one place handles it;
    // with no collaboration mode to change the key moves the focus as usual.
    if (matchesShortcut(modeShortcut, e.nativeEvent) && cycleComposerMode(conversationKey)) {
      e.preventDefault();
      return;
    }
    if (e.key === "Enter" && sends && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
      return;
    }
    const step = historyStep(e, historyAt);
    if (step) {
      setHistoryAt(step.at);
      setText(step.text);
    }
  };
  // A file from the workspace's tree is named like an "@" pick.
  const dropPath = (e: React.DragEvent<HTMLTextAreaElement>): boolean => {
    if (!Array.from(e.dataTransfer.types).includes(WORKSPACE_PATH_TYPE)) return false;
    const path = droppedWorkspacePath(e.dataTransfer.getData(WORKSPACE_PATH_TYPE), workspaceId);
    if (!path) return false;
    e.preventDefault();
    const el = e.currentTarget;
    place(insertReference(text, el.selectionStart ?? text.length, el.selectionEnd ?? text.length, fileReference(path)));
    el.focus();
    return true;
  };
  const addFiles = async (files: FileList | File[]) => {
    const added = await Promise.all(Array.from(files).filter((f) => f.type.startsWith("image/")).map(readImage));
    if (added.length > 0) setImages((list) => [...list, ...added]);
  };

  return (
    <div className="composer" ref={root}>
      <QueuedMessages queue={c.queue} backInBox={c.backInBox ?? 0} onRemove={(i) => unqueue(conversationKey, i)} />
      <ComposerImages images={images} onRemove={(i) => setImages((l) => l.filter((_, j) => j !== i))} />
      {picker.list}
      <textarea
        ref={box}
        className="composer-input"
        aria-label={t("message")}
        placeholder={modEnterSends ? t("placeholderModEnter") : t("placeholder")}
        rows={3}
        value={text}
        {...picker.boxProps}
        onChange={(e) => {
          setText(e.target.value);
          setCaret(e.target.selectionStart ?? e.target.value.length);
          setHistoryAt(null);
          picker.onTextChange(e.target.value, e.target.selectionStart ?? 0);
        }}
        onSelect={trackCaret}
        onBlur={picker.onBlur}
        onFocus={picker.onFocus}
        onKeyDown={onKey}
        onPaste={(e) => {
          if (e.clipboardData.files.length > 0) {
            e.preventDefault();
            void addFiles(e.clipboardData.files);
          } else writing.onPaste(e);
        }}
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          if (dropPath(e)) return;
          if (e.dataTransfer.files.length > 0) {
            e.preventDefault();
            void addFiles(e.dataTransfer.files);
          }
        }}
      />
      <ComposerToolbar conversationKey={conversationKey} workspaceId={workspaceId} c={c} running={running} canSend={!!text.trim() && !off} onSend={send} insert={insert} />
    </div>
  );
}

// The images of messages that went back to the box come back with them.
function useImagesBack(conversationKey: string, count: number, setImages: (change: (list: string[]) => string[]) => void): void {
  useEffect(() => {
    const back = takeImagesBack(conversationKey);
    if (back.length > 0) setImages((list) => [...list, ...back]);
  }, [count, conversationKey, setImages]);
}

// The messages waiting for the running turn to end, each taken back with a
// click; and those that went back to the box, as a turn did not start.
function QueuedMessages({ queue, backInBox, onRemove }: { queue: QueuedMessage[]; backInBox: number; onRemove: (at: number) => void }) {
  const { t } = useTranslation("conversation");
  if (backInBox > 0 && queue.length === 0)
    return (
      <p className="warning-text" role="status">
        {t("queuedBack", { count: backInBox })}
      </p>
    );
  if (queue.length === 0) return null;
  return (
    <ul className="queued" aria-label={t("queued")}>
      {queue.map((q, i) => (
        <li key={i}>
          <span className="muted">{t("queued")}:</span> <span className="queued-text">{q.text}</span>
          <button type="button" className="small" onClick={() => onRemove(i)}>
            {t("removeQueued")}
          </button>
        </li>
      ))}
    </ul>
  );
}

// The images pasted or dropped for the next message.
function ComposerImages({ images, onRemove }: { images: string[]; onRemove: (at: number) => void }) {
  const { t } = useTranslation("conversation");
  if (images.length === 0) return null;
  return (
    <div className="composer-images" aria-label={t("images")}>
      {images.map((src, i) => (
        <span key={i} className="composer-image">
          <img src={src} alt="" />
          <button type="button" className="small" aria-label={t("removeImage")} onClick={() => onRemove(i)}>
            ×
          </button>
        </span>
      ))}
    </div>
  );
}
