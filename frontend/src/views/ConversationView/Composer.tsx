// The composer: a multi-line message with its input history, pasted or
// dropped images, the "/" and "@" picker, files dropped from the tree, the
// engine and turn pickers, send and stop, and the accessories other views put
// in its toolbar (dictation).
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TextKey } from "../../i18n";
import { useNoticeClearance } from "../../components/Notices";
import {
  onMenuComposerCycleAccess,
  onMenuComposerCycleCollaboration,
  onMenuComposerCycleModel,
  onMenuComposerCycleReasoning,
} from "../../stores/conversations/composerMenu";
import { readClientValue, patchClientStore } from "../../stores/clientStore";
import { takeComposerInserts, useComposerBridge } from "../../stores/conversations/composerBridge";
import {
  ACCESS_MODES,
  chooseRemembered,
  COLLABORATION_MODES,
  cycleChoice,
  cycleComposerMode,
  EFFORTS,
  sendMessage,
  setChoice,
  prewarmConversation,
  setEngine,
  steerMessage,
  stopTurn,
  unqueue,
  useConversations,
  type Engine,
} from "../../stores/conversations";
import { loadCollaborationModes, loadEngineModels, modelCycle, modelsKey, useCodexChoices, useEngineModels } from "../../stores/conversations/models";
import {
  applyPick,
  droppedWorkspacePath,
  fileReference,
  filterEntries,
  insertReference,
  loadFileEntries,
  loadResourceEntries,
  triggerAt,
  WORKSPACE_PATH_TYPE,
  type PickerEntry,
} from "../../stores/conversations/picker";
import { ENGINES } from "../../stores/conversations/reducer";
import { DEFAULT_MENU_SHORTCUTS, useSettings } from "../../stores/settings";
import { matchesShortcut } from "../../components/shortcuts";
import { ModelPicker } from "./ModelPicker";
import { OpenCodeAgentPicker } from "./OpenCodeAgentPicker";
import { ENGINE_LABELS } from "./strings";
import { SuggestionList, optionId, useSuggestionKeys } from "./Suggestions";
import { useWritingHelpers } from "./writingHelpers";

const HISTORY_LIMIT = 100;
// The engines a shared session passes between.
const SHARED_ENGINES = ["claude", "codex"] as const;
let history: string[] | null = null;
function inputHistory(): string[] {
  if (!history) {
    const kept = readClientValue<unknown>("composer", "inputHistory", []);
    history = Array.isArray(kept) ? kept.filter((v): v is string => typeof v === "string") : [];
  }
  return history;
}
function remember(text: string): void {
  const list = inputHistory().filter((t) => t !== text);
  list.push(text);
  history = list.slice(-HISTORY_LIMIT);
  patchClientStore("composer", { inputHistory: history });
}

