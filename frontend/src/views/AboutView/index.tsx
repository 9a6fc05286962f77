// Who the application is: shown in the about window and from the sidebar.
import { lazy, Suspense, useEffect, useState } from "react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { i18n } from "../../i18n";
import { invokePlugin, transport } from "../../native";
import { closeOwnWindow, markReady, startPage } from "../../stores/boot";
import { openOverlay } from "../../stores/ui";

const ReleaseNotesModal = lazy(() => import("../ReleaseNotesModal"));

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

// Inside the workbench the notes replace this dialog; in the about window,
// which has no workbench overlays, they open over it.
function AboutBody({ inWindow }: { inWindow: boolean }) {
  const { t } = useTranslation();
  const { name, version } = useIdentity();
  const [notes, setNotes] = useState(false);
  return (
    <div className="about">
      <h1>{name}</h1>
      <p>{t("about.version", { version })}</p>
      <button type="button" className="link-button" onClick={() => (inWindow ? setNotes(true) : openOverlay("release-notes"))}>
        {t("app.releaseNotes")}
      </button>
      {notes && (
        <Suspense fallback={null}>
          <ReleaseNotesModal onClose={() => setNotes(false)} />
        </Suspense>
      )}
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
  // The window closes on Escape as a dialog does, unless the notes over it take it.
  useEffect(() => {
    if (asDialog) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented && !document.querySelector('[role="dialog"]')) void closeOwnWindow();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [asDialog]);
  if (asDialog)
    return (
      <Dialog title={i18n.t("about.title")} onClose={() => openOverlay(null)} closeButton>
        <AboutBody inWindow={false} />
      </Dialog>
    );
  return <I18nextProvider i18n={i18n}>{ready ? <main className="about-window"><AboutBody inWindow /></main> : null}</I18nextProvider>;
}
