// General and Appearance: language and theme save at once (they are what the
// user looks for first); the other fields save with their section's button.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { LANGUAGES, isLanguage } from "../../i18n";
import { errorText } from "../../stores/errors";
import { OPACITY_RANGE, setLanguage, setWindowOpacity, usePage, windowOpacityAvailable } from "../../stores/boot";
import { updateSettings, useSettings } from "../../stores/settings";
import { FieldsForm } from "./FieldsForm";
import { OpenAppTargets } from "./OpenAppTargets";
import { APPEARANCE_FIELDS, GENERAL_FIELDS } from "./specs";
import { AppearanceLook } from "./AppearanceLook";

function LanguageAndTheme() {
  const { t } = useTranslation("settings");
  const language = usePage((s) => s.language);
  const theme = useSettings((s) => s.settings?.theme ?? "system");
  const [error, setError] = useState<string | null>(null);
  const changeTheme = async (value: string) => {
    setError(null);
    try {
      await updateSettings((s) => ({ ...s, theme: value }));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="form">
      <label className="field">
        <span>{t("language")}</span>
        <select value={language} onChange={(e) => isLanguage(e.target.value) && void setLanguage(e.target.value)}>
          {LANGUAGES.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t("theme")}</span>
        <select value={theme} onChange={(e) => void changeTheme(e.target.value)}>
          <option value="system">{t("themeSystem")}</option>
          <option value="light">{t("themeLight")}</option>
          <option value="dark">{t("themeDark")}</option>
          <option value="dim">{t("themeDim")}</option>
          <option value="custom">{t("themeCustom")}</option>
        </select>
      </label>
      <ErrorText error={error} />
    </div>
  );
}

function Opacity() {
  const { t } = useTranslation("settings");
  const opacity = usePage((s) => s.opacity);
  const [error, setError] = useState<string | null>(null);
  if (!windowOpacityAvailable()) return null;
  return (
    <div className="form">
      <label className="field">
        <span>{t("opacity")}</span>
        <input
          type="range"
          min={OPACITY_RANGE.min}
          max={OPACITY_RANGE.max}
          step={0.05}
          value={opacity}
          aria-valuetext={`${Math.round(opacity * 100)}%`}
          onChange={(e) => {
            setError(null);
            setWindowOpacity(Number(e.target.value)).catch((err) => setError(errorText(err)));
          }}
        />
      </label>
      <ErrorText error={error} />
    </div>
  );
}

export function GeneralSection() {
  return (
    <>
      <LanguageAndTheme />
      <FieldsForm specs={GENERAL_FIELDS} />
      <OpenAppTargets />
    </>
  );
}

export function AppearanceSection() {
  return (
    <>
      <LanguageAndTheme />
      <Opacity />
      <AppearanceLook />
      <FieldsForm specs={APPEARANCE_FIELDS} />
    </>
  );
}
