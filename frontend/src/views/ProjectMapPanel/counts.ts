import type { ProjectMapRelationshipReadResponse } from "../../native/commands.generated";
import { asNum, asObj, countOf } from "../../stores/companion/read";

export interface MapCounts {
  files: number | null;
  symbols: number | null;
  relations: number | null;
  apiEndpoints: number | null;
  apiGroups: number | null;
  ignored: number | null;
}

// The counts of the latest scan as the stored documents tell them.
export function mapCounts(read: ProjectMapRelationshipReadResponse): MapCounts {
  const scan = asObj(read.scan);
  const run = asObj(read.run);
  const manifest = asObj(read.manifest);
  const api = asObj(read.apiContracts);
  const pick = (...values: unknown[]) => {
    for (const v of values) {
      const n = asNum(v);
      if (n !== null) return n;
    }
    return null;
  };
  return {
    files: pick(asObj(read.filesManifest).fileCount, manifest.fileCount, scan.fileCount, run.fileCount) ?? countOf(read.files),
    symbols: countOf(read.symbols, ["symbols", "items"]),
    relations: pick(manifest.relationCount, run.relationCount) ?? countOf(read.relations, ["relations", "items"]),
    apiEndpoints: pick(manifest.apiEndpointCount) ?? (Array.isArray(api.endpoints) ? api.endpoints.length : null),
    apiGroups: pick(manifest.apiGroupCount) ?? (Array.isArray(api.groups) ? api.groups.length : null),
    ignored: Array.isArray(scan.ignored) ? scan.ignored.length : pick(manifest.ignoredCount),
  };
}
