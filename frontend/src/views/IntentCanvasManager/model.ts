// Project canvas documents and their index, as the canvas commands keep
// them: "index.json" ({version: 1, canvases: [...]}) and one
// "canvas-….intent-canvas.json" per canvas. Pure functions; the view stores.
export const INDEX_FILE = "index.json";

export interface CanvasElement {
  id: string;
  type: "note";
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
  isDeleted?: boolean;
}

export interface CanvasDocument {
  kind: "intent-canvas";
  id: string;
  title: string;
  mode: string;
  summary: string;
  createdAt: string;
  updatedAt: string;
  links: { filePaths: string[]; projectMapNodeIds: string[]; threadIds: string[] };
  scene: { elements: CanvasElement[] };
}

export interface CanvasIndexEntry {
  createdAt: string;
  elementCount: number;
  id: string;
  linkedFileCount: number;
  linkedProjectMapNodeCount: number;
  linkedThreadCount: number;
  mode: string;
  path: string;
  summary: string;
  title: string;
  updatedAt: string;
}

export interface CanvasIndex {
  version: 1;
  canvases: CanvasIndexEntry[];
}

const ID_RE = /^canvas-[A-Za-z0-9._-]+$/;

export function fileOf(id: string): string {
  return `${id}.intent-canvas.json`;
}

export function newCanvasId(now: number, random: string): string {
  return `canvas-${now.toString(36)}-${random.replace(/[^a-z0-9]/gi, "").slice(0, 8)}`;
}

function text(value: unknown, fallback = ""): string {
  return typeof value === "string" && value.trim() ? value.trim() : fallback;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function finite(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

export function newDocument(id: string, title: string, nowIso: string): CanvasDocument {
  return {
    kind: "intent-canvas",
    id,
    title,
    mode: "architect",
    summary: "",
    createdAt: nowIso,
    updatedAt: nowIso,
    links: { filePaths: [], projectMapNodeIds: [], threadIds: [] },
    scene: { elements: [] },
  };
}

// A stored document, or null when it is not a canvas document this file can
// hold (wrong kind, an id that does not name the file).
export function readDocument(raw: string, path: string): CanvasDocument | null {
  let o: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
    o = parsed as Record<string, unknown>;
  } catch {
    return null;
  }
  const id = text(o.id);
  if (o.kind !== "intent-canvas" || !ID_RE.test(id) || fileOf(id) !== path) return null;
  const links = (o.links && typeof o.links === "object" ? o.links : {}) as Record<string, unknown>;
  const scene = (o.scene && typeof o.scene === "object" ? o.scene : {}) as Record<string, unknown>;
  const elements: CanvasElement[] = [];
  for (const e of Array.isArray(scene.elements) ? scene.elements : []) {
    if (!e || typeof e !== "object") continue;
    const el = e as Record<string, unknown>;
    if (typeof el.id !== "string" || !el.id) continue;
    elements.push({
      id: el.id,
      type: "note",
      x: finite(el.x, 0),
      y: finite(el.y, 0),
      width: Math.max(40, finite(el.width, 160)),
      height: Math.max(30, finite(el.height, 90)),
      text: typeof el.text === "string" ? el.text : "",
      ...(el.isDeleted === true ? { isDeleted: true } : {}),
    });
  }
  const updatedAt = text(o.updatedAt);
  return {
    kind: "intent-canvas",
    id,
    title: text(o.title, id),
    mode: text(o.mode, "architect"),
    summary: text(o.summary),
    createdAt: text(o.createdAt, updatedAt),
    updatedAt,
    links: { filePaths: texts(links.filePaths), projectMapNodeIds: texts(links.projectMapNodeIds), threadIds: texts(links.threadIds) },
    scene: { elements },
  };
}

export function indexEntryOf(doc: CanvasDocument): CanvasIndexEntry {
  return {
    createdAt: doc.createdAt || doc.updatedAt,
    elementCount: doc.scene.elements.filter((e) => e.isDeleted !== true).length,
    id: doc.id,
    linkedFileCount: doc.links.filePaths.length,
    linkedProjectMapNodeCount: doc.links.projectMapNodeIds.length,
    linkedThreadCount: doc.links.threadIds.length,
    mode: doc.mode || "architect",
    path: fileOf(doc.id),
    summary: doc.summary,
    title: doc.title,
    updatedAt: doc.updatedAt,
  };
}

export function readIndex(raw: string | null): CanvasIndex {
  if (!raw) return { version: 1, canvases: [] };
  try {
    const o = JSON.parse(raw) as { canvases?: unknown };
    const canvases: CanvasIndexEntry[] = [];
    for (const c of Array.isArray(o.canvases) ? o.canvases : []) {
      const e = c && typeof c === "object" ? (c as Record<string, unknown>) : null;
      const id = e ? text(e.id) : "";
      if (!e || !ID_RE.test(id) || canvases.some((x) => x.id === id)) continue;
      canvases.push({
        createdAt: text(e.createdAt),
        elementCount: finite(e.elementCount, 0),
        id,
        linkedFileCount: finite(e.linkedFileCount, 0),
        linkedProjectMapNodeCount: finite(e.linkedProjectMapNodeCount, 0),
        linkedThreadCount: finite(e.linkedThreadCount, 0),
        mode: text(e.mode, "architect"),
        path: fileOf(id),
        summary: text(e.summary),
        title: text(e.title, id),
        updatedAt: text(e.updatedAt),
      });
    }
    return { version: 1, canvases };
  } catch {
    return { version: 1, canvases: [] };
  }
}

// The index with this document's entry in place of its old one, newest first.
export function withEntry(index: CanvasIndex, doc: CanvasDocument): CanvasIndex {
  const rest = index.canvases.filter((c) => c.id !== doc.id);
  return { version: 1, canvases: [indexEntryOf(doc), ...rest].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0)) };
}

export function withoutEntry(index: CanvasIndex, id: string): CanvasIndex {
  return { version: 1, canvases: index.canvases.filter((c) => c.id !== id) };
}

export function addNote(doc: CanvasDocument, id: string, x: number, y: number, nowIso: string): CanvasDocument {
  const note: CanvasElement = { id, type: "note", x, y, width: 160, height: 90, text: "" };
  return { ...doc, updatedAt: nowIso, scene: { elements: [...doc.scene.elements, note] } };
}

export function changeElement(doc: CanvasDocument, id: string, change: Partial<Omit<CanvasElement, "id" | "type">>, nowIso: string): CanvasDocument {
  return { ...doc, updatedAt: nowIso, scene: { elements: doc.scene.elements.map((e) => (e.id === id ? { ...e, ...change } : e)) } };
}

// Deleted elements stay in the scene marked, as the index's count expects.
export function deleteElement(doc: CanvasDocument, id: string, nowIso: string): CanvasDocument {
  return changeElement(doc, id, { isDeleted: true }, nowIso);
}
