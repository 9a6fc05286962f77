import { useTranslation } from "react-i18next";

export default function UsageSection() {
  const { t } = useTranslation("settings");
  return <p>{t("unavailable")}</p>;
}
