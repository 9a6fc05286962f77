import { useTranslation } from "react-i18next";

export default function DiagnosticsSection() {
  const { t } = useTranslation("settings");
  return <p>{t("unavailable")}</p>;
}
