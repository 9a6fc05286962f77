// The theme presets, the colour of the person's own messages, the
// conversation's width, the side of the workspace list, the compatibility
// mode and how rate limits read. Each saves at once, as the theme does, so
// the page shows the change while the person looks at it.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import type { AppSettings } from "../../native/records";
import { updateSettings, useSettings } from "../../stores/settings";
import { DARK_PRESETS, LIGHT_PRESETS, hexColour } from "../../stores/settings/look";

// "vscode-github-dark-dimmed" → "Github Dark Dimmed": the preset's own name.
function presetName(id: string): string {
  return id
    .replace(/^vscode-/, "")
    .split("-")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");
}

const LIGHT = Object.keys(LIGHT_PRESETS);
const DARK = Object.keys(DARK_PRESETS);

export function AppearanceLook() {
  const { t } = useTranslation("settings");
  const saved = useSettings((s) => s.settings);
  const [error, setError] = useState<string | null>(null);
  // What the person chose shows at once; the saved settings follow.
  const [draft, setDraft] = useState<Partial<AppSettings>>({});
  const save = (change: Partial<AppSettings>) => {
    setError(null);
    setDraft((d) => ({ ...d, ...change }));
    updateSettings((s) => ({ ...s, ...change }))
      .catch((e) => setError(errorText(e)))
      .finally(() =>
        setDraft((d) => {
          const rest = { ...d };
          for (const key of Object.keys(change) as (keyof AppSettings)[]) if (rest[key] === change[key]) delete rest[key];
          return rest;
        }),
      );
  };
  const settings = saved ? { ...saved, ...draft } : null;
  // A colour being dragged in the picker is saved once it rests.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const saveColour = (value: string) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => save({ userMsgColor: value }), 250);
  };
  if (!settings) return null;
  const own = hexColour(settings.userMsgColor);
  const presetSelect = (key: "lightThemePresetId" | "darkThemePresetId" | "customThemePresetId", label: string, ids: string[]) => (
    <label className="field">
      <span>{label}</span>
      <select value={String(settings[key] ?? "")} onChange={(e) => save({ [key]: e.target.value })}>
        {ids.map((id) => (
          <option key={id} value={id}>
            {presetName(id)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="form">
      {presetSelect("lightThemePresetId", t("look.lightPreset"), LIGHT)}
      {presetSelect("darkThemePresetId", t("look.darkPreset"), DARK)}
      {settings.theme === "custom" && presetSelect("customThemePresetId", t("look.customPreset"), [...LIGHT, ...DARK])}
      <div className="field">
        <label htmlFor="look-user-colour">{t("look.userMsgColor")}</label>
        <span className="check">
          <input id="look-user-colour" type="color" value={own ?? "#dde6f7"} onChange={(e) => saveColour(e.target.value)} />
          <button type="button" className="small" disabled={!own} onClick={() => save({ userMsgColor: "" })}>
            {t("look.userMsgDefault")}
          </button>
        </span>
      </div>
      <label className="field">
        <span>{t("look.canvasWidth")}</span>
        <select value={settings.canvasWidthMode === "wide" ? "wide" : "narrow"} onChange={(e) => save({ canvasWidthMode: e.target.value })}>
          <option value="narrow">{t("look.canvasNarrow")}</option>
          <option value="wide">{t("look.canvasWide")}</option>
        </select>
      </label>
      <label className="field">
        <span>{t("look.layout")}</span>
        <select value={settings.layoutMode === "swapped" ? "swapped" : "default"} onChange={(e) => save({ layoutMode: e.target.value })}>
          <option value="default">{t("look.layoutDefault")}</option>
          <option value="swapped">{t("look.layoutSwapped")}</option>
        </select>
      </label>
      <label className="check">
        <input type="checkbox" checked={settings.performanceCompatibilityModeEnabled === true} onChange={(e) => save({ performanceCompatibilityModeEnabled: e.target.checked })} />
        <span>{t("look.compat")}</span>
      </label>
      <label className="check">
        <input type="checkbox" checked={settings.usageShowRemaining === true} onChange={(e) => save({ usageShowRemaining: e.target.checked })} />
        <span>{t("look.usageRemaining")}</span>
      </label>
      <ErrorText error={error} />
    </div>
  );
}
