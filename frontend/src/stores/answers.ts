// Readers for the answers the generated command table types as unknown:
// each field is checked before use, so an answer of another shape reads as
// empty instead of breaking the page.
export function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
export function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}
export function asText(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}
export function asFiniteNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}
export function asNumber(value: unknown): number {
  return asFiniteNumber(value) ?? 0;
}
