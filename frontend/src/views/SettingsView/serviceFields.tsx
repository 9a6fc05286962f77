// What the services' forms share: a labelled field, and the settings saver.
import { useId, useState } from "react";
import { errorText } from "../../stores/errors";
import { updateSettings } from "../../stores/settings";
import { useTranslation } from "react-i18next";
import type { AppSettings } from "../../native/records";
import type { EmailSenderProvider } from "../../native/commands.generated";

export function Field({ label, check, children }: { label: string; check?: boolean; children: (id: string) => React.ReactNode }) {
  const id = useId();
  return (
    <div className={check ? "field field-check" : "field"}>
      <label htmlFor={id}>{label}</label>
      {children(id)}
    </div>
  );
}

// The mail provider, whose preset the sending and the inbox forms both take.
const PROVIDERS: readonly EmailSenderProvider[] = ["custom", "126", "163", "qq"];

export function ProviderField({ value, onChange }: { value: EmailSenderProvider; onChange: (provider: EmailSenderProvider) => void }) {
  const { t } = useTranslation("settings");
  return (
    <Field label={t("services.provider")}>
      {(id) => (
        <select id={id} value={value} onChange={(e) => onChange(e.target.value as EmailSenderProvider)}>
          {PROVIDERS.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
        </select>
      )}
    </Field>
  );
}

// One save after the other: each applies its change to what the one before
// saved, so quick changes of several fields all arrive.
let saving: Promise<unknown> = Promise.resolve();

export function useSettingSaver() {
  const [error, setError] = useState<string | null>(null);
  const save = (change: Partial<AppSettings>): Promise<unknown> => {
    setError(null);
    saving = saving.then(() => updateSettings((current) => ({ ...current, ...change })).catch((e) => setError(errorText(e))));
    return saving;
  };
  return { error, save };
}
