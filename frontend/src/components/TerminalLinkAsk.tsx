// The one question before a terminal's hidden link (OSC 8) is opened: its
// real target shown, marked where it carries direction controls.
import { useTranslation } from "react-i18next";
import { dismissLink, openAskedLink, useTerminalLink } from "../stores/terminals";
import { ConfirmDialog } from "./ConfirmDialog";
import { nameText } from "./Name";

export function TerminalLinkAsk() {
  const { t } = useTranslation();
  const asked = useTerminalLink((s) => s.asked);
  if (!asked) return null;
  return (
    <ConfirmDialog title={t("app.openLinkTitle")} body={t("app.openLinkBody", { url: nameText(asked) })} confirmLabel={t("app.openLink")} onConfirm={openAskedLink} onClose={dismissLink} />
  );
}
