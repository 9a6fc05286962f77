// What Codex's app-server answers mean to the page beyond their results.
const asObject = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

// The error an app-server answer carries, as its text; null when it has none.
export function codexRefusal(answer: unknown): string | null {
  const a = asObject(answer);
  const error = a.error ?? asObject(a.result).error;
  if (typeof error === "string") return error.trim() || null;
  if (!error || typeof error !== "object") return null;
  const message = asObject(error).message;
  return typeof message === "string" && message.trim() ? message.trim() : JSON.stringify(error);
}
