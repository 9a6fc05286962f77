// While a folder is dragged over the window, the page says what a drop does:
// the window's own report of the drag (it names the paths) and the page's
// drag events both show it; the drop, the drag leaving the window or ending
// elsewhere (the next move of a free mouse) hide it. It lies over the page
// without taking the pointer, so a drop on the composer still reaches it.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { transport } from "../../stores/shell";
import { onMainWindowDragDrop } from "../../stores/workspaces/folders";

// A file manager's drag offers its folders as a list of addresses.
const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).some((type) => type === "Files" || type === "text/uri-list");

export function DropIndicator() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  // Only the window adds a dropped folder; a browser is given no path.
  const dropsAdd = transport() === "desktop";
  useEffect(() => {
    if (!dropsAdd) return;
    // The page's drag events enter and leave each element on the way, and
    // name no element when they leave (WebKit): what was entered and not yet
    // left tells whether the drag is still over the page.
    let depth = 0;
    const show = () => setShown(true);
    const hide = () => {
      depth = 0;
      setShown(false);
    };
    const onEnter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth += 1;
      show();
    };
    const onOver = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth = Math.max(depth, 1);
      show();
    };
    const onLeave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      depth -= 1;
      if (depth <= 0) hide();
    };
    const stopNative = onMainWindowDragDrop((payload) => {
      const drag = payload as { type?: string; paths?: string[] | null } | null;
      // Its "over" reports may come after the page saw the drag leave: only
      // the start and the drop are taken from it.
      if (drag?.type === "enter" && (drag.paths?.length ?? 0) > 0) show();
      else if (drag?.type === "drop") hide();
    });
    const ends = ["drop", "dragend", "mousemove", "pointerdown"] as const;
    window.addEventListener("dragenter", onEnter);
    window.addEventListener("dragover", onOver);
    window.addEventListener("dragleave", onLeave);
    for (const name of ends) window.addEventListener(name, hide);
    return () => {
      stopNative();
      window.removeEventListener("dragenter", onEnter);
      window.removeEventListener("dragover", onOver);
      window.removeEventListener("dragleave", onLeave);
      for (const name of ends) window.removeEventListener(name, hide);
    };
  }, [dropsAdd]);
  if (!shown) return null;
  return (
    <div className="drop-indicator" role="status">
      <span>{t("add.dropHere")}</span>
    </div>
  );
}
