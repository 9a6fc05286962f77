// One row of the palette's results: a heading, a file by its name and path,
// or a match by its place and line.
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { baseName } from "../../stores/files/tree";

export type Row = { kind: "file"; path: string } | { kind: "match"; path: string; line: number; column: number; preview: string } | { kind: "heading"; label: string };

interface Props {
  row: Row;
  id: string;
  active: boolean;
  style: CSSProperties;
  onChoose: () => void;
}

export function ResultRow({ row, id, active, style, onChoose }: Props) {
  const { t } = useTranslation("search");
  if (row.kind === "heading")
    return (
      <div role="presentation" className="search-heading" style={style}>
        {row.label}
      </div>
    );
  const label = row.kind === "file" ? row.path : t("lineOf", { path: row.path, line: row.line });
  return (
    <div
      id={id}
      role="option"
      aria-selected={active}
      // A row is named by what it shows: a file's name and path, a
      // match's place ("src/a.ts line 2") and its line.
      className={`search-row${active ? " active" : ""}`}
      style={style}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onChoose}
    >
      {row.kind === "file" ? (
        <>
          <span className="search-name">{baseName(row.path)}</span> <span className="muted search-path">{row.path}</span>
        </>
      ) : (
        <>
          <span className="muted search-path">{label}</span> <span className="search-preview">{row.preview}</span>
        </>
      )}
    </div>
  );
}

// The key a row keeps while the list scrolls.
export function rowKey(row: Row): string {
  if (row.kind === "heading") return `h-${row.label}`;
  return `${row.kind}-${row.path}-${row.kind === "match" ? `${row.line}:${row.column}` : ""}`;
}
