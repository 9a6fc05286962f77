// The rows of a thread, one component per kind of item: the person's and the
// agent's messages, the agent's reasoning, commands, file changes, tools,
// plans, reviews, blocked actions and notices.
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { BidiText } from "../../components/bidi";
import { nameText } from "../../components/Name";
import { Markdown } from "../../components/markdown/Markdown";
import type { TextKey } from "../../i18n";
import { DECLINED_HERE, type ItemStatus, type ThreadItem } from "../../stores/conversations/reducer";
import { engineName, i18n } from "../../i18n";
import { notify } from "../../stores/notices";
import { useSettings } from "../../stores/settings";
import { DeferredImages, TaskOutput, taskOutputPath } from "./TranscriptParts";

type ItemOf<K extends ThreadItem["kind"]> = Extract<ThreadItem, { kind: K }>;
type RewindHandler = ((itemId: string) => void) | null;
type AccessModeHandler = ((mode: string) => void) | null;

const LONG_OUTPUT = 1200;

export const ThreadItemRow = memo(function ThreadItemRow({ item, onRewind, onAccessMode }: { item: ThreadItem; onRewind: RewindHandler; onAccessMode: AccessModeHandler }) {
  switch (item.kind) {
    case "user":
      return <UserMessage item={item} onRewind={onRewind} />;
    case "agent":
      return <AgentMessage item={item} />;
    case "reasoning":
      return <ReasoningRow item={item} />;
    case "command":
      return <CommandRow item={item} />;
    case "fileChange":
      return <FileChangeRow item={item} />;
    case "tool":
      return <ToolRow item={item} />;
    case "plan":
      return <PlanRow item={item} />;
    case "review":
      return <ReviewRow item={item} />;
    case "blocked":
      return <BlockedRow item={item} onAccessMode={onAccessMode} />;
    case "readOnly":
      return <ReadOnlyRow item={item} onAccessMode={onAccessMode} />;
    case "notice":
      return <NoticeRow item={item} />;
  }
});

function UserMessage({ item, onRewind }: { item: ItemOf<"user">; onRewind: RewindHandler }) {
  const { t } = useTranslation("conversation");
  return (
    <article className="msg msg-user" aria-label={t("you")}>
      <div className="msg-text">
        <BidiText text={item.text} />
      </div>
      {item.images.length > 0 && (
        <div className="msg-images">
          {item.images.map((src, i) => (
            <img key={i} src={src} alt="" loading="lazy" />
          ))}
        </div>
      )}
      {item.deferred && item.deferred.length > 0 && (
        <div className="msg-images">
          <DeferredImages images={item.deferred} />
        </div>
      )}
      {onRewind && (
        <button type="button" className="small msg-rewind" aria-label={t("rewindHere", { text: item.text.slice(0, 40) })} onClick={() => onRewind(item.id)}>
          {t("rewind")}
        </button>
      )}
    </article>
  );
}

// With the setting on, Ctrl (⌘) and a click on a code block of an answer
// copies the block, beside its Copy button.
const copyModifierOn = () => useSettings.getState().settings?.composerCodeBlockCopyUseModifier === true;
function copyWithModifier(e: React.MouseEvent<HTMLElement>): void {
  if (!copyModifierOn() || !(e.ctrlKey || e.metaKey)) return;
  const pre = (e.target as HTMLElement).closest?.("pre.md-code");
  if (!(pre instanceof HTMLElement)) return;
  e.preventDefault();
  void navigator.clipboard?.writeText(pre.innerText).then(
    () => notify("success", () => i18n.t("app.copied")),
    () => notify("error", () => i18n.t("app.copyFailed")),
  );
}

function AgentMessage({ item }: { item: ItemOf<"agent"> }) {
  const { t } = useTranslation("conversation");
  // An answer that ended with no text has nothing to show.
  if (!item.text && !item.streaming) return null;
  return (
    <article
      className="msg msg-agent"
      aria-busy={item.streaming}
      aria-label={item.engine ? engineName(item.engine) : undefined}
      onClick={copyWithModifier}
      title={copyModifierOn() ? t("copyCodeModifier") : undefined}
    >
      <Markdown text={item.text} streaming={item.streaming} />
    </article>
  );
}

