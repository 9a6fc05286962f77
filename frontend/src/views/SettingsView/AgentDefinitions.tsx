// The agent definitions: listed, edited, deleted, and carried between
// installations as a file.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  AGENT_IMPORT_STRATEGIES,
  applyAgentImport,
  exportAgents,
  loadSelectedAgent,
  previewAgentImport,
  selectAgent,
  useSelectedAgent,
  type AgentImportPreview,
  type AgentImportResult,
  type AgentImportStrategy,
  deleteAgent,
  loadAgents,
  saveAgent,
  useResources,
  type AgentDefinition,
} from "../../stores/resources";
import { TextField } from "./TextField";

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

export function Agents() {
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
