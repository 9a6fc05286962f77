// Reading answers whose shape the native side leaves open (generic JSON
// documents): each helper answers a safe default for anything unexpected.
export type Obj = Record<string, unknown>;

export function asObj(value: unknown): Obj {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Obj) : {};
}

export function asArr(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

export function asStr(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

export function asNum(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

export function strings(value: unknown): string[] {
  return asArr(value).filter((v): v is string => typeof v === "string");
}

// How many records a document holds: a list, or a list under one of the
// usual members, or a count member.
export function countOf(value: unknown, members: readonly string[] = ["items", "symbols", "files", "relations"]): number | null {
  if (Array.isArray(value)) return value.length;
  const o = asObj(value);
  for (const m of members) if (Array.isArray(o[m])) return (o[m] as unknown[]).length;
  for (const m of ["count", "total", "symbolCount", "fileCount"]) {
    const n = asNum(o[m]);
    if (n !== null) return n;
  }
  return null;
}
