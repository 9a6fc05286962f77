import { useTranslation } from "react-i18next";

// Previous and next for a list shown a page at a time (pages count from 1);
// nothing when everything fits on one page.
export function Pager({ page, pages, onPage, className }: { page: number; pages: number; onPage: (page: number) => void; className?: string }) {
  const { t } = useTranslation();
  if (pages <= 1) return null;
  const label = t("app.pageOf", { page, pages });
  return (
    <nav className={className ? `pager ${className}` : "pager"} aria-label={label}>
      <button type="button" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        {t("app.previousPage")}
      </button>
      <span>{label}</span>
      <button type="button" disabled={page >= pages} onClick={() => onPage(page + 1)}>
        {t("app.nextPage")}
      </button>
    </nav>
  );
}
