// The programs a workspace opens in: each target's name, kind, application
// or command and arguments, added, changed and removed, and the one the main
// "Open in" uses. Saved together with the section's Save button.
import { NotServedPanel } from "../../components/NotServed";
import { useAction } from "../../components/useAction";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings, nowT } from "../../i18n";
import { openWorkspaceInAvailable } from "../../stores/workspaces/openIn";
import type { OpenAppTarget } from "../../native/records";
import { saveListEdits, useSettings } from "../../stores/settings";
import { splitCommandLine } from "../../stores/workspaces/commandLine";
import { appNameOf, chosenTarget, listedTargets, targetLabel, useOpenChoices } from "../../stores/workspaces/openIn";
import { useKeptText } from "../../components/useKeptText";
import { pageErrorText } from "../../i18n/pageError";

export const strings = {
  en: {
    title: "Open in",
    intro: "The programs a workspace opens in, in the order they are offered. Home's “Open in” button uses the chosen one; an application this machine does not have is not offered.",
    builtIn: "With no targets listed, the six built-in ones are offered.",
    target: "Target {{n}}: {{name}}",
    unnamed: "unnamed",
    chosen: "Use for “Open in”",
    name: "Name",
    kind: "Kind",
    kindApp: "Application",
    kindCommand: "Command",
    kindFinder: "File manager",
    appName: "Application (its name or desktop entry)",
    command: "Program to run",
    args: "Arguments",
    notFound: "Not found on this machine: not offered.",
    remove: "Remove",
    moveUp: "Move up",
    add: "Add a target",
    save: "Save the targets",
    saving: "Saving…",
    saved: "Saved.",
    needsName: "Target {{n}} needs a name.",
    needsCommand: "Target {{n}} needs a program to run.",
    badArgs: "The arguments of target {{n}} have an unclosed quote.",
  },
  zh: {
    title: "打开方式",
    intro: "工作区可以用这些程序打开，按提供的顺序排列。主页上的“打开方式”按钮使用选中的一项；本机没有的应用程序不会提供。",
    builtIn: "列表为空时，提供六个内置目标。",
    target: "目标 {{n}}：{{name}}",
    unnamed: "未命名",
    chosen: "用于“打开方式”",
    name: "名称",
    kind: "类型",
    kindApp: "应用程序",
    kindCommand: "命令",
    kindFinder: "文件管理器",
    appName: "应用程序（名称或桌面条目）",
    command: "要运行的程序",
    args: "参数",
    notFound: "本机上找不到：不提供。",
    remove: "移除",
    moveUp: "上移",
    add: "添加目标",
    save: "保存目标",
    saving: "正在保存…",
    saved: "已保存。",
    needsName: "目标 {{n}} 需要名称。",
    needsCommand: "目标 {{n}} 需要要运行的程序。",
    badArgs: "目标 {{n}} 的参数中有未闭合的引号。",
  },
};
registerStrings("openTargets", strings);

// A target as the form edits it: its arguments as one line.
interface Draft {
  target: OpenAppTarget;
  args: string;
}

