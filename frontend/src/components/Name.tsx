// A name another party chose (a workspace's folder, a file, a branch, a
// commit's author, a pull request's or a session's title, a note card's):
// shown by the one rule of ./bidi (direction controls, invisible and control
// characters as marks), and kept apart from the text around it, so
// "report\u202Edm.exe" never reads as "reportexe.md" and "pro\u200Bject"
// never as "project".
import { Fragment, type ReactNode } from "react";
import { BidiText, reveal } from "./bidi";

export function Name({ text, className }: { text: string; className?: string }): ReactNode {
  return (
    <bdi className={className}>
      <BidiText text={text} kind="name" />
    </bdi>
  );
}

// The same name where no markup can go: a title, an accessible name, a
// tooltip, a text put together around it.
export function nameText(text: string): string {
  return reveal(text, "name");
}

// A title (a session's, a card's, a pull request's) often starts as the first
// lines of a message: its line breaks and tabs are only white space there, so
// they read as one space, while every character that deceives stays a mark.
const BREAKS = / *[\t\n\r][\t\n\r ]*/g;
export const oneLine = (text: string): string => text.replace(BREAKS, " ");

export function Title({ text, className }: { text: string; className?: string }): ReactNode {
  return <Name text={oneLine(text)} className={className} />;
}

export function titleText(text: string): string {
  return nameText(oneLine(text));
}

// A sentence with names in it ("Branch {{branch}}"), translated with
// nameSlot(0), nameSlot(1)… in place of the names, which are then drawn as
// <Name>: the translation decides where they go, the rule how they show.
export const nameSlot = (index = 0): string => String.fromCharCode(0xe000 + index);
const SLOTS = /([\uE000-\uE0FF])/;

export function NamesIn({ text, names }: { text: string; names: readonly string[] }): ReactNode {
  const parts = text.split(SLOTS);
  return (
    <Fragment>
      {parts.map((part, at) => {
        if (at % 2 === 0) return part ? <Fragment key={at}>{part}</Fragment> : null;
        const name = names[part.charCodeAt(0) - 0xe000];
        return name === undefined ? null : <Name key={at} text={name} />;
      })}
    </Fragment>
  );
}
