// What Codex offers beside the Git tab's commit box: a review of the
// changes, and the prompt the commit message would be written from, read
// before generating.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { NotServedButton } from "../../components/NotServed";
import { useAction } from "../../components/useAction";
import { registerStrings } from "../../i18n";
import { getCommitMessagePrompt, getCommitMessagePromptAvailable } from "../../stores/git/commands";
import { GitReviewButton } from "./ReviewDialog";
import { strings } from "./strings";

// The Git tab loads this part without the conversation view: its words come along.
registerStrings("conversation", strings);

export default function CodexGitTools({ workspaceId, onGenerate, busy }: { workspaceId: string; onGenerate: () => void; busy: boolean }) {
  const { t, i18n } = useTranslation("conversation");
  // The dialog open, and the prompt once it came (null while it loads).
  const [open, setOpen] = useState(false);
  const [text, setText] = useState<string | null>(null);
  const load = useAction();
  const preview = () => {
    setOpen(true);
    setText(null);
    void load.run(async () => {
      const found = await getCommitMessagePrompt({ workspaceId, language: i18n.language.startsWith("zh") ? "zh" : "en" });
      setText(typeof found === "string" ? found : "");
    });
  };
  const close = () => setOpen(false);
  const shown = text ?? (load.error ? "" : null);
  return (
    <>
      <GitReviewButton workspaceId={workspaceId} />
      {getCommitMessagePromptAvailable() ? (
        <button type="button" className="small" onClick={preview} disabled={busy}>
          {t("commitPrompt")}
        </button>
      ) : (
        <NotServedButton className="small">{t("commitPrompt")}</NotServedButton>
      )}
      {open && (
        <Dialog
          title={t("commitPromptTitle")}
          onClose={close}
          wide
          footer={
            <>
              <button type="button" onClick={close}>
                {t("close")}
              </button>
              <button
                type="button"
                className="primary"
                disabled={busy || shown === null || !!load.error}
                onClick={() => {
                  close();
                  onGenerate();
                }}
              >
                {t("commitPromptGenerate")}
              </button>
            </>
          }
        >
          {shown === null ? (
            <p role="status">{t("loadingShort")}</p>
          ) : (
            <pre className="stderr-log" role="region" tabIndex={0} aria-label={t("commitPromptTitle")}>
              {shown}
            </pre>
          )}
          <ErrorText error={load.error} />
        </Dialog>
      )}
    </>
  );
}
