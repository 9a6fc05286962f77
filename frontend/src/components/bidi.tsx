// Direction overrides and isolates (U+202A–U+202E, U+2066–U+2069) shown as
// visible marks instead of taking effect: in a name, a path, code or a commit
// text they would reorder what follows them ("report\u202Edm.exe" reads as
// "reportexe.md"), as code editors show them too.
import { Fragment, type ReactNode } from "react";

const BIDI = /[\u202A-\u202E\u2066-\u2069]/g;
const BIDI_ONE = /[\u202A-\u202E\u2066-\u2069]/;

export function codeOf(c: string): string {
  return "U+" + c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0");
}

export function hasBidi(text: string): boolean {
  return BIDI_ONE.test(text);
}

// Plain text (an accessible name, a title, a terminal's output): each
// control becomes "<U+202E>".
export function showBidi(text: string): string {
  return hasBidi(text) ? text.replace(BIDI, (c) => `<${codeOf(c)}>`) : text;
}

// Code copies as it is seen: besides the direction controls, the characters
// that show nothing there (C0 and C1 controls but tab and line ends, DEL,
// zero-width characters, tag characters) are marked the same way, so neither
// the eye nor the clipboard takes a hidden ESC, backspace or tag text.
const HIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]|[\u{E0000}-\u{E007F}]/gu;

export function showHidden(text: string): string {
  return text.replace(HIDDEN, (c) => `<${codeOf(c)}>`);
}

export function markHidden(html: string): string {
  return html.replace(HIDDEN, (c) => `<span class="bidi-mark" data-bidi="${codeOf(c)}">&lt;${codeOf(c)}&gt;</span>`);
}

// HTML text (already escaped): each control becomes a marked badge.
export function markBidi(html: string): string {
  return hasBidi(html) ? html.replace(BIDI, (c) => `<span class="bidi-mark" data-bidi="${codeOf(c)}">&lt;${codeOf(c)}&gt;</span>`) : html;
}

// A text for React: the controls as badges, the rest as it is.
export function BidiText({ text }: { text: string }): ReactNode {
  if (!hasBidi(text)) return text;
  const parts: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(BIDI)) {
    const at = match.index;
    if (at > last) parts.push(text.slice(last, at));
    const code = codeOf(match[0]);
    parts.push(
      <span key={at} className="bidi-mark" data-bidi={code}>
        {`<${code}>`}
      </span>,
    );
    last = at + 1;
  }
  if (last < text.length) parts.push(text.slice(last));
  return <Fragment>{parts}</Fragment>;
}
