// Reading answers whose shape the native side leaves open (generic JSON
// documents): each helper answers a safe default for anything unexpected.
// The checks are the shared answer readers' (stores/answers.ts); these differ
// only in their defaults (a text's is the fallback, a number's is null).
import { asArray, asFiniteNumber, asRecord, asText } from "../answers";

export type Obj = Record<string, unknown>;

export const asObj: (value: unknown) => Obj = asRecord;

export const asArr: (value: unknown) => unknown[] = asArray;

export function asStr(value: unknown, fallback = ""): string {
  return asText(value) ?? fallback;
}

export const asNum: (value: unknown) => number | null = asFiniteNumber;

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
