// The commit message, a message written by the workspace's agent on request,
// and the commit itself.
import { lazy, Suspense, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useNamedAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import { generateCommitMessageAvailable } from "../../stores/git/commands";
import { gitCall } from "../../stores/git/commands";
import { gitChange } from "../../stores/git";
import { notify } from "../../stores/notices";
import { openOverlay } from "../../stores/ui";
import { pageErrorText } from "../../i18n/pageError";

// Codex's review and prompt preview, loaded with the conversation view's part for them.
const CodexGitTools = lazy(() => import("../ConversationView/CodexGitTools"));

// The native answers that mean the message writer, Codex, is not at hand.
const NEEDS_CODEX = /requires the Codex CLI|ensure the Codex CLI is installed/;

const drafts = new Map<string, string>();

export function CommitBox({ workspaceId, stagedCount }: { workspaceId: string; stagedCount: number }) {
  const { t, i18n } = useTranslation("git");
  const [message, setMessageState] = useState(() => drafts.get(workspaceId) ?? "");
  const { busy, running, error, run, setError } = useNamedAction<"commit" | "generate">();
  const [needsCodex, setNeedsCodex] = useState<string | null>(null);
  // The agent that writes the message runs beside the window only.
  const canGenerate = generateCommitMessageAvailable();
  const setMessage = (text: string) => {
    drafts.set(workspaceId, text);
    setMessageState(text);
  };
  const commit = async () => {
    if (!message.trim()) return setError(pageErrorText(() => nowT(t)("commitNeedsMessage")));
    if (stagedCount === 0) return setError(pageErrorText(() => nowT(t)("commitNothing")));
    await run("commit", async () => {
      // A message is at hand now: the notice about writing one is over.
      setNeedsCodex(null);
      await gitChange("commit_git", { workspaceId, message });
      setMessage("");
      notify("success", () => nowT(t)("committed"));
    });
  };
  const generate = () =>
    run("generate", async () => {
      setNeedsCodex(null);
      try {
        const answer = await gitCall("generate_commit_message", { workspaceId, language: i18n.language.startsWith("zh") ? "zh" : "en" });
        if (typeof answer === "string" && answer.trim()) setMessage(answer.trim());
      } catch (e) {
        // Codex missing is told beside the buttons with a way to set it up, not as a failure.
        const text = errorText(e);
        if (!NEEDS_CODEX.test(text)) throw e;
        setNeedsCodex(text);
      }
    });
  return (
    <div className="git-commit">
      <textarea
        aria-label={t("commitMessage")}
        placeholder={t("commitMessage")}
        value={message}
        rows={3}
        onChange={(e) => setMessage(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) void commit();
        }}
      />
      <ErrorText error={error} />
      {needsCodex && (
        <div className="git-needs-codex" role="alert">
          <p>
            {t("needsCodex")}
          </p>
          <button type="button" className="small" onClick={() => openOverlay("settings", "agents")}>
            {t("setUpCodex")}
          </button>
        </div>
      )}
      <div className="git-commit-actions">
        <button
          type="button"
          className="small"
          onClick={generate}
          disabled={busy || !canGenerate}
          aria-busy={running === "generate"}
          title={canGenerate ? undefined : t("notAvailable")}
        >
          {running === "generate" ? t("generating") : t("generate")}
        </button>
        {!canGenerate && <span className="muted git-not-here">{t("notAvailable")}</span>}
        <Suspense fallback={null}>
          <CodexGitTools workspaceId={workspaceId} onGenerate={() => void generate()} busy={busy} />
        </Suspense>
        <button type="button" className="primary" onClick={commit} disabled={busy} aria-busy={running === "commit"}>
          {running === "commit" ? t("committing") : t("commit")}
        </button>
      </div>
    </div>
  );
}
