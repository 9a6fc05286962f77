// The editor's second code intelligence: the language servers OpenCode runs
// for the workspace. Opened, it reads the file's diagnostics (which also
// tells whether any OpenCode language server takes the file), and offers
// the file's symbols, a workspace symbol search, and the definition and
// references at the cursor.
import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { NotServedButton } from "../../components/NotServed";
import { errorText } from "../../stores/errors";
import {
  isMissingQuery,
  openCodeAvailable,
  openCodeLsp,
  setOpenCodeLspPanel,
  useOpenCodeLspPanel,
  type LspAnswer,
  type LspPosition,
  type LspQuery,
} from "../../stores/agents/opencode";
import "../../stores/agents/opencodeStrings";
import "./OpenCodeCodeIntel.css";
import { openFile } from "../../stores/files";
import { useSettings } from "../../stores/settings";
import { workspaceById } from "../../stores/workspaces";

interface Shown {
  query: LspQuery;
  answer: LspAnswer | null;
  error: string | null;
  at: LspPosition | null;
}

const QUERY_LABELS = { diagnostics: "lsp.diagnostics", documentSymbols: "lsp.documentSymbols", symbols: "lsp.symbols", definition: "lsp.definition", references: "lsp.references" } as const;

export function OpenCodeCodeIntel({ workspaceId, path, position }: { workspaceId: string; path: string; position: () => LspPosition | null }) {
  const { t } = useTranslation("opencode");
  const id = useId();
  const enabled = useSettings((s) => s.settings?.opencodeEnabled === true);
  const open = useOpenCodeLspPanel((s) => s.open[workspaceId] === true);
  const [query, setQuery] = useState("");
  const [shown, setShown] = useState<Shown | null>(null);
  const [busy, setBusy] = useState(false);
  const root = workspaceById(workspaceId)?.path ?? "";

  // Only the latest question's answer is shown (a file left meanwhile, or a
  // second question, makes an earlier answer stale).
  const latest = useRef(0);
  const ask = (q: LspQuery) => {
    const at = q === "definition" || q === "references" ? position() : null;
    const asked = ++latest.current;
    const show = (next: Shown) => asked === latest.current && setShown(next);
    setBusy(true);
    setShown({ query: q, answer: null, error: null, at });
    openCodeLsp(workspaceId, q, { root, path, position: at ?? undefined, text: query })
      .then(
        (answer) => show({ query: q, answer, error: null, at }),
        (e) => show({ query: q, answer: null, error: errorText(e), at }),
      )
      .finally(() => asked === latest.current && setBusy(false));
  };

  useEffect(() => {
    latest.current += 1;
    setShown(null);
    setBusy(false);
    if (open) ask("diagnostics");
    // A new file (or the panel opened) starts from that file's diagnostics.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, path]);

  if (!enabled) return null;
  if (!openCodeAvailable())
    return (
      <div className="opencode-lsp">
        <NotServedButton>{t("lsp.region")}</NotServedButton>
      </div>
    );
  const relative = (file: string | null) => (file && root && file.startsWith(`${root.replace(/\/+$/, "")}/`) ? file.slice(root.replace(/\/+$/, "").length + 1) : file);
  const answer = shown?.answer;
  const missing = shown?.error && isMissingQuery(shown.error);
  return (
    <div className="opencode-lsp">
      <button type="button" aria-expanded={open} aria-controls={`${id}-panel`} onClick={() => setOpenCodeLspPanel(workspaceId, !open)}>
        {t("lsp.region")}
      </button>
      {open && (
        <div id={`${id}-panel`} role="region" aria-label={t("lsp.region")} className="opencode-lsp-panel">
          <div className="opencode-lsp-actions">
            {(["diagnostics", "documentSymbols", "definition", "references"] as const).map((q) => (
              <button key={q} type="button" disabled={busy} onClick={() => ask(q)}>
                {t(QUERY_LABELS[q])}
              </button>
            ))}
            <form
              onSubmit={(e) => {
                e.preventDefault();
                if (query.trim()) ask("symbols");
              }}
            >
              <input type="search" aria-label={t("lsp.symbolQuery")} value={query} onChange={(e) => setQuery(e.target.value)} />
              <button type="submit" disabled={busy || !query.trim()}>
                {t("lsp.symbols")}
              </button>
            </form>
          </div>
          {busy && <p role="status">{t("lsp.running")}</p>}
          {shown && !busy && (
            <div role="status" aria-label={t("lsp.results")}>
              <strong>{t(QUERY_LABELS[shown.query])}</strong>
              {shown.at && <span className="muted"> · {t("lsp.at", { line: shown.at.line + 1, column: shown.at.character + 1 })}</span>}
              {missing && <p>{t("lsp.missingQuery", { query: t(QUERY_LABELS[shown.query]) })}</p>}
              {answer?.noServer && <p>{t("lsp.noServer")}</p>}
              {answer?.raw && <p>{t("lsp.raw", { text: answer.raw })}</p>}
              {answer && !answer.noServer && !answer.raw && answer.items.length === 0 && <p>{shown.query === "diagnostics" ? t("lsp.noProblems") : t("lsp.none")}</p>}
            </div>
          )}
          {shown?.error && !missing && <ErrorText error={shown.error} />}
          {missing && <code className="native-text">{shown.error}</code>}
          {answer && answer.items.length > 0 && (
            <ul aria-label={t(QUERY_LABELS[shown.query])} className="opencode-lsp-items">
              {answer.items.map((item, i) => {
                const file = relative(item.file) ?? path;
                return (
                  <li key={i}>
                    {item.line !== null ? (
                      <button type="button" className="link-button" onClick={() => void openFile(workspaceId, file, (item.line ?? 0) + 1, (item.character ?? 0) + 1)}>
                        {item.label}
                      </button>
                    ) : (
                      <span>{item.label}</span>
                    )}{" "}
                    <span className="muted">
                      {item.line !== null ? t("lsp.line", { line: item.line + 1 }) : ""}
                      {item.file && relative(item.file) !== path ? ` · ${relative(item.file)}` : ""}
                      {item.detail ? ` · ${item.detail}` : ""}
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
