// A full copy of a workspace's repository in a folder for copies.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { useSettings, selectWorkspaceGroups } from "../../stores/settings";
import { closeDialog, selectWorkspace } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { addClone, useWorkspaces } from "../../stores/workspaces";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

export default function ClonePrompt({ sourceId }: { sourceId: string }) {
  const { t } = useTranslation();
  const source = useWorkspaces((s) => s.workspaces.find((w) => w.id === sourceId));
  const groups = useSettings(selectWorkspaceGroups);
  const groupFolder = groups.find((g) => g.id === source?.settings?.groupId)?.copiesFolder ?? "";
  const parentFolder = source ? source.path.replace(/\/[^/]+\/?$/, "") : "";
  const [name, setName] = useState(source ? `${source.name}-copy` : "");
  const [folder, setFolder] = useState(groupFolder || parentFolder);
  const { busy, error, run, setError } = useAction();

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (!name.trim() || !folder.trim()) {
      setError(pageErrorText(() => nowT(t)("clone.missing")));
      return;
    }
    await run(async () => selectWorkspace((await addClone(sourceId, name.trim(), folder.trim())).id), closeDialog);
  };

  return (
    <Dialog title={source ? `${t("clone.title")}: ${displayName(source)}` : t("clone.title")} onClose={closeDialog}>
      <form className="form" onSubmit={submit}>
        <label className="field">
          <span>{t("clone.name")}</span>
          <input type="text" value={name} onChange={(e) => setName(e.target.value)} autoFocus spellCheck={false} />
        </label>
        <label className="field">
          <span>{t("clone.folder")}</span>
          <input type="text" value={folder} onChange={(e) => setFolder(e.target.value)} spellCheck={false} />
        </label>
        {busy && (
          <p role="status" className="muted">
            <span className="spinner" aria-hidden="true" /> {t("clone.creating")}
          </p>
        )}
        <ErrorText error={error} />
        <div className="dialog-footer">
          <button type="button" onClick={closeDialog} disabled={busy}>
            {t("app.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy}>
            {t("app.create")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
