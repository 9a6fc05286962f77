// The rail beside a thread: a mark per user message that scrolls to it.
import { memo, useDeferredValue, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { ThreadItem } from "../../stores/conversations/reducer";
import { showBidi } from "../../components/bidi";

export interface AnchorRow {
  at: number;
  text: string;
}
const NO_ROWS: AnchorRow[] = [];

// A row per user message, or the rows before when they are the same ones.
function userRowsOf(items: ThreadItem[], before: AnchorRow[]): AnchorRow[] {
  let n = 0;
  let same = true;
  for (let at = 0; at < items.length; at++) {
    const item = items[at]!;
    if (item.kind !== "user") continue;
    const row = before[n++];
    if (same && (!row || row.at !== at || row.text !== item.text)) same = false;
  }
  if (same && n === before.length) return before;
  const rows: AnchorRow[] = [];
  for (let at = 0; at < items.length; at++) {
    const item = items[at]!;
    if (item.kind === "user") rows.push({ at, text: item.text });
  }
  return rows;
}

// The rail's rows change only with the user messages: a streaming answer
// keeps the rows it had, so the rail's deferred render is not run again for
// every delta. It follows a render behind: a long session paints its last
// screen first, its thousands of marks in the render after.
export function useAnchorRows(items: ThreadItem[], on: boolean): AnchorRow[] {
  const shownRows = useRef<AnchorRow[]>(NO_ROWS);
  const rows = on ? userRowsOf(items, shownRows.current) : NO_ROWS;
  shownRows.current = rows;
  return useDeferredValue(rows, NO_ROWS);
}

// A mark per user message. The label's text is formatted once and filled in
// per mark: thousands of separate translations cost more than the rest of
// the opening of a long session.
export const AnchorRail = memo(function AnchorRail({ rows, onGo }: { rows: AnchorRow[]; onGo: (at: number) => void }) {
  const { t } = useTranslation("conversation");
  const label = t("anchorTo", { n: "\u0001", text: "\u0002" });
  return (
    <nav className="message-anchors" aria-label={t("anchors")}>
      <ol>
        {rows.map((row, n) => (
          <li key={row.at}>
            <button
              type="button"
              className="message-anchor"
              aria-label={label.replace("\u0001", () => String(n + 1)).replace("\u0002", () => showBidi(row.text.slice(0, 60)))}
              title={showBidi(row.text.slice(0, 120))}
              onClick={() => onGo(row.at)}
            />
          </li>
        ))}
      </ol>
    </nav>
  );
});
