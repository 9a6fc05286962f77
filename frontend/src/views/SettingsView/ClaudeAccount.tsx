// Which of the person's Claude accounts new Claude processes use: each named
// account keeps its own Claude home (sign-in, settings, transcripts), the
// default one the single home. Running conversations keep theirs.
import { NotServedPanel } from "../../components/NotServed";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { setActiveVantiroAccount, setActiveVantiroAccountAvailable } from "../../stores/settings/engines";
import { patchClientStore, readClientValue } from "../../stores/clientStore";

// The account rule the program keeps: 1 to 64 letters, digits, "-" and "_".
export function accountIdOf(text: string): string | null {
  const id = text.trim();
  return /^[A-Za-z0-9_-]{1,64}$/.test(id) ? id : null;
}

export function ClaudeAccount() {
  const { t } = useTranslation("agentSettings");
  const id = useId();
  const [typed, setTyped] = useState("");
  const [inUse, setInUse] = useState<string | null>(() => readClientValue<string | null>("app", "claudeAccount", null));
  const [result, setResult] = useState<string | null>(null);
  const { busy, error, run } = useAction();
  if (!setActiveVantiroAccountAvailable()) return <NotServedPanel title={t("claudeAccount.title")} />;
  const valid = typed.trim() === "" || accountIdOf(typed) !== null;
  const use = (account: string | null) => {
    setResult(null);
    return run(async () => {
      const changed = await setActiveVantiroAccount({ accountId: account });
      setInUse(account);
      patchClientStore("app", { claudeAccount: account });
      const name = account ?? t("claudeAccount.default");
      setResult(changed ? t("claudeAccount.switched", { name }) : t("claudeAccount.already", { name }));
    });
  };
  return (
    <form
      className="form"
      aria-label={t("claudeAccount.title")}
      onSubmit={(e) => {
        e.preventDefault();
        const account = accountIdOf(typed);
        if (account) void use(account);
      }}
    >
      <h5>{t("claudeAccount.title")}</h5>
      <p className="settings-hint">{t("claudeAccount.hint")}</p>
      <p>{t("claudeAccount.inUse", { name: inUse ?? t("claudeAccount.default") })}</p>
      <div className="field">
        <label htmlFor={`${id}-account`}>{t("claudeAccount.id")}</label>
        <input
          id={`${id}-account`}
          type="text"
          spellCheck={false}
          autoComplete="off"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          aria-invalid={!valid || undefined}
          aria-describedby={!valid ? `${id}-bad` : undefined}
        />
        {!valid && (
          <p className="error-text" id={`${id}-bad`} role="alert">
            {t("claudeAccount.invalid")}
          </p>
        )}
      </div>
      <div className="settings-actions">
        <button type="submit" disabled={busy || !accountIdOf(typed)}>
          {t("claudeAccount.use")}
        </button>
        <button type="button" disabled={busy} onClick={() => void use(null)}>
          {t("claudeAccount.useDefault")}
        </button>
        {result && <span role="status">{result}</span>}
      </div>
      <ErrorText error={error} />
    </form>
  );
}
