// The project map's documents as the person edits them: each stored JSON
// document under the relative path it is written back to, and the batch a
// save sends (the manifest always goes with it, since the store takes a
// snapshot only with the manifest that names its workspace).
import type { ProjectMapReadResponse } from "../../native/commands.generated";

export interface MapDocument {
  path: string;
  value: unknown; // null when not stored yet
}

const SINGLE: [string, keyof ProjectMapReadResponse][] = [
  ["manifest.json", "manifest"],
  ["profile.json", "profile"],
  ["view-state.json", "viewState"],
  ["settings.json", "settings"],
  ["lenses/manifest.json", "lenses"],
  ["diagrams/manifest.json", "diagrams"],
  ["relations/latest.json", "relations"],
  ["memory-ingestion/cursor.json", "cursor"],
  ["memory-ingestion/processed.json", "processed"],
];

const FOLDERS: [string, keyof ProjectMapReadResponse][] = [
  ["candidates", "candidates"],
  ["evidence", "evidence"],
  ["runs", "runs"],
];

function entries(value: unknown): [string, unknown][] {
  return value && typeof value === "object" && !Array.isArray(value) ? Object.entries(value as Record<string, unknown>).sort(([a], [b]) => a.localeCompare(b)) : [];
}

// Every document a person can edit: the fixed ones (stored or not), then the
// lens nodes, candidates, evidence and runs that are stored.
export function mapDocuments(read: ProjectMapReadResponse): MapDocument[] {
  const out: MapDocument[] = SINGLE.map(([path, key]) => ({ path, value: read[key] ?? null }));
  for (const [id, value] of entries(read.lensNodes)) out.push({ path: `lenses/${id}/nodes.json`, value });
  for (const [folder, key] of FOLDERS) for (const [name, value] of entries(read[key])) out.push({ path: `${folder}/${name}.json`, value });
  return out;
}

export function documentText(value: unknown): string {
  return value === null || value === undefined ? "" : JSON.stringify(value, null, 2);
}

export type SaveBatch = { files: { relativePath: string; content: string }[] } | { error: "json" | "manifestKey"; detail?: string };

// The batch that saves one edited document, or why it cannot be saved. The
// text must be JSON; a manifest written back keeps naming this workspace.
export function saveBatch(read: ProjectMapReadResponse, path: string, text: string): SaveBatch {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return { error: "json", detail: e instanceof Error ? e.message : String(e) };
  }
  const content = `${JSON.stringify(parsed, null, 2)}\n`;
  if (path === "manifest.json") {
    const key = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>).storageKey : undefined;
    if (typeof key !== "string" || key.trim() !== read.storageKey) return { error: "manifestKey" };
    return { files: [{ relativePath: path, content }] };
  }
  const manifest =
    read.manifest && typeof read.manifest === "object" && !Array.isArray(read.manifest) ? read.manifest : { storageKey: read.storageKey };
  return {
    files: [
      { relativePath: "manifest.json", content: `${JSON.stringify(manifest, null, 2)}\n` },
      { relativePath: path, content },
    ],
  };
}
