// A name another party chose (a workspace's folder, a branch, a pull
// request's or a session's title, a note card's): its direction overrides
// and isolates shown as marks, so "report\u202Edm.exe" never reads as
// "reportexe.md", and the name kept apart from the text around it.
import type { ReactNode } from "react";
import { BidiText, showBidi } from "./bidi";

export function Name({ text, className }: { text: string; className?: string }): ReactNode {
  return (
    <bdi className={className}>
      <BidiText text={text} />
    </bdi>
  );
}

// The same name where no markup can go: a title, an accessible name, a
// tooltip, a text put together around it.
export function nameText(text: string): string {
  return showBidi(text);
}
