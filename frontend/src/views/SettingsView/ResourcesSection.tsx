import { useTranslation } from "react-i18next";

export default function ResourcesSection() {
  const { t } = useTranslation("settings");
  return <p>{t("unavailable")}</p>;
}