export function argsLine(args: readonly string[]): string {
  return args.map((a) => (a === "" || /[\s"'\\]/.test(a) ? `"${a.replace(/(["\\])/g, "\\$1")}"` : a)).join(" ");
}

function newId(): string {
  const random = globalThis.crypto?.randomUUID?.() ?? `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return `open-${random}`;
}

type Problem = { key: "needsName" | "needsCommand" | "badArgs"; n: number };

// The targets the drafts stand for, or the first thing wrong with them.
export function targetsOf(drafts: readonly Draft[]): OpenAppTarget[] | Problem {
  const out: OpenAppTarget[] = [];
  for (const [i, d] of drafts.entries()) {
    const n = i + 1;
    const label = d.target.label.trim();
    if (!label) return { key: "needsName", n };
    const args = splitCommandLine(d.args);
    if (!args) return { key: "badArgs", n };
    const kind = d.target.kind;
    const appName = kind === "app" ? d.target.appName?.trim() || null : null;
    const command = kind === "command" ? d.target.command?.trim() || null : null;
    if (kind === "command" && !command) return { key: "needsCommand", n };
    out.push({ ...d.target, label, appName, command, args: kind === "finder" ? [] : args });
  }
  return out;
}

function drafts(targets: readonly OpenAppTarget[]): Draft[] {
  return targets.map((target) => ({ target, args: argsLine(target.args ?? []) }));
}

// The form: the targets and choice it was filled from, and the rows and
// choice as edited since.
export interface TargetsForm {
  filled: OpenAppTarget[];
  filledChoice: string;
  rows: Draft[];
  choice: string;
}

export function fillTargets(saved: readonly OpenAppTarget[] | null | undefined, choice: string): TargetsForm {
  return { filled: [...(saved ?? [])], filledChoice: choice, rows: drafts(listedTargets(saved)), choice };
}

export function targetsEdited(form: TargetsForm): boolean {
  return form.choice !== form.filledChoice || JSON.stringify(form.rows) !== JSON.stringify(drafts(listedTargets(form.filled)));
}

// Targets saved elsewhere (another page, another window) show here unless
// the person is editing, whose edits stay: their save lays only what they
// changed over the list as held, so the other page's targets stay too.
export function heardTargets(form: TargetsForm, saved: readonly OpenAppTarget[] | null | undefined, choice: string): TargetsForm {
  return targetsEdited(form) ? form : fillTargets(saved, choice);
}

function TargetRow({ draft, n, chosen, installed, onChange, onChoose, onRemove, onMoveUp }: {
  draft: Draft;
  n: number;
  chosen: boolean;
  installed: boolean;
  onChange: (d: Draft) => void;
  onChoose: () => void;
  onRemove: () => void;
  onMoveUp: (() => void) | null;
}) {
  const { t } = useTranslation("openTargets");
  const { target } = draft;
  const set = (change: Partial<OpenAppTarget>) => onChange({ ...draft, target: { ...target, ...change } });
  const legend = t("target", { n, name: target.label.trim() ? targetLabel(target) : t("unnamed") });
  return (
    <fieldset className="open-target" role="group" aria-label={legend}>
      <legend>{legend}</legend>
      <label className="check">
        <input type="radio" name="open-chosen" checked={chosen} onChange={onChoose} />
        {t("chosen")}
      </label>
      <label className="field">
        <span>{t("name")}</span>
        <input type="text" value={target.label} onChange={(e) => set({ label: e.target.value })} />
      </label>
      <label className="field">
        <span>{t("kind")}</span>
        <select value={target.kind === "command" || target.kind === "finder" ? target.kind : "app"} onChange={(e) => set({ kind: e.target.value })}>
          <option value="app">{t("kindApp")}</option>
          <option value="command">{t("kindCommand")}</option>
          <option value="finder">{t("kindFinder")}</option>
        </select>
      </label>
      {target.kind === "command" ? (
        <label className="field">
          <span>{t("command")}</span>
          <input type="text" value={target.command ?? ""} spellCheck={false} placeholder="/usr/bin/code" onChange={(e) => set({ command: e.target.value })} />
        </label>
      ) : target.kind !== "finder" ? (
        <label className="field">
          <span>{t("appName")}</span>
          <input type="text" value={target.appName ?? ""} spellCheck={false} placeholder={target.label} onChange={(e) => set({ appName: e.target.value })} />
        </label>
      ) : null}
      {target.kind !== "finder" && (
        <label className="field">
          <span>{t("args")}</span>
          <input type="text" value={draft.args} spellCheck={false} onChange={(e) => onChange({ ...draft, args: e.target.value })} />
        </label>
      )}
      {!installed && <p className="muted">{t("notFound")}</p>}
      <div className="row-actions">
        {onMoveUp && (
          <button type="button" onClick={onMoveUp} aria-label={`${t("moveUp")}: ${legend}`}>
            {t("moveUp")}
          </button>
        )}
        <button type="button" className="danger" onClick={onRemove} aria-label={`${t("remove")}: ${legend}`}>
          {t("remove")}
        </button>
      </div>
    </fieldset>
  );
}

export function OpenAppTargets() {
  const { t } = useTranslation("openTargets");
  const saved = useSettings((s) => s.settings?.openAppTargets);
  const savedChoice = useSettings((s) => s.settings?.selectedOpenAppId ?? "");
  const offered = useOpenChoices().offered;
  const [form, setForm] = useState<TargetsForm>(() => fillTargets(saved, savedChoice));
  const { rows, choice } = form;
  const setRows = (next: (rows: Draft[]) => Draft[]) => setForm((f) => ({ ...f, rows: next(f.rows) }));
  const setChoice = (id: string) => setForm((f) => ({ ...f, choice: id }));
  const { busy, error, run, setError } = useAction();
  const [status, setStatus] = useKeptText();
  // Another save (the theme, a token) hands back equal targets: nothing
  // changes; targets another page saved show unless the person is editing.
  const savedKey = JSON.stringify(saved ?? null);
  useEffect(() => {
    setForm((f) => heardTargets(f, saved, savedChoice));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [savedKey, savedChoice]);
  if (!openWorkspaceInAvailable()) return <NotServedPanel title={t("title")} />;

  const chosenId = chosenTarget(rows.map((r) => r.target), choice)?.id ?? null;
  // A saved application is found when the program offers a target naming it;
  // one typed in here is looked for once saved.
  const found = new Set(offered.map(appNameOf).filter((n): n is string => !!n));
  const looked = new Set(listedTargets(saved).map(appNameOf).filter((n): n is string => !!n));
  const change = (i: number, d: Draft) => setRows((all) => all.map((r, at) => (at === i ? d : r)));
  const save = () => {
    setStatus(null);
    const targets = targetsOf(rows);
    if (!Array.isArray(targets)) return setError(pageErrorText(() => nowT(t)(targets.key, { n: targets.n })));
    return run(async () => {
      const answer = await saveListEdits("openAppTargets", form.filled, targets, (s) => ({ selectedOpenAppId: chosenId ?? s.selectedOpenAppId }));
      setForm(fillTargets(answer.openAppTargets, answer.selectedOpenAppId ?? ""));
      setStatus(() => nowT(t)("saved"));
    });
  };
  return (
    <section className="form open-targets" aria-labelledby="open-targets-title">
      <h4 id="open-targets-title">{t("title")}</h4>
      <p className="muted">{t("intro")}</p>
      {rows.length === 0 && <p className="muted">{t("builtIn")}</p>}
      {rows.map((d, i) => {
        const app = appNameOf(d.target);
        return (
          <TargetRow
            key={d.target.id}
            draft={d}
            n={i + 1}
            chosen={d.target.id === chosenId}
            installed={!app || !looked.has(app) || found.has(app)}
            onChange={(next) => change(i, next)}
            onChoose={() => setChoice(d.target.id)}
            onRemove={() => setRows((all) => all.filter((_, at) => at !== i))}
            onMoveUp={i > 0 ? () => setRows((all) => [...all.slice(0, i - 1), all[i]!, all[i - 1]!, ...all.slice(i + 1)]) : null}
          />
        );
      })}
      <div className="settings-actions">
        <button
          type="button"
          onClick={() => setRows((all) => [...all, { target: { id: newId(), label: "", kind: "command", appName: null, command: "", args: [] }, args: "" }])}
        >
          {t("add")}
        </button>
        <button type="button" className="primary" disabled={busy} aria-busy={busy || undefined} onClick={() => void save()}>
          {busy ? t("saving") : t("save")}
        </button>
        {status && (
          <span role="status" className="muted">
            {status}
          </span>
        )}
      </div>
      <ErrorText error={error} />
    </section>
  );
}