const ACCESS_LABELS: Record<(typeof ACCESS_MODES)[number], TextKey<"conversation">> = { current: "accessCurrent", default: "accessDefault", "read-only": "accessReadOnly", "full-access": "accessFull" };
const EFFORT_LABELS: Record<NonNullable<(typeof EFFORTS)[number]> | "", TextKey<"conversation">> = { "": "effortDefault", low: "effortLow", medium: "effortMedium", high: "effortHigh" };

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
  const accessories = useComposerBridge((s) => s.accessories);
  const pending = useComposerBridge((s) => s.pending[workspaceId]);
  const [text, setText] = useState("");
  const [images, setImages] = useState<string[]>([]);
  const [historyAt, setHistoryAt] = useState<number | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);
  useNoticeClearance(root);
  const [caret, setCaret] = useState(0);
  // Where the caret goes once React has written a changed text.
  const nextCaret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && nextCaret.current !== null) {
      el.setSelectionRange(nextCaret.current, nextCaret.current);
      setCaret(nextCaret.current);
      nextCaret.current = null;
    }
  }, [text]);

  // The picker: what "/" and "@" offer, loaded when the trigger is typed.
  const engine = c?.engine ?? "claude";
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const found = triggerAt(text, caret);
  const trigger = found && found.start !== dismissedAt ? found : null;
  const [offered, setOffered] = useState<{ key: string; entries: PickerEntry[] | null; error: string | null }>({ key: "", entries: null, error: null });
  const offerKey = trigger ? `${trigger.char}\n${trigger.start}\n${engine}` : "";
  useEffect(() => {
    if (!trigger) return;
    let live = true;
    setOffered({ key: offerKey, entries: null, error: null });
    const read = trigger.char === "@" ? loadFileEntries(workspaceId) : loadResourceEntries(workspaceId, engine);
    read.then(
      (entries) => live && setOffered({ key: offerKey, entries, error: null }),
      (error: unknown) => live && setOffered({ key: offerKey, entries: [], error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [offerKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const choices = trigger && offered.key === offerKey && offered.entries ? filterEntries(offered.entries, trigger.query) : [];
  const picker = useSuggestionKeys(choices.length, `${offerKey}\n${trigger?.query ?? ""}`);
  const pickerId = useId();
  const pick = (index: number) => {
    const entry = choices[index];
    if (!trigger || !entry) return;
    const out = applyPick(text, trigger, caret, entry.insert);
    nextCaret.current = out.caret;
    setText(out.text);
    box.current?.focus();
  };
  const trackCaret = (e: React.SyntheticEvent<HTMLTextAreaElement>) => setCaret(e.currentTarget.selectionStart ?? 0);

  const insert = (value: string) => {
    const el = box.current;
    setText((current) => {
      if (!el || document.activeElement !== el) return current ? `${current}${current.endsWith(" ") ? "" : " "}${value}` : value;
      const start = el.selectionStart ?? current.length;
      const end = el.selectionEnd ?? current.length;
      return current.slice(0, start) + value + current.slice(end);
    });
  };

  // Text other views queued for this workspace's composer.
  useEffect(() => {
    if (!active || !pending || pending.length === 0) return;
    for (const value of takeComposerInserts(workspaceId)) insert(value);
  }, [active, pending, workspaceId]);

  useEffect(() => {
    if (!active) return;
    const stops = [
      onMenuComposerCycleAccess(() => cycleChoice(conversationKey, "access")),
      onMenuComposerCycleReasoning(() => cycleChoice(conversationKey, "reasoning")),
      onMenuComposerCycleCollaboration(() => cycleComposerMode(conversationKey)),
      onMenuComposerCycleModel(() => {
        const now = useConversations.getState().byKey[conversationKey];
        if (!now) return;
        const models = useEngineModels.getState().lists[modelsKey(now.engine, workspaceId)] ?? [];
        cycleChoice(conversationKey, "model", modelCycle(models, now.choice.model));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [active, conversationKey, workspaceId]);
  // The model list is at hand for the menu's cycle.
  useEffect(() => {
    if (active) void loadEngineModels(engine, workspaceId);
  }, [active, engine, workspaceId]);
  // A conversation brought into view (a new one by Ctrl+N, a tab chosen)
  // takes the keyboard to its message box, unless the person is typing
  // somewhere else.
  const ready = !!c;
  useEffect(() => {
    if (!active || !ready) return;
    const now = document.activeElement;
    const hidden = now instanceof HTMLElement && now.offsetParent === null;
    if (!now || now === document.body || !now.isConnected || hidden) box.current?.focus({ preventScroll: true });
  }, [active, ready]);

  // The settings' writing helpers, and the experiments the composer offers.
  const writing = useWritingHelpers(box, text, setText);
  const steerOn = useSettings((st) => st.settings?.experimentalSteerEnabled === true);
  const collaborationOn = useSettings((st) => st.settings?.experimentalCollaborationModesEnabled === true);
  // The key that cycles the next turn's mode (Shift+Tab unless changed).
  const modeShortcut = useSettings((st) => (st.settings ? st.settings.composerCollaborationShortcut : DEFAULT_MENU_SHORTCUTS.composerCollaborationShortcut));
  // Claude's process is started while the person writes the first message.
  const prewarmKey = c ? `${c.engine}\n${c.view.sessionId ?? ""}\n${c.choice.model ?? ""}\n${c.choice.effort ?? ""}\n${c.choice.accessMode}` : "";
  useEffect(() => {
    if (active && c?.engine === "claude" && c.view.status === "idle") void prewarmConversation(conversationKey);
  }, [active, prewarmKey, conversationKey]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!c) return null;
  const running = c.view.status !== "idle" || c.sending;
  const modEnterSends = useSettings((st) => isModEnter(st.settings?.composerSendShortcut));
  // Codex's own modes once its app-server runs for the workspace.
  const codexModes = useCodexChoices((st) => st.modes[workspaceId]);
  useEffect(() => {
    if (c.engine === "codex" && c.threadId && collaborationOn) void loadCollaborationModes(workspaceId);
  }, [c.engine, c.threadId, workspaceId, collaborationOn]);
  const send = (steer = false) => {
    const value = text.trim();
    if (!value) return;
    remember(value);
    void (steer ? steerMessage : sendMessage)(conversationKey, { text: value, images });
    setText("");
    setImages([]);
    setHistoryAt(null);
  };
  const onKey = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (trigger && picker.onKey(e, pick, () => setDismissedAt(trigger.start))) return;
    // The settings' send key: Enter (Shift+Enter a new line), or Ctrl/Cmd+Enter
    // (Enter a new line).
    const sends = modEnterSends ? e.ctrlKey || e.metaKey : !e.shiftKey;
    if (writing.onKey(e, !sends)) return;
    // The window's menu leaves Shift+Tab to the page, so one place handles it.
    if (matchesShortcut(modeShortcut, e.nativeEvent)) {
      e.preventDefault();
      cycleComposerMode(conversationKey);
      return;
    }
    if (e.key === "Enter" && sends && !e.nativeEvent.isComposing) {
      e.preventDefault();
      send();
      return;
    }
    const el = e.currentTarget;
    const list = inputHistory();
    if (e.key === "ArrowUp" && el.selectionStart === 0 && el.selectionEnd === 0 && list.length > 0) {
      e.preventDefault();
      const at = historyAt === null ? list.length - 1 : Math.max(0, historyAt - 1);
      setHistoryAt(at);
      setText(list[at] ?? "");
    } else if (e.key === "ArrowDown" && historyAt !== null && el.selectionStart === el.value.length) {
      e.preventDefault();
      const at = historyAt + 1;
      if (at >= list.length) {
        setHistoryAt(null);
        setText("");
      } else {
        setHistoryAt(at);
        setText(list[at] ?? "");
      }
    }
  };
  // A file from the workspace's tree is named like an "@" pick.
  const dropPath = (e: React.DragEvent<HTMLTextAreaElement>): boolean => {
    if (!Array.from(e.dataTransfer.types).includes(WORKSPACE_PATH_TYPE)) return false;
    const path = droppedWorkspacePath(e.dataTransfer.getData(WORKSPACE_PATH_TYPE), workspaceId);
    if (!path) return false;
    e.preventDefault();
    const el = e.currentTarget;
    const out = insertReference(text, el.selectionStart ?? text.length, el.selectionEnd ?? text.length, fileReference(path));
    nextCaret.current = out.caret;
    setText(out.text);
    el.focus();
    return true;
  };
  const addFiles = async (files: FileList | File[]) => {
    const added = await Promise.all(Array.from(files).filter((f) => f.type.startsWith("image/")).map(readImage));
    if (added.length > 0) setImages((list) => [...list, ...added]);
  };

  return (
    <div className="composer" ref={root}>
      {c.queue.length > 0 && (
        <ul className="queued" aria-label={t("queued")}>
          {c.queue.map((q, i) => (
            <li key={i}>
              <span className="muted">{t("queued")}:</span> <span className="queued-text">{q.text}</span>
              <button type="button" className="small" onClick={() => unqueue(conversationKey, i)}>
                {t("removeQueued")}
              </button>
            </li>
          ))}
        </ul>
      )}
      {images.length > 0 && (
        <div className="composer-images" aria-label={t("images")}>
          {images.map((src, i) => (
            <span key={i} className="composer-image">
              <img src={src} alt="" />
              <button type="button" className="small" aria-label={t("removeImage")} onClick={() => setImages((l) => l.filter((_, j) => j !== i))}>
                ×
              </button>
            </span>
          ))}
        </div>
      )}
      {trigger && (
        <SuggestionList
          id={pickerId}
          label={trigger.char === "@" ? t("pickerFiles") : t("pickerResources")}
          items={choices.map((entry, i) => ({
            key: `${i}:${entry.insert}`,
            label: entry.label,
            detail: entry.description,
            badge: t(`picker_${entry.kind}`),
          }))}
          active={picker.active}
          onPick={pick}
          onHover={picker.setActive}
          status={
            offered.key !== offerKey || !offered.entries ? t("pickerLoading") : (offered.error ?? (choices.length === 0 ? t("pickerNone") : null))
          }
        />
      )}
      <textarea
        ref={box}
        className="composer-input"
        aria-label={t("message")}
        placeholder={modEnterSends ? t("placeholderModEnter") : t("placeholder")}
        rows={3}
        value={text}
        aria-autocomplete="list"
        aria-controls={trigger && choices.length > 0 ? pickerId : undefined}
        aria-activedescendant={trigger && choices.length > 0 ? optionId(pickerId, picker.active) : undefined}
        onChange={(e) => {
          setText(e.target.value);
          setCaret(e.target.selectionStart ?? e.target.value.length);
          setHistoryAt(null);
          if (dismissedAt !== null && !triggerAt(e.target.value, e.target.selectionStart ?? 0)) setDismissedAt(null);
        }}
        onSelect={trackCaret}
        onBlur={() => setDismissedAt(found?.start ?? null)}
        onFocus={() => setDismissedAt(null)}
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
      <div className="composer-toolbar">
        <select aria-label={t("agent")} value={c.engine} onChange={(e) => setEngine(conversationKey, e.target.value as Engine)} disabled={running}>
          {(c.shared ? SHARED_ENGINES : ENGINES).map((engine) => (
            <option key={engine} value={engine}>
              {ENGINE_LABELS[engine]}
            </option>
          ))}
        </select>
        <ModelPicker
          engine={c.engine}
          workspaceId={workspaceId}
          value={c.choice.model}
          onChange={(model) => void chooseRemembered(conversationKey, { model })}
        />
        {c.engine === "opencode" && !c.shared && <OpenCodeAgentPicker conversationKey={conversationKey} disabled={running} />}
        <select aria-label={t("access")} value={c.choice.accessMode} onChange={(e) => setChoice(conversationKey, { accessMode: e.target.value })}>
          {ACCESS_MODES.map((mode) => (
            <option key={mode} value={mode}>
              {t(ACCESS_LABELS[mode])}
            </option>
          ))}
        </select>
        <select aria-label={t("effort")} value={c.choice.effort ?? ""} onChange={(e) => void chooseRemembered(conversationKey, { effort: e.target.value || null })}>
          {EFFORTS.map((effort) => (
            <option key={effort ?? ""} value={effort ?? ""}>
              {t(EFFORT_LABELS[effort ?? ""])}
            </option>
          ))}
        </select>
        {c.engine === "codex" && collaborationOn && (
          <select aria-label={t("collaboration")} value={c.choice.collaboration} onChange={(e) => setChoice(conversationKey, { collaboration: e.target.value })}>
            {(codexModes ?? COLLABORATION_MODES.map((mode) => ({ mode, label: mode }))).map(({ mode, label }) => (
              <option key={mode} value={mode}>
                {mode === "plan" ? t("collabPlan") : mode === "default" ? t("collabDefault") : label}
              </option>
            ))}
          </select>
        )}
        {accessories.map(({ id, component: Accessory }) => (
          <Accessory key={id} workspaceId={workspaceId} insert={insert} />
        ))}
        <span className="spacer" />
        {running && (
          <button type="button" className="danger" onClick={() => void stopTurn(conversationKey)}>
            {t("stop")}
          </button>
        )}
        {running && steerOn && (
          <button type="button" onClick={() => send(true)} disabled={!text.trim()} title={t("steerHint")}>
            {t("steer")}
          </button>
        )}
        <button type="button" className="primary" onClick={() => send()} disabled={!text.trim()}>
          {t("send")}
        </button>
      </div>
    </div>
  );
}
