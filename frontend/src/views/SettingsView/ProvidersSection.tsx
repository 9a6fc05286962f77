import { useTranslation } from "react-i18next";

export default function ProvidersSection() {
  const { t } = useTranslation("settings");
  return <p>{t("unavailable")}</p>;
}
