import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import type { ProjectMemorySettings } from "../../native/commands.generated";
import { errorText } from "../../stores/errors";
import { CAPTURE_MODES, memorySettings, saveMemorySettings } from "../../stores/companion/memory";
import { useKeptText } from "../../components/useKeptText";
import { nowT } from "../../i18n";
import { pageErrorText } from "../../i18n/pageError";

type Override = "follow" | "on" | "off";

// The memory's settings: capture on or off (for all workspaces and for this
// one), what a captured turn keeps, duplicates and secrets.
export function MemorySettingsForm({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("memory");
  const [form, setForm] = useState<ProjectMemorySettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useKeptText();
  useEffect(() => {
    memorySettings().then((s) => (s ? setForm(s) : setError(pageErrorText(() => nowT(t)("settingsUnread")))), (e) => setError(errorText(e)));
  }, [t]);
  if (!form) return <ErrorText error={error} />;
  const own = form.workspaceOverrides[workspaceId]?.autoEnabled;
  const override: Override = own === true ? "on" : own === false ? "off" : "follow";
  const setOverride = (value: Override) => {
    const overrides = { ...form.workspaceOverrides };
    if (value === "follow") delete overrides[workspaceId];
    else overrides[workspaceId] = { autoEnabled: value === "on" };
    setForm({ ...form, workspaceOverrides: overrides });
  };
  const save = async () => {
    setError(null);
    setNote(null);
    try {
      setForm(await saveMemorySettings(form));
      setNote(() => nowT(t)("savedSettings"));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const check = (key: "autoEnabled" | "dedupeEnabled" | "desensitizeEnabled") => (
    <label className="field field-check">
      <input type="checkbox" checked={form[key]} onChange={(e) => setForm({ ...form, [key]: e.target.checked })} />
      {t(key)}
    </label>
  );
  return (
    <form
      className="pmem-card pmem-settings"
      aria-label={t("settings")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {check("autoEnabled")}
      <label className="field">
        {t("thisWorkspace")}
        <select value={override} onChange={(e) => setOverride(e.target.value as Override)}>
          <option value="follow">{t("override_follow")}</option>
          <option value="on">{t("override_on")}</option>
          <option value="off">{t("override_off")}</option>
        </select>
      </label>
      <label className="field">
        {t("captureMode")}
        <select value={(CAPTURE_MODES as readonly string[]).includes(form.captureMode) ? form.captureMode : "balanced"} onChange={(e) => setForm({ ...form, captureMode: e.target.value })}>
          {CAPTURE_MODES.map((m) => (
            <option key={m} value={m}>
              {t(`mode_${m}`)}
            </option>
          ))}
        </select>
      </label>
      {check("dedupeEnabled")}
      {check("desensitizeEnabled")}
      <ErrorText error={error} />
      {note && <p role="status">{note}</p>}
      <div className="pmem-row">
        <button type="submit" className="primary">
          {t("save")}
        </button>
      </div>
    </form>
  );
}
