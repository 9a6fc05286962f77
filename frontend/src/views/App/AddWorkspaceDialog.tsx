import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { errorText, invoke, invokePlugin, isAvailable, transport } from "../../native";
import { notify } from "../../stores/notices";
import { closeDialog, selectWorkspace } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { addWorkspace } from "../../stores/workspaces";

// Whether the native side takes the path as a folder; true when it cannot tell.
export async function isFolder(path: string): Promise<boolean> {
  if (!isAvailable("is_workspace_path_dir")) return true;
  return (await invoke("is_workspace_path_dir", { path })) === true;
}

export function AddWorkspaceDialog() {
  const { t } = useTranslation();
  const [path, setPath] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const canChoose = transport() === "desktop";

  const choose = async () => {
    try {
      const picked = await invokePlugin<string | string[] | null>("plugin:dialog|open", {
        options: { directory: true, multiple: false, title: t("add.title") },
      });
      const first = Array.isArray(picked) ? picked[0] : picked;
      if (first) setPath(first);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    const trimmed = path.trim();
    if (!trimmed) {
      setError(t("add.emptyPath"));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      if (!(await isFolder(trimmed))) {
        setError(t("add.notAFolder", { path: trimmed }));
        setBusy(false);
        return;
      }
      const info = await addWorkspace(trimmed);
      selectWorkspace(info.id);
      notify("success", t("add.added", { name: displayName(info) }));
      closeDialog();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <Dialog title={t("add.title")} onClose={closeDialog}>
      <form onSubmit={submit} className="form">
        <label className="field">
          <span>{t("add.folderPath")}</span>
          <input
            type="text"
            value={path}
            onChange={(e) => setPath(e.target.value)}
            placeholder="/home/me/project"
            autoFocus
            spellCheck={false}
            autoCapitalize="off"
            aria-invalid={!!error}
            aria-describedby={error ? "add-ws-error" : undefined}
          />
        </label>
        {canChoose && (
          <button type="button" onClick={choose} disabled={busy}>
            {t("add.choose")}
          </button>
        )}
        {canChoose && <p className="muted">{t("add.dropHint")}</p>}
        <ErrorText error={error} id="add-ws-error" />
        <div className="dialog-footer">
          <button type="button" onClick={closeDialog} disabled={busy}>
            {t("app.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy} aria-busy={busy}>
            {busy ? t("add.adding") : t("app.add")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
