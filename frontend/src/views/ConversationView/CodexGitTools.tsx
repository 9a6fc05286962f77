// What Codex offers beside the Git tab's commit box: a review of the
// changes, and the prompt the commit message would be written from, read
// before generating.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { NotServedButton } from "../../components/NotServed";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { getCommitMessagePrompt, getCommitMessagePromptAvailable } from "../../stores/git/commands";
import { GitReviewButton } from "./ReviewDialog";
import { strings } from "./strings";

// The Git tab loads this part without the conversation view: its words come along.
registerStrings("conversation", strings);

export default function CodexGitTools({ workspaceId, onGenerate, busy }: { workspaceId: string; onGenerate: () => void; busy: boolean }) {
  const { t, i18n } = useTranslation("conversation");
  const [prompt, setPrompt] = useState<{ text: string | null; error: string | null } | null>(null);
  const preview = async () => {
    setPrompt({ text: null, error: null });
    try {
      const text = await getCommitMessagePrompt({ workspaceId, language: i18n.language.startsWith("zh") ? "zh" : "en" });
      setPrompt({ text: typeof text === "string" ? text : "", error: null });
    } catch (e) {
      setPrompt({ text: "", error: errorText(e) });
    }
  };
  return (
    <>
      <GitReviewButton workspaceId={workspaceId} />
      {getCommitMessagePromptAvailable() ? (
        <button type="button" className="small" onClick={() => void preview()} disabled={busy}>
          {t("commitPrompt")}
        </button>
      ) : (
        <NotServedButton className="small">{t("commitPrompt")}</NotServedButton>
      )}
      {prompt && (
        <Dialog
          title={t("commitPromptTitle")}
          onClose={() => setPrompt(null)}
          wide
          footer={
            <>
              <button type="button" onClick={() => setPrompt(null)}>
                {t("close")}
              </button>
              <button
                type="button"
                className="primary"
                disabled={busy || prompt.text === null || !!prompt.error}
                onClick={() => {
                  setPrompt(null);
                  onGenerate();
                }}
              >
                {t("commitPromptGenerate")}
              </button>
            </>
          }
        >
          {prompt.text === null ? (
            <p role="status">{t("loadingShort")}</p>
          ) : (
            <pre className="stderr-log" role="region" tabIndex={0} aria-label={t("commitPromptTitle")}>
              {prompt.text}
            </pre>
          )}
          <ErrorText error={prompt.error} />
        </Dialog>
      )}
    </>
  );
}
