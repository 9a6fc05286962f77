// One rule for every name and every text another party chose (a file's or a
// folder's name, a branch, a commit's author and subject, a session's title,
// an agent's answer): the characters that would act instead of showing are
// shown as marks ("<U+202E>"), in markup and in plain text (an accessible
// name, a title) alike.
//
// - Direction controls (overrides, embeddings, isolates, and the marks
//   U+200E, U+200F, U+061C) would reorder what follows them:
//   "report\u202Edm.exe" reads as "reportexe.md", "rlm\u200F-1.0\u200F-2" as
//   "rlm2-1.0-".
// - Invisible characters (zero-width space, word joiner, byte order mark,
//   soft hyphen, fillers, line and paragraph separators, tag characters)
//   would make two names that differ read the same ("project" and
//   "pro\u200Bject"), or carry hidden text.
// - Control characters (C0 and C1, DEL) would reach the page raw: an ESC, a
//   BEL or a backspace in a file's name.
//
// Left alone: right-to-left scripts themselves, a joiner between two letters
// of a script that joins (Persian, Indic) or inside an emoji sequence, and the
// tag characters of a flag. A text keeps its tabs and line ends; a name,
// which is one line, shows them too. A terminal's output keeps its control
// characters, which are the terminal's own language.
import { Fragment, type ReactNode } from "react";

export type RevealKind = "text" | "name" | "terminal";

const CANDIDATE =
  /[\u0000-\u001F\u007F-\u009F\u00AD\u034F\u061C\u115F\u1160\u17B4\u17B5\u180E\u200B-\u200F\u2028\u2029\u202A-\u202E\u2060-\u2064\u2066-\u206F\u3164\uFEFF\uFFA0\uFFF9-\uFFFB]|[\u{E0000}-\u{E007F}]/gu;
const ANY = new RegExp(CANDIDATE.source, "u");
const LINE = /[\t\n\r]/;
const CONTROL = /[\u0000-\u001F\u007F-\u009F]/;
const JOINER = /[\u200C\u200D]/;
const TAG = /[\u{E0000}-\u{E007F}]/u;
// Characters a joiner joins without hiding anything.
const PICTURE = /[\p{Extended_Pictographic}\p{Emoji_Modifier}\uFE0F\u20E3]/u;
const LETTER = /[\p{L}\p{M}]/u;
// Scripts that never join, so a joiner there only makes names look alike.
const PLAIN_SCRIPT = /[\p{Script=Latin}\p{Script=Greek}\p{Script=Cyrillic}\p{Script=Common}]/u;

export function codeOf(c: string): string {
  return "U+" + c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0");
}

function codePointBefore(text: string, at: number): string | undefined {
  if (at <= 0) return undefined;
  const low = text.charCodeAt(at - 1);
  if (low >= 0xdc00 && low <= 0xdfff && at >= 2) return text.slice(at - 2, at);
  return text[at - 1];
}

function codePointAt(text: string, at: number): string | undefined {
  const c = text.codePointAt(at);
  return c === undefined ? undefined : String.fromCodePoint(c);
}

function joins(before: string | undefined, after: string | undefined, c: string): boolean {
  if (!before || !after) return false;
  if (c === "\u200D" && PICTURE.test(before) && PICTURE.test(after)) return true;
  return LETTER.test(before) && LETTER.test(after) && !PLAIN_SCRIPT.test(before) && !PLAIN_SCRIPT.test(after);
}

// A tag character inside "\u{1F3F4}", tags, "\u{E007F}" (a flag).
function inFlag(text: string, at: number): boolean {
  let start = at;
  for (let before = codePointBefore(text, start); before && TAG.test(before); before = codePointBefore(text, start)) start -= before.length;
  if (codePointBefore(text, start) !== "\u{1F3F4}") return false;
  let end = at;
  for (let c = codePointAt(text, end); c && TAG.test(c); c = codePointAt(text, end)) {
    if (c === "\u{E007F}") return true;
    end += c.length;
  }
  return false;
}

function marked(text: string, at: number, c: string, kind: RevealKind): boolean {
  if (LINE.test(c)) return kind === "name";
  if (CONTROL.test(c)) return kind !== "terminal";
  if (JOINER.test(c)) return !joins(codePointBefore(text, at), codePointAt(text, at + 1), c);
  if (TAG.test(c)) return !inFlag(text, at);
  return true;
}

// Where the marks go: [index, character] of each character shown as a mark.
function marksOf(text: string, kind: RevealKind): [number, string][] {
  if (!ANY.test(text)) return [];
  const out: [number, string][] = [];
  for (const match of text.matchAll(CANDIDATE)) {
    if (marked(text, match.index, match[0], kind)) out.push([match.index, match[0]]);
  }
  return out;
}

export function hasMarks(text: string, kind: RevealKind = "text"): boolean {
  return marksOf(text, kind).length > 0;
}

// The text with each such character as "<U+XXXX>".
export function reveal(text: string, kind: RevealKind = "text"): string {
  const marks = marksOf(text, kind);
  if (!marks.length) return text;
  let out = "";
  let last = 0;
  for (const [at, c] of marks) {
    out += text.slice(last, at) + `<${codeOf(c)}>`;
    last = at + c.length;
  }
  return out + text.slice(last);
}

// Plain text (an accessible name, a title, a sentence put together around a
// text): the marks as "<U+XXXX>". The names of old: a text kept as it reads.
export const showBidi = (text: string): string => reveal(text, "text");
export const showHidden = showBidi;
export const hasBidi = (text: string): boolean => hasMarks(text, "text");
// A terminal's output: its control characters are left to the terminal.
export const showInTerminal = (text: string): string => reveal(text, "terminal");

const markHtmlOf = (code: string) => `<span class="bidi-mark" data-bidi="${code}">&lt;${code}&gt;</span>`;

// HTML text (already escaped, so it holds no markup of its own to break):
// each such character becomes a marked badge.
export function markBidi(html: string): string {
  const marks = marksOf(html, "text");
  if (!marks.length) return html;
  let out = "";
  let last = 0;
  for (const [at, c] of marks) {
    out += html.slice(last, at) + markHtmlOf(codeOf(c));
    last = at + c.length;
  }
  return out + html.slice(last);
}
export const markHidden = markBidi;

// A text for React: the marks as badges, the rest as it is.
export function BidiText({ text, kind = "text" }: { text: string; kind?: RevealKind }): ReactNode {
  const marks = marksOf(text, kind);
  if (!marks.length) return text;
  const parts: ReactNode[] = [];
  let last = 0;
  for (const [at, c] of marks) {
    if (at > last) parts.push(text.slice(last, at));
    const code = codeOf(c);
    parts.push(
      <span key={at} className="bidi-mark" data-bidi={code}>
        {`<${code}>`}
      </span>,
    );
    last = at + c.length;
  }
  if (last < text.length) parts.push(text.slice(last));
  return <Fragment>{parts}</Fragment>;
}
