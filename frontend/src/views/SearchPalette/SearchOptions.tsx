// How the text is searched: case, whole words, a regular expression, and the
// files to search in.
import { useTranslation } from "react-i18next";
import type { TextSearchOptions } from "../../stores/files/search";

interface Props {
  options: TextSearchOptions;
  onToggle: (key: keyof TextSearchOptions) => void;
  include: string;
  onInclude: (pattern: string) => void;
  disabled: boolean;
}

export function SearchOptions({ options, onToggle, include, onInclude, disabled }: Props) {
  const { t } = useTranslation("search");
  return (
    <div className="search-options">
      {(["caseSensitive", "wholeWord", "isRegex"] as const).map((key) => (
        <label key={key}>
          <input type="checkbox" checked={options[key]} disabled={disabled} onChange={() => onToggle(key)} />
          {t(key === "isRegex" ? "regex" : key)}
        </label>
      ))}
      <label className="search-include">
        {t("include")}
        <input value={include} disabled={disabled} onChange={(e) => onInclude(e.target.value)} placeholder="src/**/*.ts" />
      </label>
    </div>
  );
}
