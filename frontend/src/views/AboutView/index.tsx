// Who the application is: shown in the about window and from the sidebar.
import { useEffect, useState } from "react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { i18n } from "../../i18n";
import { invokePlugin, transport } from "../../native";
import { markReady, startPage } from "../../stores/boot";
import { openOverlay } from "../../stores/ui";

function useIdentity() {
  const meta = (name: string) => document.querySelector(`meta[name="${name}"]`)?.getAttribute("content") ?? "";
  const [identity, setIdentity] = useState({ name: meta("product-name"), version: meta("product-version") });
  useEffect(() => {
    if (transport() !== "desktop") return;
    void Promise.all([invokePlugin<string>("plugin:app|name"), invokePlugin<string>("plugin:app|version")])
      .then(([name, version]) => setIdentity({ name: name || identity.name, version: version || identity.version }))
      .catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return identity;
}

function AboutBody() {
  const { t } = useTranslation();
  const { name, version } = useIdentity();
  return (
    <div className="about">
      <h1>{name}</h1>
      <p>{t("about.version", { version })}</p>
      <button type="button" className="link-button" onClick={() => openOverlay("release-notes")}>
        {t("app.releaseNotes")}
      </button>
    </div>
  );
}

export default function AboutView({ asDialog }: { asDialog?: boolean }) {
  const [ready, setReady] = useState(!!asDialog);
  useEffect(() => {
    if (asDialog) return;
    void startPage().then(() => {
      setReady(true);
      const title = i18n.t("about.title");
      document.title = title;
      if (transport() === "desktop") void invokePlugin("plugin:window|set_title", { value: title }).catch(() => {});
      void markReady();
    });
  }, [asDialog]);
  if (asDialog)
    return (
      <Dialog title={i18n.t("about.title")} onClose={() => openOverlay(null)}>
        <AboutBody />
      </Dialog>
    );
  return <I18nextProvider i18n={i18n}>{ready ? <main className="about-window"><AboutBody /></main> : null}</I18nextProvider>;
}
