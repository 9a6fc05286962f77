// Remote mode and the web service: where the page's backend lives, and the
// address a browser uses to reach this one.
import { useTranslation } from "react-i18next";
import { FieldsForm } from "./FieldsForm";
import { REMOTE_FIELDS, WEB_SERVICE_FIELDS } from "./specs";

export default function RemoteSection() {
  const { t } = useTranslation("settings");
  return (
    <>
      <h4>{t("remoteSection.backend")}</h4>
      <FieldsForm specs={REMOTE_FIELDS} />
      <h4>{t("remoteSection.webService")}</h4>
      <FieldsForm specs={WEB_SERVICE_FIELDS} />
    </>
  );
}
