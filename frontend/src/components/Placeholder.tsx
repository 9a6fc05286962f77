import { useTranslation } from "react-i18next";

// Stands where a view of the workbench is still to come.
export function Placeholder({ name }: { name: string }) {
  const { t } = useTranslation();
  return (
    <div className="placeholder" role="status">
      <strong>{name}</strong>
      <p className="muted">{t("app.comingSoon")}</p>
    </div>
  );
}
