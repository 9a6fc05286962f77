// The OpenCode session of a conversation, from its menu: exported to a JSON
// file, a file (or link) imported as a session of the workspace and opened,
// and a public link asked for.
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ActionButtons, Dialog, ErrorText } from "../../components/Dialog";
import type { MenuItem } from "../../components/Menu";
import { useAction } from "../../components/useAction";
import {
  exportOpenCodeSession,
  importOpenCodeSession,
  openCodeAvailable,
  openCodeSessionOf,
  shareOpenCodeSession,
} from "../../stores/agents/opencode";
import "../../stores/agents/opencodeStrings";
import { loadSessions, openSession } from "../../stores/sessionCatalog";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

type Open = "export" | "import" | null;

function ExportDialog({ workspaceId, sessionId, onClose }: { workspaceId: string; sessionId: string; onClose: () => void }) {
  const { t } = useTranslation("opencode");
  const hint = useId();
  const [path, setPath] = useState("");
  const [done, setDone] = useState<string | null>(null);
  const { busy, error, run } = useAction();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => setDone((await exportOpenCodeSession(workspaceId, sessionId, path)).filePath));
  };
  return (
    <Dialog title={t("session.exportTitle")} onClose={onClose} closeButton={!!done}>
      <form onSubmit={submit}>
        <label>
          {t("session.outputPath")}
          <input type="text" value={path} onChange={(e) => setPath(e.target.value)} aria-describedby={hint} />
        </label>
        <p className="muted" id={hint}>
          {t("session.outputPathHint")}
        </p>
        {done && <p role="status">{t("session.exported", { path: done })}</p>}
        <ErrorText error={error} />
        <div className="dialog-footer">
          <ActionButtons label={t("session.exportAction")} busy={busy} onCancel={onClose} />
        </div>
      </form>
    </Dialog>
  );
}

function ImportDialog({ workspaceId, onClose }: { workspaceId: string; onClose: () => void }) {
  const { t } = useTranslation("opencode");
  const [source, setSource] = useState("");
  const [done, setDone] = useState<{ sessionId: string | null } | null>(null);
  const { busy, error, run } = useAction();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!source.trim()) return;
    void run(async () => {
      setDone(await importOpenCodeSession(workspaceId, source.trim()));
      void loadSessions(workspaceId).catch(() => undefined);
    });
  };
  return (
    <Dialog title={t("session.importTitle")} onClose={onClose} closeButton={!!done}>
      <form onSubmit={submit}>
        <label>
          {t("session.source")}
          <input type="text" value={source} onChange={(e) => setSource(e.target.value)} required />
        </label>
        {done && <p role="status">{done.sessionId ? t("session.imported", { id: done.sessionId }) : t("session.importedNoId")}</p>}
        {done?.sessionId && (
          <button
            type="button"
            onClick={() => {
              openSession(workspaceId, { sessionId: `opencode:${done.sessionId}`, engine: "opencode", title: "" });
              onClose();
            }}
          >
            {t("session.open")}
          </button>
        )}
        <ErrorText error={error} />
        <div className="dialog-footer">
          <ActionButtons label={t("session.importAction")} busy={busy} onCancel={onClose} />
        </div>
      </form>
    </Dialog>
  );
}

// The conversation menu's OpenCode items and what they open.
export function useOpenCodeSessionMenu(
  workspaceId: string,
  engine: string,
  threadId: string | null,
  sessionId: string | null,
): { items: MenuItem[]; element: ReactNode } {
  const { t } = useTranslation("opencode");
  const { t: tApp } = useTranslation();
  const [open, setOpen] = useState<Open>(null);
  const [note, setNote] = useKeptText();
  const sharing = useAction();
  if (engine !== "opencode") return { items: [], element: null };
  // Where the backend cannot reach OpenCode the items stay in the menu, disabled, saying why.
  if (!openCodeAvailable()) {
    const why = { onSelect: () => undefined, disabled: true, description: tApp("app.notServedHere") };
    return { items: [{ label: t("session.export"), ...why }, { label: t("session.import"), ...why }, { label: t("session.share"), ...why }], element: null };
  }
  const session = openCodeSessionOf(threadId, sessionId);
  const share = () => {
    if (!session) return;
    setNote(() => nowT(t)("session.sharing"));
    void sharing.run(async () => {
      const url = await shareOpenCodeSession(workspaceId, session);
      setNote(() => nowT(t)("session.shared", { url }));
    });
  };
  const items: MenuItem[] = [
    { label: t("session.export"), onSelect: () => setOpen("export"), disabled: !session },
    { label: t("session.import"), onSelect: () => setOpen("import") },
    { label: t("session.share"), onSelect: share, disabled: !session || sharing.busy },
  ];
  const element = (
    <>
      {sharing.error ? <ErrorText error={sharing.error} /> : note && <p role="status" className="muted">{note}</p>}
      {open === "export" && session && <ExportDialog workspaceId={workspaceId} sessionId={session} onClose={() => setOpen(null)} />}
      {open === "import" && <ImportDialog workspaceId={workspaceId} onClose={() => setOpen(null)} />}
    </>
  );
  return { items, element };
}