function ReasoningRow({ item }: { item: ItemOf<"reasoning"> }) {
  const { t } = useTranslation("conversation");
  return <Collapsible summary={<span className="item-kind">{t("reasoning")}</span>} text={item.text} open={item.streaming} />;
}

function Collapsible({ summary, text, open }: { summary: React.ReactNode; text: string; open?: boolean }) {
  return (
    <details className="item-details" open={open}>
      <summary>{summary}</summary>
      <pre className="item-output">
        <BidiText text={text} />
      </pre>
    </details>
  );
}

const STATUS_LABELS: Record<ItemStatus, TextKey<"conversation">> = {
  running: "statusRunning",
  completed: "statusCompleted",
  failed: "statusFailed",
  declined: "statusDeclined",
};

function Status({ status }: { status: ItemStatus }) {
  const { t } = useTranslation("conversation");
  return <span className={`item-status status-${status}`}>{t(STATUS_LABELS[status])}</span>;
}

// A background task's output file named in a command's or tool's text.
function TaskOutputOf({ texts }: { texts: string[] }) {
  const path = taskOutputPath(...texts);
  return path ? <TaskOutput path={path} /> : null;
}

function CommandRow({ item }: { item: ItemOf<"command"> }) {
  const { t } = useTranslation("conversation");
  return (
    <div className="item item-command" role="group" aria-label={`${t("command")}: ${item.command}`}>
      <div className="item-head">
        <span className="item-kind">{t("command")}</span>
        <code className="item-title">
          <BidiText text={item.command} />
        </code>
        <Status status={item.status} />
        {item.exitCode !== null && <span className="muted">{t("exitCode", { code: item.exitCode })}</span>}
      </div>
      {item.output && <Collapsible summary={t("output")} text={item.output} open={item.output.length < LONG_OUTPUT && item.status === "running"} />}
      <TaskOutputOf texts={[item.output]} />
    </div>
  );
}

// The note this program writes on a change it made once approved, in the
// page's language (and so is its answer to a declined change); any other
// note is the agent's own words.
const APPROVED_WROTE = /^Approved and wrote (.+)$/;

function FileChangeRow({ item }: { item: ItemOf<"fileChange"> }) {
  const { t } = useTranslation("conversation");
  const wrote = APPROVED_WROTE.exec(item.output.trim());
  return (
    <div className="item item-file">
      <div className="item-head">
        <span className="item-kind">{t("fileChange")}</span>
        <span className="item-title">
          <BidiText text={item.changes.map((c) => c.path).join(", ")} />
        </span>
        <Status status={item.status} />
      </div>
      {item.changes.map((c, i) => c.diff && <Diff key={i} diff={c.diff} />)}
      {item.output && (
        <p className="muted item-note">
          {wrote ? t("approvedWrote", { path: nameText(wrote[1]!) }) : DECLINED_HERE.test(item.output.trim()) ? t("declinedHere") : <BidiText text={item.output} />}
        </p>
      )}
    </div>
  );
}

function ToolRow({ item }: { item: ItemOf<"tool"> }) {
  const { t } = useTranslation("conversation");
  return (
    <div className="item item-tool">
      <div className="item-head">
        <span className="item-kind">{t("tool")}</span>
        <span className="item-title">{item.name}</span>
        <Status status={item.status} />
      </div>
      {item.input && <Collapsible summary={t("tool")} text={item.input} />}
      {item.output && <Collapsible summary={t("output")} text={item.output} open={item.status === "failed" && item.output.length < LONG_OUTPUT} />}
      <TaskOutputOf texts={[item.output, item.input]} />
    </div>
  );
}

