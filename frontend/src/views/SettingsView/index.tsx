// The settings: one section per group, chosen in the navigation on the left.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { LANGUAGES, isLanguage } from "../../i18n";
import { errorText } from "../../native";
import { setLanguage, usePage } from "../../stores/boot";
import { updateSettings, useSettings } from "../../stores/settings";
import { openOverlay, useUi } from "../../stores/ui";
import "./settings.css";

interface Section {
  id: string;
  labelKey: string;
  render: () => React.ReactNode;
}

const SECTIONS: Section[] = [{ id: "general", labelKey: "settings.general", render: () => <GeneralSection /> }];

export default function SettingsView() {
  const { t } = useTranslation();
  const initial = useUi((s) => s.settingsSection);
  const [current, setCurrent] = useState(SECTIONS.find((s) => s.id === initial)?.id ?? SECTIONS[0]?.id ?? "general");
  const section = SECTIONS.find((s) => s.id === current) ?? SECTIONS[0];
  return (
    <Dialog title={t("settings.title")} onClose={() => openOverlay(null)} wide>
      <div className="settings-layout">
        <nav className="settings-nav" aria-label={t("settings.title")}>
          <ul>
            {SECTIONS.map((s) => (
              <li key={s.id}>
                <button type="button" aria-current={s.id === current ? "page" : undefined} onClick={() => setCurrent(s.id)}>
                  {t(s.labelKey as "settings.general")}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <section className="settings-section" aria-label={section ? t(section.labelKey as "settings.general") : undefined}>
          {section?.render()}
        </section>
      </div>
    </Dialog>
  );
}

function GeneralSection() {
  const { t } = useTranslation();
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
        <span>{t("settings.language")}</span>
        <select value={language} onChange={(e) => isLanguage(e.target.value) && void setLanguage(e.target.value)}>
          {LANGUAGES.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t("settings.theme")}</span>
        <select value={theme} onChange={(e) => void changeTheme(e.target.value)}>
          <option value="system">{t("settings.themeSystem")}</option>
          <option value="light">{t("settings.themeLight")}</option>
          <option value="dark">{t("settings.themeDark")}</option>
        </select>
      </label>
      <ErrorText error={error} />
    </div>
  );
}
