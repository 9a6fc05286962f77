// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
// Readers of the answers: every key is checked; one missing or of another type
// reads as the native record's default.
export type Fields = Record<string, unknown>;
export function isFields(value: unknown): value is Fields {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
export function fieldsOf(value: unknown): Fields {
  return isFields(value) ? value : {};
}
export function readStringOr<D>(value: unknown, fallback: D): string | D {
  return typeof value === "string" ? value : fallback;
}
export function readNumberOr<D>(value: unknown, fallback: D): number | D {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}
export function readBooleanOr<D>(value: unknown, fallback: D): boolean | D {
  return typeof value === "boolean" ? value : fallback;
}
export function readListOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): T[] | D {
  return Array.isArray(value) ? value.map((x: unknown) => read(x)) : fallback;
}
export function readMapOr<T, D>(value: unknown, read: (x: unknown) => T, fallback: D): Record<string, T> | D {
  if (!isFields(value)) return fallback;
  // Defined, never assigned: a key "__proto__" stays a key.
  return Object.fromEntries(Object.entries(value).map(([key, x]) => [key, read(x)]));
}
