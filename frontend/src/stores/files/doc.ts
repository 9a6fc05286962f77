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
  if (content === doc.base) return doc.disk === null ? doc : { ...doc, disk: null };
  if (content === doc.text) return { ...doc, base: content, disk: null };
  return doc.disk === content ? doc : { ...doc, disk: content };
}

// The file is no longer on disk. The editor keeps its text; a change seen
// before it went no longer stands.
export function diskGone(doc: FileDoc): FileDoc {
  return doc.gone && doc.disk === null ? doc : { ...doc, gone: true, disk: null };
}

export function reloaded(doc: FileDoc): FileDoc {
  if (doc.disk === null) return doc;
  return { ...doc, base: doc.disk, text: doc.disk, disk: null };
}

// Keeps the editor's text over the disk's; the next save replaces the disk's.
export function keptMine(doc: FileDoc): FileDoc {
  if (doc.disk === null) return doc;
  return { ...doc, base: doc.disk, disk: null };
}

export function saved(doc: FileDoc, content: string): FileDoc {
  return { ...doc, base: content, disk: null, gone: false };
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
