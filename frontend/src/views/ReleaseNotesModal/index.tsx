import { useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { openOverlay } from "../../stores/ui";
import { RELEASE_NOTES } from "./notes";

// Closes itself through the overlay unless its host says otherwise (the about window).
export default function ReleaseNotesModal({ onClose }: { onClose?: () => void }) {
  const { t, i18n } = useTranslation();
  const notes = RELEASE_NOTES[i18n.language === "zh" ? "zh" : "en"];
  return (
    <Dialog title={t("app.releaseNotes")} onClose={onClose ?? (() => openOverlay(null))} closeButton>
      {notes.map((release) => (
        <section key={release.version}>
          <h3>{release.version}</h3>
          <ul>
            {release.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </section>
      ))}
    </Dialog>
  );
}
