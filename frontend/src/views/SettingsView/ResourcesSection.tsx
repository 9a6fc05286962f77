// Prompts (both scopes), agent definitions, skills and slash commands, and
// the organisation's configuration files.
import { useCallback, useEffect, useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { SkillFolders } from "./SkillFolders";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  AGENT_FILES,
  AGENT_IMPORT_STRATEGIES,
  applyAgentImport,
  exportAgents,
  loadSelectedAgent,
  movePrompt,
  previewAgentImport,
  promptFolders,
  selectAgent,
  useSelectedAgent,
  type AgentImportPreview,
  type AgentImportResult,
  type AgentImportStrategy,
  agentDefinitionsAvailable,
  agentFilesAvailable,
  createPrompt,
  deleteAgent,
  deletePrompt,
  loadAgents,
  loadPrompts,
  loadSkills,
  loadSlashCommands,
  orgConfigAvailable,
  promptsAvailable,
  readAgentFile,
  readOrgConfig,
  saveAgent,
  skillsAvailable,
  slashCommandsAvailable,
  updatePrompt,
  useResources,
  writeAgentFile,
  writeOrgConfig,
  type AgentDefinition,
  type AgentFile,
  type OrgConfigKind,
  type PromptDraft,
  type PromptEntry,
} from "../../stores/resources";
import { useSettings } from "../../stores/settings";
import { useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";

function TextField({ label, value, onChange, multiline }: { label: string; value: string; onChange: (v: string) => void; multiline?: boolean }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {multiline ? (
        <textarea id={id} rows={6} value={value} spellCheck={false} onChange={(e) => onChange(e.target.value)} />
      ) : (
        <input id={id} value={value} spellCheck={false} onChange={(e) => onChange(e.target.value)} />
      )}
    </div>
  );
}

type PromptEdit = { mode: "new" } | { mode: "edit"; entry: PromptEntry };

