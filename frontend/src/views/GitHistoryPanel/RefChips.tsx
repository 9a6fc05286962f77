import { useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";

// A commit's branches and tags after its subject: whole chips, as many as
// fit on the row, and the count of the rest (named in full on hover).
export function RefChips({ refs }: { refs: readonly string[] }) {
  const { t } = useTranslation("history");
  const box = useRef<HTMLSpanElement>(null);
  const [rest, setRest] = useState<readonly string[]>([]);
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    // Chips that do not fit wrap below the row's one line, out of sight; one
    // that the line cuts is hidden too, never shown cut.
    const count = () => {
      const line = node.getBoundingClientRect();
      const out: string[] = [];
      (Array.from(node.children) as HTMLElement[]).forEach((chip, at) => {
        const box = chip.getBoundingClientRect();
        const fits = box.top < line.top + 1 && box.right <= line.right + 0.5;
        chip.style.visibility = fits ? "" : "hidden";
        if (!fits && refs[at] !== undefined) out.push(refs[at]);
      });
      setRest((before) => (before.length === out.length && before.every((r, i) => r === out[i]) ? before : out));
    };
    count();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(count);
    observer.observe(node);
    return () => observer.disconnect();
  }, [refs]);
  return (
    <>
      <span ref={box} className="history-refs" title={nameText(refs.join(", "))}>
        {refs.map((r) => (
          <span key={r} className="history-ref">
            <Name text={r} />
          </span>
        ))}
      </span>
      {rest.length > 0 && (
        <span className="history-ref history-ref-more" role="img" aria-label={t("moreRefs", { count: rest.length, names: nameText(rest.join(", ")) })}>
          +{rest.length}
        </span>
      )}
    </>
  );
}
