// The Gemini CLI's options: whether they apply, the sign-in mode, extra
// environment variables (credentials among them shown masked), and the
// preflight that says whether the CLI, Node.js and npm start.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { knownNativeError } from "../../i18n/nativeErrors";
import { errorText } from "../../stores/errors";
import {
  GEMINI_AUTH_MODES,
  envOutgoing,
  envRows,
  geminiPreflight,
  loadGeminiSettings,
  saveGeminiSettings,
  type EnvRow,
  type GeminiSettings as Settings,
  type PreflightCheck,
} from "../../stores/agents/providers";
import { isMask, maskSecret } from "./formModel";
import { useKeepFocus } from "./keepFocus";
import { useAnswer } from "./useAnswer";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

export function GeminiSettings() {
  const { t } = useTranslation("settings");
  const id = useId();
  const [saved, setSaved] = useState<Settings | null>(null);
  const [enabled, setEnabled] = useState(true);
  const [authMode, setAuthMode] = useState("login_google");
  const [rows, setRows] = useState<EnvRow[]>([]);
  const [dirty, setDirty] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  const preflight = useAnswer<PreflightCheck[]>();
  const keepFocus = useKeepFocus();
  const show = (s: Settings) => {
    setSaved(s);
    setEnabled(s.enabled);
    setAuthMode(s.authMode);
    setRows(envRows(s.env, maskSecret));
    setDirty(false);
  };
  useEffect(() => {
    loadGeminiSettings().then(show, (e) => setError(errorText(e)));
  }, []);
  if (!saved) return <ErrorText error={error} />;
  const change = () => {
    setDirty(true);
    setNote(null);
    setError(null);
  };
  const save = async () => {
    setError(null);
    try {
      await saveGeminiSettings({ enabled, authMode, env: envOutgoing(rows, isMask) });
      show(await loadGeminiSettings());
      setNote(() => nowT(t)("saved"));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <form
      {...keepFocus}
      className="form"
      aria-label={t("providersSection.gemini")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="field field-check">
        <label htmlFor={`${id}-enabled`}>{t("gemini.enabled")}</label>
        <input
          id={`${id}-enabled`}
          type="checkbox"
          checked={enabled}
          onChange={(e) => {
            setEnabled(e.target.checked);
            change();
          }}
        />
      </div>
      <div className="field">
        <label htmlFor={`${id}-mode`}>{t("gemini.authMode")}</label>
        <select
          id={`${id}-mode`}
          value={authMode}
          onChange={(e) => {
            setAuthMode(e.target.value);
            change();
          }}
        >
          {GEMINI_AUTH_MODES.map((m) => (
            <option key={m} value={m}>
              {t(`gemini.mode.${m}`)}
            </option>
          ))}
        </select>
      </div>
      <EnvTable
        rows={rows}
        onChange={(next) => {
          setRows(next);
          change();
        }}
      />
      <div className="settings-actions">
        <button
          type="button"
          onClick={() => {
            setRows((list) => [...list, { name: "", value: "", stored: null }]);
            change();
          }}
        >
          {t("gemini.addVariable")}
        </button>
        <button type="submit" disabled={!dirty}>
          {t("save")}
        </button>
        <button type="button" disabled={preflight.busy} aria-busy={preflight.busy} onClick={() => void preflight.run(geminiPreflight)}>
          {preflight.busy ? t("gemini.checking") : t("gemini.preflight")}
        </button>
        {note && <span role="status">{note}</span>}
      </div>
      <ErrorText error={error ?? preflight.error} />
      {preflight.value && <PreflightList checks={preflight.value} />}
    </form>
  );
}

// The extra environment variables, one row each; a stored value shows masked
// and is selected whole when focused, so typing replaces it.
function EnvTable({ rows, onChange }: { rows: EnvRow[]; onChange: (rows: EnvRow[]) => void }) {
  const { t } = useTranslation("settings");
  const setRow = (index: number, patch: Partial<EnvRow>) => onChange(rows.map((r, i) => (i === index ? { ...r, ...patch } : r)));
  return (
    <table className="settings-table" aria-label={t("gemini.env")}>
      <thead>
        <tr>
          <th>{t("gemini.envName")}</th>
          <th>{t("gemini.envValue")}</th>
          <th />
        </tr>
      </thead>
      <tbody>
        {rows.map((row, i) => (
          <tr key={i}>
            <td>
              <input aria-label={`${t("gemini.envName")} ${i + 1}`} value={row.name} spellCheck={false} onChange={(e) => setRow(i, { name: e.target.value })} />
            </td>
            <td>
              <input
                aria-label={`${t("gemini.envValue")} ${row.name || i + 1}`}
                value={row.value}
                autoComplete="off"
                spellCheck={false}
                onFocus={(e) => row.stored !== null && e.currentTarget.select()}
                onChange={(e) => setRow(i, { value: e.target.value })}
              />
            </td>
            <td>
              <button
                type="button"
                aria-label={`${t("providersSection.remove")} ${row.name || i + 1}`}
                onClick={() => onChange(rows.filter((_, j) => j !== i))}
              >
                {t("providersSection.remove")}
              </button>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// A failure the page knows (an agent on a Node.js too old for it) in the
// page's words; any other message as the program printed it.
const known = (c: PreflightCheck): string | null => (c.pass ? null : knownNativeError(c.message));

// What the preflight found: each check passed or failed, with its message.
function PreflightList({ checks }: { checks: PreflightCheck[] }) {
  const { t } = useTranslation("settings");
  return (
    <ul className="settings-list" aria-label={t("gemini.preflightResult")}>
      {checks.map((c) => (
        <li key={c.id}>
          <strong>{c.label}</strong>
          <span className={c.pass ? "settings-status-ok" : "settings-status-bad"}>{c.pass ? t("gemini.pass") : t("gemini.fail")}</span>
          {known(c) ? <span className="grow">{known(c)}</span> : <code className="grow">{c.message}</code>}
        </li>
      ))}
    </ul>
  );
}
