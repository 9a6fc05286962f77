// One section's fields, drawn from their specs: every input labelled, its
// message beside it (role "alert", tied by aria-describedby), one Save.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { updateSettings, useSettings } from "../../stores/settings";
import type { AppSettings } from "../../native/records";
import { acceptSaved, applySaveError, createForm, displayValue, isDirty, prepareSave, setField, type FieldSpec, type FormState } from "./formModel";
import { useKeepFocus } from "./keepFocus";

export function FieldsForm({ specs, onSaved }: { specs: readonly FieldSpec[]; onSaved?: (saved: AppSettings) => void }) {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const [form, setForm] = useState<FormState>(() => createForm((settings ?? {}) as Record<string, unknown>));
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const baseId = useId();
  const keepFocus = useKeepFocus();

  // Settings saved elsewhere (another section, another window) show up here
  // unless the user is typing.
  useEffect(() => {
    setForm((f) => (isDirty(f) ? f : createForm((settings ?? {}) as Record<string, unknown>)));
  }, [settings]);

  if (!settings) return <p>{t("unavailable")}</p>;

  const save = async () => {
    setSaved(false);
    const prepared = prepareSave(form, specs);
    if (!prepared.ok) {
      setForm(prepared.form);
      return;
    }
    setSaving(true);
    try {
      const answer = await updateSettings((current) => ({ ...current, ...prepared.changes }) as AppSettings);
      setForm(acceptSaved(answer as unknown as Record<string, unknown>));
      setSaved(true);
      onSaved?.(answer);
    } catch (e) {
      setForm((f) => applySaveError(f, specs, errorText(e)));
    } finally {
      setSaving(false);
    }
  };

  const fieldNames = (key: string) => {
    const spec = specs.find((s) => s.key === key);
    return spec ? t(spec.label) : undefined;
  };
  return (
    <form
      {...keepFocus}
      className="form settings-fields"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {specs.map((spec) => {
        const id = `${baseId}-${spec.key}`;
        const errorId = `${id}-error`;
        const hintId = `${id}-range`;
        const error = form.errors[spec.key];
        const value = displayValue(form, spec);
        const label = t(spec.label);
        // A number's range is said beside it, before a value outside is refused.
        const range = spec.kind === "number" && spec.min !== undefined && spec.max !== undefined ? t("numberRange", { min: spec.min, max: spec.max }) : null;
        const described = [range ? hintId : null, error ? errorId : null].filter(Boolean).join(" ");
        const common = {
          id,
          "aria-invalid": error ? true : undefined,
          "aria-describedby": described || undefined,
        } as const;
        const onText = (v: string) => setForm((f) => setField(f, spec.key, v));
        let input: React.ReactNode;
        if (spec.kind === "bool") {
          input = <input {...common} type="checkbox" checked={value === true} onChange={(e) => setForm((f) => setField(f, spec.key, e.target.checked))} />;
        } else if (spec.kind === "select") {
          input = (
            <select {...common} value={String(value)} onChange={(e) => onText(e.target.value)}>
              {spec.options?.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.label ? t(o.label) : o.text}
                </option>
              ))}
            </select>
          );
        } else {
          input = (
            <input
              {...common}
              type={spec.kind === "number" ? "text" : "text"}
              inputMode={spec.kind === "number" ? "decimal" : undefined}
              autoComplete="off"
              spellCheck={false}
              value={String(value)}
              onFocus={spec.kind === "secret" ? (e) => e.currentTarget.select() : undefined}
              onChange={(e) => onText(e.target.value)}
            />
          );
        }
        return (
          <div key={spec.key} className={spec.kind === "bool" ? "field field-check" : "field"}>
            <label htmlFor={id}>{label}</label>
            {input}
            {range && (
              <p className="settings-hint" id={hintId}>
                {range}
              </p>
            )}
            <ErrorText error={error} id={errorId} names={fieldNames} />
          </div>
        );
      })}
      <ErrorText error={form.formError} names={fieldNames} />
      <div className="settings-actions">
        <button type="submit" disabled={saving || !isDirty(form)}>
          {saving ? t("saving") : t("save")}
        </button>
        {saved && !isDirty(form) && <span role="status">{t("saved")}</span>}
      </div>
    </form>
  );
}
