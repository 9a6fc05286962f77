// Completion mail: the sender (its password is write-only: the page learns
// only whether one is kept), a test mail, and the inbox read for replies.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import {
  getEmailInboundListenerStatus,
  getEmailInboundListenerStatusAvailable,
  getEmailInboundSettings,
  getEmailSenderSettings,
  sendTestEmail,
  updateEmailInboundSettings,
  updateEmailSenderSettings,
} from "../../stores/companion/mail";
import type { EmailInboundSettings, EmailSenderSettings } from "../../native/commands.generated";
import { findingLines } from "../../stores/agents";
import { keepEdits, loadSettings, useSettings } from "../../stores/settings";
import { Field, ProviderField } from "./serviceFields";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";

export function Mail() {
  const { t } = useTranslation("settings");
  const [form, setForm] = useState<EmailSenderSettings | null>(null);
  const [secretKept, setSecretKept] = useState(false);
  const [secret, setSecret] = useState("");
  const [clearSecret, setClearSecret] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  // Read again whenever a save elsewhere is heard, keeping what is typed here.
  const heard = useSettings((s) => s.changesHeard);
  const filled = useRef<EmailSenderSettings | null>(null);
  useEffect(() => {
    getEmailSenderSettings().then(
      (view) => {
        const before = filled.current;
        filled.current = view.settings;
        setForm((shown) => (shown && before ? keepEdits(before, shown, view.settings) : view.settings));
        setSecretKept(view.secretConfigured);
      },
      (e) => setError(errorText(e)),
    );
  }, [heard]);
  if (!form) return <ErrorText error={error} />;
  const set = <K extends keyof EmailSenderSettings>(key: K, value: EmailSenderSettings[K]) => setForm({ ...form, [key]: value });
  const save = async () => {
    setError(null);
    setNote(null);
    try {
      // An empty password field keeps the stored one.
      const view = await updateEmailSenderSettings({
        request: { settings: form, secret: secret.trim() ? secret : null, clearSecret },
      });
      filled.current = view.settings;
      setForm(view.settings);
      setSecretKept(view.secretConfigured);
      setSecret("");
      setClearSecret(false);
      setNote(() => nowT(t)("saved"));
      // The turn-end mail reads the sender's "enabled" from the settings store.
      await loadSettings();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const test = async () => {
    setError(null);
    setNote(null);
    try {
      const sent = await sendTestEmail({ request: { recipient: form.recipientEmail || null } });
      setNote(() => nowT(t)("services.testSent", { to: sent.acceptedRecipients.join(", "), ms: sent.durationMs }));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const text = (key: "senderEmail" | "senderName" | "smtpHost" | "username" | "recipientEmail", label: string) => (
    <Field label={label}>{(id) => <input id={id} value={form[key]} spellCheck={false} onChange={(e) => set(key, e.target.value)} />}</Field>
  );
  return (
    <form
      className="form"
      aria-label={t("services.mail")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <Field check label={t("services.mailEnabled")}>
        {(id) => <input id={id} type="checkbox" checked={form.enabled} onChange={(e) => set("enabled", e.target.checked)} />}
      </Field>
      <ProviderField value={form.provider} onChange={(provider) => set("provider", provider)} />
      {text("senderEmail", t("services.senderEmail"))}
      {text("senderName", t("services.senderName"))}
      {text("smtpHost", t("services.smtpHost"))}
      <Field label={t("services.smtpPort")}>
        {(id) => <input id={id} inputMode="numeric" value={String(form.smtpPort)} onChange={(e) => set("smtpPort", Number(e.target.value) || 0)} />}
      </Field>
      <Field label={t("services.security")}>
        {(id) => (
          <select id={id} value={form.security} onChange={(e) => set("security", e.target.value as EmailSenderSettings["security"])}>
            <option value="ssl_tls">SSL/TLS</option>
            <option value="start_tls">STARTTLS</option>
            <option value="none">{t("none")}</option>
          </select>
        )}
      </Field>
      {text("username", t("services.username"))}
      <Field label={t("services.password")}>
        {(id) => (
          <input
            id={id}
            type="password"
            autoComplete="new-password"
            placeholder={secretKept ? t("services.passwordKept") : ""}
            value={secret}
            onChange={(e) => setSecret(e.target.value)}
          />
        )}
      </Field>
      {secretKept && (
        <Field check label={t("services.clearPassword")}>
          {(id) => <input id={id} type="checkbox" checked={clearSecret} onChange={(e) => setClearSecret(e.target.checked)} />}
        </Field>
      )}
      {text("recipientEmail", t("services.recipient"))}
      <ErrorText error={error} />
      {note && <p role="status">{note}</p>}
      <div className="settings-actions">
        <button type="submit">{t("save")}</button>
        <button type="button" onClick={() => void test()}>
          {t("services.testMail")}
        </button>
      </div>
    </form>
  );
}

// Where replies to completion mails are read (IMAP). Its login secret is the
// sender's: this form never has one to show.
export function Inbound() {
  const { t } = useTranslation("settings");
  const [form, setForm] = useState<EmailInboundSettings | null>(null);
  const [senders, setSenders] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  const [status, setStatus] = useState<string[] | null>(null);
  const heard = useSettings((s) => s.changesHeard);
  const filled = useRef<EmailInboundSettings | null>(null);
  const show = (settings: EmailInboundSettings) => {
    filled.current = settings;
    setForm(settings);
    setSenders(settings.allowedSenders.join("\n"));
  };
  // Saved elsewhere: the new values, but for what is typed here.
  const follow = (settings: EmailInboundSettings) => {
    const before = filled.current;
    if (!before) return show(settings);
    filled.current = settings;
    setForm((shown) => (shown ? keepEdits(before, shown, settings) : settings));
    setSenders((typed) => (typed === before.allowedSenders.join("\n") ? settings.allowedSenders.join("\n") : typed));
  };
  const refreshStatus = () => {
    if (getEmailInboundListenerStatusAvailable())
      getEmailInboundListenerStatus().then((s) => setStatus(findingLines(s)), () => setStatus(null));
  };
  useEffect(() => {
    getEmailInboundSettings().then((view) => follow(view.settings), (e) => setError(errorText(e)));
    refreshStatus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [heard]);
  if (!form) return <ErrorText error={error} />;
  const set = <K extends keyof EmailInboundSettings>(key: K, value: EmailInboundSettings[K]) => setForm({ ...form, [key]: value });
  const number = (key: "imapPort" | "pollIntervalSeconds" | "actionWindowHours", label: string) => (
    <Field label={label}>
      {(id) => <input id={id} inputMode="numeric" value={String(form[key])} onChange={(e) => set(key, Number(e.target.value) || 0)} />}
    </Field>
  );
  const text = (key: "imapHost" | "username" | "mailboxFolder", label: string) => (
    <Field label={label}>{(id) => <input id={id} value={form[key]} spellCheck={false} onChange={(e) => set(key, e.target.value)} />}</Field>
  );
  const save = async () => {
    setError(null);
    setNote(null);
    try {
      const allowedSenders = senders
        .split(/[\n,;]/)
        .map((a) => a.trim())
        .filter(Boolean);
      const view = await updateEmailInboundSettings({ request: { settings: { ...form, allowedSenders } } });
      show(view.settings);
      setNote(() => nowT(t)("saved"));
      // The inbox schedule and the completion mail follow the settings store.
      await loadSettings();
      refreshStatus();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <form
      className="form"
      aria-label={t("services.inboundForm")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <Field check label={t("services.inboundEnabled")}>
        {(id) => <input id={id} type="checkbox" checked={form.enabled} onChange={(e) => set("enabled", e.target.checked)} />}
      </Field>
      <ProviderField value={form.provider} onChange={(provider) => set("provider", provider)} />
      {text("imapHost", t("services.imapHost"))}
      {number("imapPort", t("services.imapPort"))}
      <Field label={t("services.security")}>
        {(id) => (
          <select id={id} value={form.security} onChange={(e) => set("security", e.target.value as EmailInboundSettings["security"])}>
            <option value="ssl_tls">SSL/TLS</option>
            <option value="start_tls">STARTTLS</option>
            <option value="none">{t("none")}</option>
          </select>
        )}
      </Field>
      {text("username", t("services.username"))}
      <p className="muted">{t("services.inboundPassword")}</p>
      {text("mailboxFolder", t("services.mailboxFolder"))}
      <Field label={t("services.allowedSenders")}>
        {(id) => <textarea id={id} rows={3} spellCheck={false} value={senders} onChange={(e) => setSenders(e.target.value)} />}
      </Field>
      {number("pollIntervalSeconds", t("services.pollInterval"))}
      {number("actionWindowHours", t("services.actionWindow"))}
      <ErrorText error={error} />
      {note && <p role="status">{note}</p>}
      <div className="settings-actions">
        <button type="submit">{t("save")}</button>
      </div>
      {status && (
        <pre className="settings-pre" role="region" aria-label={t("services.inbound")}>
          {status.join("\n")}
        </pre>
      )}
    </form>
  );
}