function PlanRow({ item }: { item: ItemOf<"plan"> }) {
  const { t } = useTranslation("conversation");
  return (
    <div className="item item-plan">
      <div className="item-head">
        <span className="item-kind">{t("plan")}</span>
      </div>
      {item.text && <Markdown text={item.text} />}
      {item.steps.length > 0 && (
        <ol>
          {item.steps.map((s, i) => (
            <li key={i} className={`plan-${s.status}`}>
              {s.step}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}

function ReviewRow({ item }: { item: ItemOf<"review"> }) {
  const { t } = useTranslation("conversation");
  if (item.phase === "entered")
    return (
      <div className="item notice notice-info" role="status">
        {t("reviewEntered", { target: item.text })}
      </div>
    );
  return (
    <section className="item item-review" aria-label={t("reviewFindings")}>
      <div className="item-head">
        <span className="item-kind">{t("reviewFindings")}</span>
      </div>
      {item.text ? <Markdown text={item.text} /> : <p className="muted">{t("reviewEnded")}</p>}
    </section>
  );
}

// Why the tool did not run. A command refused where Full access is refused
// too (as root) is not told to use Full access.
function blockedWhy(item: ItemOf<"blocked">) {
  if (item.what === "question") return "blockedQuestionWhy" as const;
  if (item.what !== "command") return "blockedOtherWhy" as const;
  return item.way === "full-access" ? ("blockedCommandWhy" as const) : ("blockedCommandWhyNoFullAccess" as const);
}

// A tool the access mode refused, with the way on it names taken in one click.
function BlockedRow({ item, onAccessMode }: { item: ItemOf<"blocked">; onAccessMode: AccessModeHandler }) {
  const { t } = useTranslation("conversation");
  return (
    <div className="item notice notice-warning item-blocked" role="status">
      <p className="blocked-title">
        <strong>{t(item.what === "command" ? "blockedCommand" : item.what === "question" ? "blockedQuestion" : "blockedOther")}</strong>
      </p>
      <p>{t(blockedWhy(item))}</p>
      {item.way && onAccessMode && (
        <button type="button" className="small" onClick={() => onAccessMode(item.way!)}>
          {t(item.way === "full-access" ? "blockedUseFullAccess" : "blockedUsePlan")}
        </button>
      )}
    </div>
  );
}

const READ_ONLY_TITLE = { write: "readOnlyWrite", command: "readOnlyCommand", other: "readOnlyOther" } as const;

// What Read only kept Claude from doing, and the mode that lets it: Accept
// edits, which Claude takes as root too. Claude's own words stay one click away.
function ReadOnlyRow({ item, onAccessMode }: { item: ItemOf<"readOnly">; onAccessMode: AccessModeHandler }) {
  const { t } = useTranslation("conversation");
  return (
    <div className="item notice notice-warning item-blocked" role="status">
      <p className="blocked-title">
        <strong>{t(READ_ONLY_TITLE[item.what])}</strong>
        {item.target && (
          <>
            {" "}
            <code>
              <BidiText text={item.target} />
            </code>
          </>
        )}
      </p>
      <p>{t(item.what === "write" ? "readOnlyWhyWrite" : "readOnlyWhy")}</p>
      {onAccessMode && (
        <button type="button" className="small" onClick={() => onAccessMode("current")}>
          {t("readOnlyUseAcceptEdits")}
        </button>
      )}
      <details className="item-details">
        <summary>{t("agentOwnWords")}</summary>
        <p className="native-text">
          <BidiText text={item.reason} />
        </p>
      </details>
    </div>
  );
}

function NoticeRow({ item }: { item: ItemOf<"notice"> }) {
  const { t } = useTranslation("conversation");
  return (
    <div className={`item notice notice-${item.level}`} role={item.level === "error" ? "alert" : "status"}>
      {item.textKey ? t(item.textKey, item.values ?? {}) : <BidiText text={item.text} />}
      {item.textKey && item.text && (
        <>
          {" "}
          <code className="native-text">
            <BidiText text={item.text} />
          </code>
        </>
      )}
    </div>
  );
}

export function Diff({ diff }: { diff: string }) {
  const { t } = useTranslation("conversation");
  const lines = diff.split("\n");
  const long = lines.length > 40;
  const body = (
    <pre className="diff">
      {lines.map((line, i) => (
        <span key={i} className={line.startsWith("+") ? "add" : line.startsWith("-") ? "del" : line.startsWith("@@") ? "hunk" : undefined}>
          <BidiText text={line} />
          {"\n"}
        </span>
      ))}
    </pre>
  );
  return long ? (
    <details className="item-details">
      <summary>{t("diffLines", { count: lines.length })}</summary>
      {body}
    </details>
  ) : (
    body
  );
}
