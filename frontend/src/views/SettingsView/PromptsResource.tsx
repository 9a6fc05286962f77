// The workspace's and the global prompts: listed, written, moved between
// the two scopes and deleted.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useAction } from "../../components/useAction";
import { ErrorText } from "../../components/Dialog";
import { Icon } from "../../components/Icon";
import { errorText } from "../../stores/errors";
import {
  movePrompt,
  promptFolders,
  createPrompt,
  deletePrompt,
  loadPrompts,
  updatePrompt,
  useResources,
  type PromptDraft,
  type PromptEntry,
} from "../../stores/resources";
import { TextField } from "./TextField";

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
  const { busy, error, run } = useAction();
  const title = entry ? t("resourcesSection.edit", { name: entry.name }) : t("resourcesSection.create");
  const save = () =>
    run(async () => {
      if (entry) await updatePrompt(workspaceId, entry.path, draft);
      else await createPrompt(workspaceId, scope, draft);
    }, onDone);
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

export function Prompts({ workspaceId }: { workspaceId: string }) {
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
