// The accelerators table: each shortcut editable in place, saved through the
// settings and handed to the window's native menu.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import { transport } from "../../stores/shell";
import type { AppSettings } from "../../native/records";
import { acceleratorUpdates, browserKeeps, syncMenuAccelerators, toAccelerator, updateSettings, useSettings } from "../../stores/settings";
import { acceptSaved, applySaveError, createForm, displayValue, isDirty, prepareSave, setField, type FormState } from "./formModel";
import { useKeepFocus } from "./keepFocus";
import { SHORTCUTS, SHORTCUT_FIELDS } from "./specs";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

export function ShortcutsSection() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const [form, setForm] = useState<FormState>(() => createForm((settings ?? {}) as Record<string, unknown>));
  const [menuError, setMenuError] = useState<string | null>(null);
  const keepFocus = useKeepFocus();
  const [saving, setSaving] = useState(false);
  useEffect(() => setForm((f) => (isDirty(f) ? f : createForm((settings ?? {}) as Record<string, unknown>))), [settings]);
  if (!settings) return <p>{t("unavailable")}</p>;

  const save = async () => {
    setMenuError(null);
    const invalid = SHORTCUT_FIELDS.find((spec) => {
      const typed = form.draft[spec.key];
      return typeof typed === "string" && toAccelerator(typed) === undefined;
    });
    if (invalid) {
      setForm((f) => ({ ...f, errors: { ...f.errors, [invalid.key]: t("sc.hint") } }));
      return;
    }
    const prepared = prepareSave(form, SHORTCUT_FIELDS);
    if (!prepared.ok) return setForm(prepared.form);
    setSaving(true);
    try {
      const saved = await updateSettings((current) => ({ ...current, ...prepared.changes }) as AppSettings);
      setForm(acceptSaved(saved as unknown as Record<string, unknown>));
      await syncMenuAccelerators(saved).catch((e) => setMenuError(pageErrorText(() => nowT(t)("sc.menuFailed", { error: errorText(e) }))));
    } catch (e) {
      setForm((f) => applySaveError(f, SHORTCUT_FIELDS, errorText(e)));
    } finally {
      setSaving(false);
    }
  };

  const inWindow = transport() === "desktop";
  // What the menu really gets: a shortcut taken by an earlier row or by the
  // menu's own items is not given to it.
  const menuGets = new Map(
    acceleratorUpdates(Object.fromEntries(SHORTCUT_FIELDS.map((spec) => [spec.key, String(displayValue(form, spec))])) as unknown as AppSettings).map(
      (u) => [u.id, u.accelerator],
    ),
  );
  const menuColumn = (menuId: string | null, accel: string | null | undefined): string => {
    if (!inWindow && browserKeeps(accel)) return t("sc.browserKeeps", { accelerator: accel });
    if (!menuId) return t("sc.pageOnly");
    if (!inWindow) return `${t("sc.pageOnly")}${accel ? ` · ${accel}` : ""}`;
    if (accel && menuGets.get(menuId) === null) return t("sc.notInMenu", { accelerator: accel });
    return `${t("sc.inMenu")}${accel ? ` · ${accel}` : ""}`;
  };
  return (
    <form
      {...keepFocus}
      className="form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <p className="settings-hint">{t("sc.hint")}</p>
      <table className="settings-table" aria-label={t("sc.table")}>
        <thead>
          <tr>
            <th scope="col">{t("sc.action")}</th>
            <th scope="col">{t("sc.shortcut")}</th>
            <th scope="col">{t("sc.menuItem")}</th>
          </tr>
        </thead>
        <tbody>
          {SHORTCUTS.map((row, i) => {
            const spec = SHORTCUT_FIELDS[i]!;
            const error = form.errors[spec.key];
            const accel = toAccelerator(String(displayValue(form, spec)));
            return (
              <tr key={row.key}>
                <th scope="row">{t(row.label)}</th>
                <td>
                  <input
                    aria-label={t(row.label)}
                    aria-invalid={error ? true : undefined}
                    value={String(displayValue(form, spec))}
                    spellCheck={false}
                    onChange={(e) => setForm((f) => setField(f, spec.key, e.target.value))}
                  />
                  <ErrorText error={error} />
                </td>
                <td>{menuColumn(row.menuId, accel)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <ErrorText error={form.formError ?? menuError} />
      <div className="settings-actions">
        <button type="submit" disabled={saving || !isDirty(form)}>
          {saving ? t("saving") : t("save")}
        </button>
      </div>
    </form>
  );
}
