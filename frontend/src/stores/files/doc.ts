// One open file's state against the disk: what was read or saved last (the
// base), the text in the editor, and a newer text found on disk. Pure; the
// editor store applies these steps.

export interface FileDoc {
  path: string;
  base: string;
  text: string;
  // What the disk holds when it differs from the base (an agent wrote it).
  disk: string | null;
  // The file was deleted on disk while open: saving would make it again.
  gone: boolean;
  truncated: boolean;
  // The text came back after a reload over a file that changed on disk
  // meanwhile: the notice says so until the person chooses a side.
  restoredOverChange?: true;
}

export function openedDoc(path: string, content: string, truncated: boolean): FileDoc {
  return { path, base: content, text: content, disk: null, gone: false, truncated };
}

export const isDirty = (doc: FileDoc) => doc.text !== doc.base;
export const changedOnDisk = (doc: FileDoc) => doc.disk !== null;

export function edited(doc: FileDoc, text: string): FileDoc {
  return text === doc.text ? doc : { ...doc, text };
}

// A fresh read of the file. A change on disk is only recorded, never applied:
// the person chooses to reload or to keep their text. A disk that caught up
// with the editor (the same text saved elsewhere) is simply the new base.
export function diskRead(doc: FileDoc, content: string): FileDoc {
  if (doc.gone) doc = { ...doc, gone: false };
  if (content === doc.base) return doc.disk === null ? doc : settled({ ...doc, disk: null });
  if (content === doc.text) return settled({ ...doc, base: content, disk: null });
  return doc.disk === content ? doc : { ...doc, disk: content };
}

// The file is no longer on disk. The editor keeps its text; a change seen
// before it went no longer stands.
export function diskGone(doc: FileDoc): FileDoc {
  return doc.gone && doc.disk === null ? doc : { ...doc, gone: true, disk: null };
}

export function reloaded(doc: FileDoc): FileDoc {
  if (doc.disk === null) return doc;
  return settled({ ...doc, base: doc.disk, text: doc.disk, disk: null });
}

// Keeps the editor's text over the disk's; the next save replaces the disk's.
export function keptMine(doc: FileDoc): FileDoc {
  if (doc.disk === null) return doc;
  return settled({ ...doc, base: doc.disk, disk: null });
}

export function saved(doc: FileDoc, content: string): FileDoc {
  return settled({ ...doc, base: content, disk: null, gone: false });
}

function settled(doc: FileDoc): FileDoc {
  if (!doc.restoredOverChange) return doc;
  const { restoredOverChange: _done, ...rest } = doc;
  return rest;
}

// Unsaved text kept over a reload, with the text it was edited from.
export interface KeptText {
  text: string;
  base: string;
}

// The kept text laid over the file as the disk holds it now (`doc` as just
// read). Where the disk still holds what the text was edited from, the text
// is simply unsaved again; where the disk changed meanwhile, both sides stay:
// the text in the editor and the disk's as a change made on disk.
export function withKeptText(doc: FileDoc, kept: KeptText): FileDoc {
  if (kept.text === doc.base) return doc;
  if (kept.base === doc.base) return { ...doc, text: kept.text };
  return { ...doc, base: kept.base, text: kept.text, disk: doc.base, restoredOverChange: true };
}

// The kept text of a file deleted on disk meanwhile: shown as deleted, so
// Save asks before making it again.
export function keptTextOfGone(path: string, kept: KeptText): FileDoc {
  return { path, base: kept.base, text: kept.text, disk: null, gone: true, truncated: false };
}

// Whether saving now would overwrite a change made on disk that the person
// has not seen: the save asks first.
export function saveWouldOverwrite(doc: FileDoc): boolean {
  return doc.disk !== null;
}

// A file the editor does not take as text: too large to edit whole, or binary.
export function isPreviewOnly(doc: Pick<FileDoc, "truncated" | "text">): boolean {
  return doc.truncated || doc.text.includes("\u0000");
}
