// The settings: one section per group, chosen in the navigation on the left.
// The navigation is one stop in the tab order: the arrow keys (and Home,
// End) move through it and open the section they land on; Tab then goes on
// into the chosen section's fields.
import { lazy, Suspense, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { i18n, registerStrings, type TextKey } from "../../i18n";
import { openOverlay, useUi } from "../../stores/ui";
import { AppearanceSection, GeneralSection } from "./GeneralSection";
import { ShortcutsSection } from "./ShortcutsSection";
import { setSettingsFieldNames } from "../../i18n/nativeErrors";
import { navTarget } from "./formModel";
import { AGENT_FIELDS, APPEARANCE_FIELDS, COMPOSER_FIELDS, GENERAL_FIELDS, REMOTE_FIELDS, SHORTCUT_FIELDS, WEB_SERVICE_FIELDS } from "./specs";
import { strings } from "./strings";
import "./settings.css";

registerStrings("settings", strings);

// A refused settings field is named as its form names it wherever the refusal shows.
const ALL_FIELDS = [GENERAL_FIELDS, APPEARANCE_FIELDS, AGENT_FIELDS, COMPOSER_FIELDS, REMOTE_FIELDS, WEB_SERVICE_FIELDS, SHORTCUT_FIELDS].flat();
// The fields with forms of their own (not in the tables of fields) by their labels there.
const OWN_FORM_LABELS: Record<string, string> = { customSkillDirectories: "skillFolders.label", notificationSoundCustomPath: "services.soundPath" };
setSettingsFieldNames((key) => {
  const label = ALL_FIELDS.find((s) => s.key === key)?.label ?? OWN_FORM_LABELS[key];
  return label ? (i18n.t as (key: string, options: Record<string, unknown>) => string)(label, { ns: "settings" }) : undefined;
});

const AgentsSection = lazy(() => import("./AgentsSection"));
const CodexSection = lazy(() => import("./CodexSection"));
const ProvidersSection = lazy(() => import("./ProvidersSection"));
const RemoteSection = lazy(() => import("./RemoteSection"));
const UsageSection = lazy(() => import("./UsageSection"));
const ResourcesSection = lazy(() => import("./ResourcesSection"));
const DiagnosticsSection = lazy(() => import("./DiagnosticsSection"));
const ServicesSection = lazy(() => import("./ServicesSection"));
const ClientDocumentation = lazy(() => import("../ClientDocumentationWindow"));

interface Section {
  id: string;
  label: TextKey<"settings">;
  render: () => React.ReactNode;
}

const SECTIONS: Section[] = [
  { id: "general", label: "general", render: () => <GeneralSection /> },
  { id: "appearance", label: "appearance", render: () => <AppearanceSection /> },
  { id: "agents", label: "agents", render: () => <AgentsSection /> },
  { id: "codex", label: "codexNav", render: () => <CodexSection /> },
  { id: "providers", label: "providers", render: () => <ProvidersSection /> },
  { id: "remote", label: "remote", render: () => <RemoteSection /> },
  { id: "usage", label: "usage", render: () => <UsageSection /> },
  { id: "resources", label: "resources", render: () => <ResourcesSection /> },
  { id: "services", label: "servicesNav", render: () => <ServicesSection /> },
  { id: "diagnostics", label: "diagnostics", render: () => <DiagnosticsSection /> },
  { id: "shortcuts", label: "shortcuts", render: () => <ShortcutsSection /> },
];

export default function SettingsView() {
  const { t } = useTranslation("settings");
  const initial = useUi((s) => s.settingsSection);
  const [current, setCurrent] = useState(SECTIONS.find((s) => s.id === initial)?.id ?? "general");
  const section = SECTIONS.find((s) => s.id === current) ?? SECTIONS[0]!;
  const [docs, setDocs] = useState(false);
  const nav = useRef<HTMLUListElement>(null);
  const onNavKey = (e: React.KeyboardEvent) => {
    const at = SECTIONS.findIndex((s) => s.id === current);
    const next = navTarget(e.key, at, SECTIONS.length);
    if (next === null) return;
    e.preventDefault();
    setCurrent(SECTIONS[next]!.id);
    nav.current?.querySelectorAll("button")[next]?.focus();
  };
  return (
    <Dialog
      title={t("title")}
      onClose={() => openOverlay(null)}
      wide
      closeButton
      footer={
        <button type="button" onClick={() => setDocs(true)}>
          {t("documentation")}
        </button>
      }
    >
      <div className="settings-layout">
        <nav className="settings-nav" aria-label={t("title")}>
          <ul ref={nav} onKeyDown={onNavKey}>
            {SECTIONS.map((s) => (
              <li key={s.id}>
                <button
                  type="button"
                  aria-current={s.id === current ? "page" : undefined}
                  tabIndex={s.id === current ? 0 : -1}
                  onClick={() => setCurrent(s.id)}
                >
                  {t(s.label)}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <section className="settings-section" aria-label={t(section.label)}>
          <h3 className="settings-section-title">{t(section.label)}</h3>
          <Suspense fallback={<p role="status">{t("loading")}</p>}>{section.render()}</Suspense>
        </section>
      </div>
      {docs && (
        <Dialog title={t("documentation")} onClose={() => setDocs(false)} wide closeButton>
          <Suspense fallback={<p role="status">{t("loading")}</p>}>
            <ClientDocumentation embedded />
          </Suspense>
        </Dialog>
      )}
    </Dialog>
  );
}
