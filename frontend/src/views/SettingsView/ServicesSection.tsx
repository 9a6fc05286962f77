// The services around the agents: completion mail (its password is
// write-only: the page learns only whether one is kept), the dictation
// model and its download, and the companion chat's model service.
import { NotServedButton, NotServedNote } from "../../components/NotServed";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConversationSync } from "./ConversationSync";
import { ErrorText, NativeErrorBody } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { vantiroChatStreamAvailable } from "../../stores/companion/chat";
import {
  dictationCancelDownload,
  dictationDownloadModel,
  dictationModelStatus,
  dictationModelStatusAvailable,
  dictationRemoveModel,
  dictationRequestPermission,
  dictationRequestPermissionAvailable,
  onDictationDownload,
} from "../../stores/companion/dictation";
import {
  getEmailInboundListenerStatus,
  getEmailInboundListenerStatusAvailable,
  getEmailInboundSettings,
  getEmailInboundSettingsAvailable,
  getEmailSenderSettings,
  getEmailSenderSettingsAvailable,
  sendTestEmail,
  updateEmailInboundSettings,
  updateEmailSenderSettings,
} from "../../stores/companion/mail";
import { petWindowToggle, petWindowToggleAvailable } from "../../stores/companion/pet";
import type { DictationModelStatus, EmailInboundSettings, EmailSenderSettings } from "../../native/commands.generated";
import { findingLines } from "../../stores/agents";
import { loadSettings, updateSettings, useSettings } from "../../stores/settings";
import { isSoundFileName, playSound, playSoundFile, SOUND_IDS } from "../../components/sounds";
import type { AppSettings } from "../../native/records";
import { ChatService } from "./ChatService";
import { BrowserAgentHeading, BrowserAgentSettings, browserAgentSettingsAvailable } from "./BrowserAgentSettings";
import { ComputerUse, ComputerUseHeading, computerUseAvailable } from "./ComputerUse";

