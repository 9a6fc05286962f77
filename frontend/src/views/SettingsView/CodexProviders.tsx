// Codex providers: each one a whole Codex set-up (config.toml and auth.json)
// that a Codex session can run under. The auth.json is write-only here: the
// page shows whether one is kept and sends a new one only when typed.
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import {
  addCodexProvider,
  checkCodexProvider,
  codexProviderErrorField,
  codexProviderId,
  codexProviderRecord,
  deleteCodexProvider,
  switchCodexProvider,
  updateCodexProvider,
  type CodexProvider,
  type CodexProviderDraft,
} from "../../stores/agents/providers";

type Errors = Record<string, string>;

function TextField(props: {
  name: keyof CodexProviderDraft;
  label: string;
  value: string;
  errors: Errors;
  multiline?: boolean;
  placeholder?: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const error = props.errors[props.name];
  const common = {
    id,
    value: props.value,
    spellCheck: false,
    placeholder: props.placeholder,
    "aria-invalid": error ? true : undefined,
    "aria-describedby": error ? `${id}-error` : undefined,
  };
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {props.multiline ? (
        <textarea {...common} rows={6} className="settings-code" onChange={(e) => props.onChange(e.target.value)} />
      ) : (
        <input {...common} onChange={(e) => props.onChange(e.target.value)} />
      )}
      <ErrorText error={error} id={`${id}-error`} />
    </div>
  );
}

function Editor({ provider, onDone }: { provider: CodexProvider | null; onDone: (saved: boolean) => void }) {
  const { t } = useTranslation("settings");
  const [draft, setDraft] = useState<CodexProviderDraft>({
    id: "",
    name: provider?.name ?? "",
    remark: provider?.remark ?? "",
    configToml: provider?.configToml ?? "",
    authJson: null,
  });
  const [errors, setErrors] = useState<Errors>({});
  // A refusal that names a field is shown at that field, any other below the form.
  const { busy, error: formError, run, setError: setFormError } = useAction();
  const set = <K extends keyof CodexProviderDraft>(key: K, value: CodexProviderDraft[K]) => {
    setDraft((d) => ({ ...d, [key]: value }));
    setErrors((e) => {
      const next = { ...e };
      delete next[key];
      return next;
    });
    setFormError(null);
  };
  const save = async () => {
    const local = checkCodexProvider(draft);
    setErrors(local);
    setFormError(null);
    if (Object.keys(local).length > 0) return;
    await run(async () => {
      try {
        if (provider) await updateCodexProvider(provider.id, codexProviderRecord(provider, draft, provider.id));
        else await addCodexProvider(codexProviderRecord(null, draft, codexProviderId(draft)));
      } catch (e) {
        const message = errorText(e);
        const field = codexProviderErrorField(message);
        // the id field exists only while adding
        if (!field || (field === "id" && provider)) throw e;
        setErrors({ [field]: message });
        return;
      }
      onDone(true);
    });
  };
  const title = provider ? `${t("codexProviders.edit")} ${provider.name}` : t("codexProviders.add");
  return (
    <form
      className="form settings-editor"
      aria-label={title}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onDone(false);
        }
      }}
    >
      <h5>{title}</h5>
      {!provider && (
        <TextField name="id" label={t("codexProviders.id")} placeholder={t("codexProviders.idHint")} value={draft.id} errors={errors} onChange={(v) => set("id", v)} />
      )}
      <TextField name="name" label={t("providersSection.name")} value={draft.name} errors={errors} onChange={(v) => set("name", v)} />
      <TextField name="remark" label={t("codexProviders.remark")} value={draft.remark} errors={errors} onChange={(v) => set("remark", v)} />
      <TextField name="configToml" label="config.toml" multiline value={draft.configToml} errors={errors} onChange={(v) => set("configToml", v)} />
      <TextField
        name="authJson"
        label="auth.json"
        multiline
        placeholder={provider?.hasAuth ? t("codexProviders.authKept") : t("codexProviders.authNone")}
        value={draft.authJson ?? ""}
        errors={errors}
        onChange={(v) => set("authJson", v === "" ? null : v)}
      />
      {provider?.hasAuth && (
        <div className="field field-check">
          <label htmlFor={`${provider.id}-clear-auth`}>{t("codexProviders.clearAuth")}</label>
          <input id={`${provider.id}-clear-auth`} type="checkbox" checked={draft.clearAuth === true} onChange={(e) => set("clearAuth", e.target.checked)} />
        </div>
      )}
      <div className="settings-actions">
        <button type="submit" disabled={busy} aria-busy={busy}>
          {busy ? t("saving") : t("save")}
        </button>
        <button type="button" onClick={() => onDone(false)}>
          {t("cancel")}
        </button>
      </div>
      <ErrorText error={formError} />
    </form>
  );
}

export function CodexProviders({ providers, onChanged }: { providers: CodexProvider[]; onChanged: () => void }) {
  const { t } = useTranslation("settings");
  // null: no editor; "new": adding; else the id being edited
  const [editing, setEditing] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<CodexProvider | null>(null);
  const [error, setError] = useState<string | null>(null);
  const done = (saved: boolean) => {
    setEditing(null);
    if (saved) onChanged();
  };
  return (
    <>
      {providers.length === 0 && <p className="settings-hint">{t("resourcesSection.empty")}</p>}
      {providers.length > 0 && (
        <ul className="settings-list" aria-label={t("providersSection.codex")}>
          {providers.map((p) => (
            <li key={p.id} style={{ flexDirection: "column", alignItems: "stretch" }}>
              <div className="settings-actions">
                <strong className="grow">
                  {p.name || p.id}
                  {p.remark && <span className="settings-hint"> — {p.remark}</span>}
                </strong>
                {p.isActive ? (
                  <span className="settings-status-ok">{t("providersSection.active")}</span>
                ) : (
                  <button type="button" aria-label={`${t("providersSection.use")} ${p.name}`} onClick={() => void switchCodexProvider(p.id).then(onChanged, (e) => setError(errorText(e)))}>
                    {t("providersSection.use")}
                  </button>
                )}
                <button type="button" aria-label={`${t("codexProviders.edit")} ${p.name}`} aria-expanded={editing === p.id} onClick={() => setEditing(editing === p.id ? null : p.id)}>
                  {t("codexProviders.edit")}
                </button>
                <button type="button" aria-label={`${t("providersSection.remove")} ${p.name}`} onClick={() => setDeleting(p)}>
                  {t("providersSection.remove")}
                </button>
              </div>
              {editing === p.id && <Editor provider={p} onDone={done} />}
            </li>
          ))}
        </ul>
      )}
      <ErrorText error={error} />
      {editing === "new" ? (
        <Editor provider={null} onDone={done} />
      ) : (
        <div className="settings-actions">
          <button type="button" onClick={() => setEditing("new")}>
            {t("codexProviders.add")}
          </button>
        </div>
      )}
      {deleting && (
        <ConfirmDialog
          title={t("providersSection.remove")}
          body={t("codexProviders.confirmDelete", { name: deleting.name || deleting.id })}
          confirmLabel={t("providersSection.remove")}
          danger
          onConfirm={async () => {
            await deleteCodexProvider(deleting.id);
            onChanged();
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </>
  );
}