function PromptForm({ workspaceId, edit, onDone }: { workspaceId: string; edit: PromptEdit; onDone: () => void }) {
  const { t } = useTranslation("settings");
  const entry = edit.mode === "edit" ? edit.entry : null;
  const [scope, setScope] = useState<"global" | "workspace">(entry?.scope ?? "workspace");
  const [draft, setDraft] = useState<PromptDraft>({
    name: entry?.name ?? "",
    description: entry?.description ?? "",
    argumentHint: entry?.argumentHint ?? "",
    content: entry?.content ?? "",
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const title = entry ? t("resourcesSection.edit", { name: entry.name }) : t("resourcesSection.create");
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      if (entry) await updatePrompt(workspaceId, entry.path, draft);
      else await createPrompt(workspaceId, scope, draft);
      onDone();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      className="form"
      aria-label={title}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {!entry && (
        <label className="field">
          <span>{t("resourcesSection.scope")}</span>
          <select value={scope} onChange={(e) => setScope(e.target.value === "global" ? "global" : "workspace")}>
            <option value="workspace">{t("resourcesSection.workspace")}</option>
            <option value="global">{t("resourcesSection.global")}</option>
          </select>
        </label>
      )}
      <TextField label={t("resourcesSection.name")} value={draft.name} onChange={(name) => setDraft({ ...draft, name })} />
      <TextField label={t("resourcesSection.description")} value={draft.description} onChange={(description) => setDraft({ ...draft, description })} />
      <TextField label={t("resourcesSection.content")} value={draft.content} multiline onChange={(content) => setDraft({ ...draft, content })} />
      <ErrorText error={error} />
      <div className="settings-actions">
        <button type="submit" disabled={busy}>
          {t("save")}
        </button>
        <button type="button" onClick={onDone}>
          {t("cancel")}
        </button>
      </div>
    </form>
  );
}

function Prompts({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("settings");
  const prompts = useResources((s) => s.prompts);
  const error = useResources((s) => s.errors.prompts);
  const [edit, setEdit] = useState<PromptEdit | null>(null);
  const [removing, setRemoving] = useState<PromptEntry | null>(null);
  const [moveError, setMoveError] = useState<string | null>(null);
  const [folders, setFolders] = useState<{ global: string; workspace: string } | null>(null);
  useEffect(() => {
    void loadPrompts(workspaceId);
    let alive = true;
    setFolders(null);
    promptFolders(workspaceId).then(
      (found) => alive && setFolders(found),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [workspaceId]);
  return (
    <>
      <ErrorText error={error ?? moveError} />
      {(["workspace", "global"] as const).map((scope) => {
        const items = (prompts ?? []).filter((p) => p.scope === scope);
        const label = `${t("resourcesSection.prompts")} · ${t(`resourcesSection.${scope}`)}`;
        return (
          <div key={scope}>
            <h5>{label}</h5>
            {folders && (
              <p className="settings-hint">
                {t("resourcesSection.promptFolder")} <code>{folders[scope]}</code>
              </p>
            )}
            {items.length === 0 ? (
              <p className="settings-hint">{t("resourcesSection.empty")}</p>
            ) : (
              <ul className="settings-list" aria-label={label}>
                {items.map((p) => (
                  <li key={p.path}>
                    <span className="grow" title={p.path}>
                      <strong>{p.name}</strong>
                      {p.description ? ` — ${p.description}` : ""}
                    </span>
                    <button type="button" aria-label={t("resourcesSection.edit", { name: p.name })} onClick={() => setEdit({ mode: "edit", entry: p })}>
                      ✎
                    </button>
                    <button
                      type="button"
                      onClick={() => {
                        setMoveError(null);
                        movePrompt(workspaceId, p.path, scope === "global" ? "workspace" : "global").catch((e) => setMoveError(errorText(e)));
                      }}
                    >
                      {t(scope === "global" ? "resourcesSection.moveToWorkspace" : "resourcesSection.moveToGlobal", { name: p.name })}
                    </button>
                    <button type="button" aria-label={t("resourcesSection.delete", { name: p.name })} onClick={() => setRemoving(p)}>
                      <Icon name="trash" />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        );
      })}
      {edit ? (
        <PromptForm key={edit.mode === "edit" ? edit.entry.path : "new"} workspaceId={workspaceId} edit={edit} onDone={() => setEdit(null)} />
      ) : (
        <div className="settings-actions">
          <button type="button" onClick={() => setEdit({ mode: "new" })}>
            {t("resourcesSection.create")}
          </button>
        </div>
      )}
      {removing && (
        <ConfirmDialog
          title={t("resourcesSection.delete", { name: removing.name })}
          body={t("resourcesSection.confirmDelete", { name: removing.name })}
          confirmLabel={t("resourcesSection.deleteConfirm")}
          danger
          onConfirm={() => deletePrompt(workspaceId, removing.path)}
          onClose={() => setRemoving(null)}
        />
      )}
    </>
  );
}

// Agents written to a file to take to another installation, and a file's
// agents brought in after a look at what they add and replace.
function AgentTransfer({ agentIds }: { agentIds: string[] }) {
  const { t } = useTranslation("settings");
  const [exportPath, setExportPath] = useState("");
  const [importPath, setImportPath] = useState("");
  const [preview, setPreview] = useState<AgentImportPreview | null>(null);
  const [strategy, setStrategy] = useState<AgentImportStrategy>("skip");
  const [result, setResult] = useState<AgentImportResult | null>(null);
  const [exported, setExported] = useState(false);
  const { error, run: act } = useAction();
  return (
    <div className="form">
      <form
        aria-label={t("resourcesSection.exportAgents")}
        onSubmit={(e) => {
          e.preventDefault();
          setExported(false);
          void act(async () => {
            await exportAgents(agentIds, exportPath);
            setExported(true);
          });
        }}
      >
        <TextField label={t("resourcesSection.exportPath")} value={exportPath} onChange={setExportPath} />
        <div className="settings-actions">
          <button type="submit" disabled={!exportPath.trim() || agentIds.length === 0}>
            {t("resourcesSection.exportAgents")}
          </button>
          {exported && <span role="status">{t("resourcesSection.exported", { count: agentIds.length })}</span>}
        </div>
      </form>
      <form
        aria-label={t("resourcesSection.importAgents")}
        onSubmit={(e) => {
          e.preventDefault();
          setResult(null);
          void act(async () => setPreview(await previewAgentImport(importPath)));
        }}
      >
        <TextField
          label={t("resourcesSection.importPath")}
          value={importPath}
          onChange={(v) => {
            setImportPath(v);
            setPreview(null);
          }}
        />
        <div className="settings-actions">
          <button type="submit" disabled={!importPath.trim()}>
            {t("resourcesSection.previewImport")}
          </button>
        </div>
      </form>
      {preview && (
        <>
          <p role="status">{t("resourcesSection.importSummary", { total: preview.summary.total, added: preview.summary.newCount, replaced: preview.summary.updateCount })}</p>
          <table className="settings-table" aria-label={t("resourcesSection.importPreview")}>
            <thead>
              <tr>
                <th scope="col">{t("resourcesSection.name")}</th>
                <th scope="col">{t("resourcesSection.agentId")}</th>
                <th scope="col">{t("resourcesSection.importStatus")}</th>
              </tr>
            </thead>
            <tbody>
              {preview.items.map((item) => (
                <tr key={item.data.id}>
                  <td>{item.data.name}</td>
                  <td>
                    <code>{item.data.id}</code>
                  </td>
                  <td>{item.conflict ? t("resourcesSection.importReplaces") : t("resourcesSection.importAdds")}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <label className="field">
            <span>{t("resourcesSection.importStrategy")}</span>
            <select value={strategy} onChange={(e) => setStrategy(e.target.value as AgentImportStrategy)}>
              {AGENT_IMPORT_STRATEGIES.map((s) => (
                <option key={s} value={s}>
                  {t(`resourcesSection.strategy.${s}`)}
                </option>
              ))}
            </select>
          </label>
          <div className="settings-actions">
            <button
              type="button"
              onClick={() =>
                void act(async () => {
                  setResult(await applyAgentImport(preview, strategy));
                  setPreview(null);
                })
              }
            >
              {t("resourcesSection.importAgents")}
            </button>
          </div>
        </>
      )}
      {result && (
        <p role="status">
          {t("resourcesSection.imported", { imported: result.imported, updated: result.updated, skipped: result.skipped })}
          {result.errors.length > 0 && ` ${result.errors.join("; ")}`}
        </p>
      )}
      <ErrorText error={error} />
    </div>
  );
}

function Agents() {
  const { t } = useTranslation("settings");
  const agents = useResources((s) => s.agents);
  const error = useResources((s) => s.errors.agents);
  const [edit, setEdit] = useState<{ agent: AgentDefinition; isNew: boolean } | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<AgentDefinition | null>(null);
  const selected = useSelectedAgent((s) => s.id);
  const [selectError, setSelectError] = useState<string | null>(null);
  useEffect(() => {
    void loadAgents();
    void loadSelectedAgent().catch((e) => setSelectError(errorText(e)));
  }, []);
  const choose = (id: string | null) => {
    setSelectError(null);
    selectAgent(id).catch((e) => setSelectError(errorText(e)));
  };
  const save = async () => {
    if (!edit) return;
    setFormError(null);
    try {
      await saveAgent(edit.agent, edit.isNew);
      setEdit(null);
    } catch (e) {
      setFormError(errorText(e));
    }
  };
  return (
    <>
      <ErrorText error={error ?? selectError} />
      {agents && agents.length === 0 && <p className="settings-hint">{t("resourcesSection.empty")}</p>}
      {agents && agents.length > 0 && (
        <ul className="settings-list" aria-label={t("resourcesSection.agents")}>
          {agents.map((a) => (
            <li key={a.id}>
              <span className="grow">
                <strong>{a.name}</strong> <code>{a.id}</code>
                {a.id === selected && <span className="pill">{t("resourcesSection.inUse")}</span>}
              </span>
              {a.id === selected ? (
                <button type="button" onClick={() => choose(null)}>
                  {t("resourcesSection.stopUsing", { name: a.name })}
                </button>
              ) : (
                <button type="button" onClick={() => choose(a.id)}>
                  {t("resourcesSection.use", { name: a.name })}
                </button>
              )}
              <button type="button" aria-label={t("resourcesSection.edit", { name: a.name })} onClick={() => setEdit({ agent: a, isNew: false })}>
                ✎
              </button>
              <button type="button" aria-label={t("resourcesSection.delete", { name: a.name })} onClick={() => setRemoving(a)}>
                <Icon name="trash" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {edit ? (
        <form
          className="form"
          aria-label={edit.isNew ? t("resourcesSection.createAgent") : t("resourcesSection.edit", { name: edit.agent.name })}
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          {edit.isNew && <TextField label={t("resourcesSection.id")} value={edit.agent.id} onChange={(id) => setEdit({ ...edit, agent: { ...edit.agent, id } })} />}
          <TextField label={t("resourcesSection.name")} value={edit.agent.name} onChange={(name) => setEdit({ ...edit, agent: { ...edit.agent, name } })} />
          <TextField label={t("resourcesSection.content")} value={edit.agent.prompt ?? ""} multiline onChange={(prompt) => setEdit({ ...edit, agent: { ...edit.agent, prompt } })} />
          <ErrorText error={formError} />
          <div className="settings-actions">
            <button type="submit">{t("save")}</button>
            <button type="button" onClick={() => setEdit(null)}>
              {t("cancel")}
            </button>
          </div>
        </form>
      ) : (
        <div className="settings-actions">
          <button type="button" onClick={() => setEdit({ agent: { id: "", name: "", prompt: "" }, isNew: true })}>
            {t("resourcesSection.createAgent")}
          </button>
        </div>
      )}
      <AgentTransfer agentIds={(agents ?? []).map((a) => a.id)} />
      {removing && (
        <ConfirmDialog
          title={t("resourcesSection.delete", { name: removing.name })}
          body={t("resourcesSection.confirmDelete", { name: removing.name })}
          confirmLabel={t("resourcesSection.deleteConfirm")}
          danger
          onConfirm={() => deleteAgent(removing.id)}
          onClose={() => setRemoving(null)}
        />
      )}
    </>
  );
}

function Listing({ kind, workspaceId }: { kind: "skills" | "commands"; workspaceId: string | null }) {
  const { t } = useTranslation("settings");
  const items = useResources((s) => s[kind]);
  const error = useResources((s) => s.errors[kind]);
  const roots = useSettings((s) => (s.settings?.customSkillDirectories as string[] | undefined) ?? []);
  useEffect(() => {
    if (kind === "skills" && workspaceId) void loadSkills(workspaceId, roots);
    if (kind === "commands") void loadSlashCommands(workspaceId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind, workspaceId]);
  const label = t(`resourcesSection.${kind}`);
  return (
    <>
      <ErrorText error={error} />
      {items && items.length === 0 && <p className="settings-hint">{t("resourcesSection.empty")}</p>}
      {items && items.length > 0 && (
        <ul className="settings-list" aria-label={label}>
          {items.map((item) => (
            <li key={item.path || item.name}>
              <span className="grow" title={item.path}>
                <strong>{kind === "commands" ? `/${item.name}` : item.name}</strong>
                {item.description ? ` — ${item.description}` : ""}
              </span>
              <span className="settings-hint">{item.source}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

interface TextFile {
  exists: boolean;
  content: string;
  truncated?: boolean;
}

// One text file of a few, chosen by a select, read and saved whole. A choice
// `readable` refuses is not read (`blocked` says why); a file cut at the reader's limit is shown and never saved back, which would
// lose its end; `missingNote` is shown for a file that does not exist yet.
function TextFileForm<K extends string>(props: {
  choices: readonly { value: K; label: string }[];
  initial: K;
  read: (choice: K) => Promise<TextFile>;
  write: (choice: K, content: string) => Promise<void>;
  readable?: (choice: K) => boolean;
  blocked?: string;
  missingNote?: string;
}) {
  const { t } = useTranslation("settings");
  const { read, write } = props;
  const [choice, setChoice] = useState<K>(props.initial);
  const [loaded, setLoaded] = useState<{ exists: boolean; truncated: boolean } | null>(null);
  const [content, setContent] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const { error: saveError, run } = useAction();
  const error = loadError ?? saveError;
  const canRead = props.readable?.(choice) ?? true;
  useEffect(() => {
    let alive = true;
    setContent(null);
    setLoaded(null);
    setSaved(false);
    setLoadError(null);
    if (!canRead) return;
    read(choice).then(
      (file) => {
        if (!alive) return;
        setLoaded({ exists: file.exists, truncated: file.truncated === true });
        setContent(file.content);
      },
      (e) => alive && setLoadError(errorText(e)),
    );
    return () => {
      alive = false;
    };
  }, [choice, read, canRead]);
  const save = () => {
    setSaved(false);
    return run(async () => {
      await write(choice, content ?? "");
      setLoaded((l) => (l ? { ...l, exists: true } : l));
      setSaved(true);
    });
  };
  return (
    <form
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <label className="field">
        <span>{t("resourcesSection.file")}</span>
        <select value={choice} onChange={(e) => setChoice(e.target.value as K)}>
          {props.choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      {!canRead && props.blocked && <p>{props.blocked}</p>}
      {props.missingNote && loaded && !loaded.exists && <p className="muted">{props.missingNote}</p>}
      {loaded?.truncated && (
        <p className="warn" role="status">
          {t("resourcesSection.fileTruncated")}
        </p>
      )}
      {content !== null && <TextField label={t("resourcesSection.content")} value={content} multiline onChange={setContent} />}
      <ErrorText error={error} />
      <div className="settings-actions">
        <button type="submit" disabled={content === null || !!loaded?.truncated}>
          {t("save")}
        </button>
        {saved && <span role="status">{t("saved")}</span>}
      </div>
    </form>
  );
}

const ORG_FILES: readonly { value: OrgConfigKind; label: string }[] = [
  { value: "claude-md", label: "CLAUDE.md" },
  { value: "claude-json", label: ".claude.json" },
];

function OrgFiles() {
  return <TextFileForm choices={ORG_FILES} initial="claude-md" read={readOrgConfig} write={writeOrgConfig} />;
}

// AGENTS.md and CLAUDE.md of the chosen workspace and of the global home, and
// Codex's config.toml, edited as text.
function AgentFiles({ workspaceId }: { workspaceId: string | null }) {
  const { t } = useTranslation("settings");
  const choices = useMemo(() => AGENT_FILES.map((f) => ({ value: f, label: t(`resourcesSection.agentFile.${f}`) })), [t]);
  const read = useCallback((file: AgentFile) => readAgentFile(file, workspaceId), [workspaceId]);
  const readable = (file: AgentFile) => !file.startsWith("workspace-") || !!workspaceId;
  const write = useCallback((file: AgentFile, content: string) => writeAgentFile(file, workspaceId, content), [workspaceId]);
  return (
    <TextFileForm
      choices={choices}
      initial={workspaceId ? "workspace-agents" : "global-agents"}
      read={read}
      write={write}
      readable={readable}
      blocked={t("resourcesSection.noWorkspaceFile")}
      missingNote={t("resourcesSection.fileMissing")}
    />
  );
}

export default function ResourcesSection() {
  const { t } = useTranslation("settings");
  const workspaces = useWorkspaces((s) => s.workspaces);
  const active = useUi((s) => s.activeWorkspaceId);
  const [chosen, setChosen] = useState<string | null>(null);
  const workspaceId = chosen ?? (workspaces.some((w) => w.id === active) ? active : (workspaces[0]?.id ?? null));
  return (
    <>
      <label className="field">
        <span>{t("resourcesSection.workspaceChoice")}</span>
        <select value={workspaceId ?? ""} onChange={(e) => setChosen(e.target.value || null)}>
          {workspaces.length === 0 && <option value="">{t("none")}</option>}
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
      </label>
      <h4>{t("resourcesSection.prompts")}</h4>
      {!promptsAvailable() ? <p>{t("unavailable")}</p> : workspaceId ? <Prompts workspaceId={workspaceId} /> : <p>{t("resourcesSection.noWorkspace")}</p>}
      <h4>{t("resourcesSection.agents")}</h4>
      {agentDefinitionsAvailable() ? <Agents /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.skills")}</h4>
      <SkillFolders />
      {!skillsAvailable() ? <p>{t("unavailable")}</p> : workspaceId ? <Listing kind="skills" workspaceId={workspaceId} /> : <p>{t("resourcesSection.noWorkspace")}</p>}
      <h4>{t("resourcesSection.commands")}</h4>
      {slashCommandsAvailable() ? <Listing kind="commands" workspaceId={workspaceId} /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.agentFiles")}</h4>
      {agentFilesAvailable() ? <AgentFiles workspaceId={workspaceId} /> : <p>{t("unavailable")}</p>}
      <h4>{t("resourcesSection.orgFiles")}</h4>
      {orgConfigAvailable() ? <OrgFiles /> : <p>{t("unavailable")}</p>}
    </>
  );
}