function Field({ label, check, children }: { label: string; check?: boolean; children: (id: string) => React.ReactNode }) {
  const id = useId();
  return (
    <div className={check ? "field field-check" : "field"}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

function Mail() {
  const { t } = useTranslation("settings");
  const [form, setForm] = useState<EmailSenderSettings | null>(null);
  const [secretKept, setSecretKept] = useState(false);
  const [secret, setSecret] = useState("");
  const [clearSecret, setClearSecret] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => {
    getEmailSenderSettings().then(
      (view) => {
        setForm(view.settings);
        setSecretKept(view.secretConfigured);
      },
      (e) => setError(errorText(e)),
    );
  }, []);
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
      setForm(view.settings);
      setSecretKept(view.secretConfigured);
      setSecret("");
      setClearSecret(false);
      setNote(t("saved"));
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
      setNote(t("services.testSent", { to: sent.acceptedRecipients.join(", "), ms: sent.durationMs }));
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
      <Field label={t("services.provider")}>
        {(id) => (
          <select id={id} value={form.provider} onChange={(e) => set("provider", e.target.value as EmailSenderSettings["provider"])}>
            {(["custom", "126", "163", "qq"] as const).map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        )}
      </Field>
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
function Inbound() {
  const { t } = useTranslation("settings");
  const [form, setForm] = useState<EmailInboundSettings | null>(null);
  const [senders, setSenders] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [status, setStatus] = useState<string[] | null>(null);
  const show = (settings: EmailInboundSettings) => {
    setForm(settings);
    setSenders(settings.allowedSenders.join("\n"));
  };
  const refreshStatus = () => {
    if (getEmailInboundListenerStatusAvailable())
      getEmailInboundListenerStatus().then((s) => setStatus(findingLines(s)), () => setStatus(null));
  };
  useEffect(() => {
    getEmailInboundSettings().then((view) => show(view.settings), (e) => setError(errorText(e)));
    refreshStatus();
  }, []);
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
      setNote(t("saved"));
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
      <Field label={t("services.provider")}>
        {(id) => (
          <select id={id} value={form.provider} onChange={(e) => set("provider", e.target.value as EmailInboundSettings["provider"])}>
            {(["custom", "126", "163", "qq"] as const).map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
        )}
      </Field>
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

function percent(status: DictationModelStatus): string {
  const p = status.progress;
  if (!p || !p.totalBytes) return "";
  return `${Math.floor((p.downloadedBytes / p.totalBytes) * 100)}%`;
}

function Dictation() {
  const { t } = useTranslation("settings");
  const modelId = useSettings((s) => s.settings?.dictationModelId ?? null);
  const [status, setStatus] = useState<DictationModelStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    dictationModelStatus({ modelId }).then(setStatus, (e) => setError(errorText(e)));
    return onDictationDownload((s) => {
      if (!modelId || s.modelId === modelId) setStatus(s);
    });
  }, [modelId]);
  const act = (command: typeof dictationDownloadModel) => {
    setError(null);
    command({ modelId }).then((s) => s && typeof s === "object" && setStatus(s as DictationModelStatus), (e) => setError(errorText(e)));
  };
  return (
    <div className="form">
      {status && (
        <p role="status" aria-label={t("services.dictationStatus")}>
          {status.modelId}: {t(`services.model.${status.state}`)} {status.state === "downloading" ? percent(status) : ""}
          {status.error && (
            <>
              {" — "}
              <NativeErrorBody error={status.error} />
            </>
          )}
        </p>
      )}
      {status?.state === "downloading" && <progress aria-label={t("services.download")} max={status.progress?.totalBytes ?? undefined} value={status.progress?.downloadedBytes ?? undefined} />}
      <div className="settings-actions">
        {status?.state !== "downloading" && status?.state !== "ready" && (
          <button type="button" onClick={() => act(dictationDownloadModel)}>
            {t("services.download")}
          </button>
        )}
        {status?.state === "downloading" && (
          <button type="button" onClick={() => act(dictationCancelDownload)}>
            {t("cancel")}
          </button>
        )}
        {status?.state === "ready" && (
          <button type="button" onClick={() => act(dictationRemoveModel)}>
            {t("services.removeModel")}
          </button>
        )}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

// The speech models of the native catalogue, smallest first.
const DICTATION_MODELS = ["tiny", "base", "small", "medium", "large-v3"] as const;
const HOLD_KEYS = ["alt", "ctrl", "shift", "meta"] as const;

// One save after the other: each applies its change to what the one before
// saved, so quick changes of several fields all arrive.
let saving: Promise<unknown> = Promise.resolve();

function useSettingSaver() {
  const [error, setError] = useState<string | null>(null);
  const save = (change: Partial<AppSettings>): Promise<unknown> => {
    setError(null);
    saving = saving.then(() => updateSettings((current) => ({ ...current, ...change })).catch((e) => setError(errorText(e))));
    return saving;
  };
  return { error, save };
}

// How dictation is used: on or off, the model, the language spoken, the key
// held to talk, and microphone access asked ahead of time.
function DictationSettings() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const { error, save } = useSettingSaver();
  const [language, setLanguage] = useState(settings?.dictationPreferredLanguage ?? "");
  const [permission, setPermission] = useState<string | null>(null);
  if (!settings) return null;
  const ask = async () => {
    setPermission(null);
    try {
      const granted = await dictationRequestPermission({});
      setPermission(granted === false ? t("services.micDenied") : t("services.micGranted"));
    } catch (e) {
      setPermission(errorText(e));
    }
  };
  return (
    <div className="form" role="group" aria-label={t("services.dictationSettings")}>
      <Field check label={t("services.dictationEnabled")}>
        {(id) => <input id={id} type="checkbox" checked={settings.dictationEnabled} onChange={(e) => save({ dictationEnabled: e.target.checked })} />}
      </Field>
      <Field label={t("services.dictationModel")}>
        {(id) => (
          <select id={id} value={settings.dictationModelId} onChange={(e) => save({ dictationModelId: e.target.value })}>
            {DICTATION_MODELS.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        )}
      </Field>
      <Field label={t("services.dictationLanguage")}>
        {(id) => (
          <input
            id={id}
            value={language}
            placeholder={t("services.dictationLanguageAuto")}
            spellCheck={false}
            onChange={(e) => setLanguage(e.target.value)}
            onBlur={() => save({ dictationPreferredLanguage: language.trim() || null })}
          />
        )}
      </Field>
      <Field label={t("services.dictationHoldKey")}>
        {(id) => (
          <select id={id} value={settings.dictationHoldKey} onChange={(e) => save({ dictationHoldKey: e.target.value })}>
            {HOLD_KEYS.map((k) => (
              <option key={k} value={k}>
                {t(`services.key.${k}`)}
              </option>
            ))}
          </select>
        )}
      </Field>
      <div className="settings-actions">
        {dictationRequestPermissionAvailable() ? (
          <button type="button" onClick={() => void ask()}>
            {t("services.micAsk")}
          </button>
        ) : (
          <NotServedButton>{t("services.micAsk")}</NotServedButton>
        )}
        {permission && <span role="status">{permission}</span>}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

// The turn-end sound, heard as it is chosen.
function NotificationSound() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const { error, save } = useSettingSaver();
  const [path, setPath] = useState(settings?.notificationSoundCustomPath ?? "");
  const [note, setNote] = useState<string | null>(null);
  if (!settings) return null;
  // Played once the choice is kept: the window serves only the file the
  // settings name.
  const tryFile = async (file: string, kept: Promise<unknown>) => {
    setNote(null);
    const chosen = file.trim();
    if (!chosen) return;
    if (!isSoundFileName(chosen)) return setNote(t("services.soundNotAudio"));
    await kept;
    if (!(await playSoundFile(chosen))) setNote(t("services.soundUnplayable"));
  };
  return (
    <div className="form" role="group" aria-label={t("services.sound")}>
      <Field label={t("services.soundChoice")}>
        {(id) => (
          <select
            id={id}
            value={settings.notificationSoundId}
            onChange={(e) => {
              const value = e.target.value;
              const kept = save({ notificationSoundId: value });
              if (value === "custom") void tryFile(path, kept);
              else playSound(value);
            }}
          >
            <option value="default">{t("services.soundDefault")}</option>
            {SOUND_IDS.map((id) => (
              <option key={id} value={id}>
                {t(`services.sounds.${id}` as "services.sounds.bell", { defaultValue: id })}
              </option>
            ))}
            <option value="custom">{t("services.soundCustom")}</option>
          </select>
        )}
      </Field>
      {settings.notificationSoundId === "custom" && (
        <Field label={t("services.soundPath")}>
          {(id) => (
            <input
              id={id}
              value={path}
              spellCheck={false}
              onChange={(e) => setPath(e.target.value)}
              onBlur={() => {
                void tryFile(path, save({ notificationSoundCustomPath: path.trim() }));
              }}
            />
          )}
        </Field>
      )}
      {note && <p role="status">{note}</p>}
      <ErrorText error={error} />
    </div>
  );
}

// The pet window, shown or hidden from here; it follows the agents' state.
function Pet() {
  const { t } = useTranslation("settings");
  const [shown, setShown] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  const toggle = async () => {
    setError(null);
    try {
      setShown((await petWindowToggle({})) === true);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="form">
      <div className="settings-actions">
        <button type="button" aria-pressed={shown ?? undefined} onClick={() => void toggle()}>
          {t("services.petToggle")}
        </button>
        {shown !== null && <span role="status">{shown ? t("services.petShown") : t("services.petHidden")}</span>}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

export default function ServicesSection() {
  const { t } = useTranslation("settings");
  return (
    <>
      <h4>{t("services.mail")}</h4>
      {getEmailSenderSettingsAvailable() ? <Mail /> : <p>{t("unavailable")}</p>}
      <h4>{t("services.inboundForm")}</h4>
      {getEmailInboundSettingsAvailable() ? <Inbound /> : <p>{t("unavailable")}</p>}
      <h4>{t("services.dictation")}</h4>
      {dictationModelStatusAvailable() ? (
        <>
          <DictationSettings />
          <Dictation />
        </>
      ) : (
        <p>{t("unavailable")}</p>
      )}
      <h4>{t("services.sound")}</h4>
      <NotificationSound />
      <h4>{t("services.pet")}</h4>
      {petWindowToggleAvailable() ? <Pet /> : <NotServedNote />}
      <BrowserAgentHeading />
      {browserAgentSettingsAvailable() ? <BrowserAgentSettings /> : <NotServedNote />}
      <ComputerUseHeading />
      {computerUseAvailable() ? <ComputerUse /> : <NotServedNote />}
      <h4>{t("chatService.title")}</h4>
      {vantiroChatStreamAvailable() ? <ChatService /> : <p>{t("unavailable")}</p>}
      <h4>{t("sync.title")}</h4>
      <ConversationSync />
    </>
  );
}
