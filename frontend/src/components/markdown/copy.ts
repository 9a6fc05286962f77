// A Copy button on each code block of a drawn message: the block's text goes
// to the clipboard, and the button says so for a moment.
import { i18n } from "../../i18n";
import { showHidden } from "../bidi";

const say = (key: "copy" | "copied" | "copyCode" | "copyFailed") => i18n.t(`app.${key}`);

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) return navigator.clipboard.writeText(text);
  // A page without the clipboard interface (not a secure context).
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const done = document.execCommand("copy");
  area.remove();
  if (!done) throw new Error(i18n.t("errors.copyRefused"));
}

export function addCopyButtons(root: HTMLElement): void {
  root.querySelectorAll<HTMLElement>("pre.md-code").forEach((pre) => {
    if (pre.previousElementSibling?.classList.contains("md-copy")) return;
    const button = document.createElement("button");
    button.type = "button";
    button.className = "md-copy small";
    button.textContent = say("copy");
    button.setAttribute("aria-label", say("copyCode"));
    button.addEventListener("click", () => {
      // The block shows its hidden characters as marks; whatever its text
      // gained since (a highlighter's pass) is marked the same way here.
      copyText(showHidden(pre.textContent ?? "")).then(
        () => {
          button.textContent = say("copied");
          setTimeout(() => (button.textContent = say("copy")), 1500);
        },
        () => (button.textContent = say("copyFailed")),
      );
    });
    pre.before(button);
  });
}
