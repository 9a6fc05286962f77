// A failed change's text for the control that asked: git's own words, and
// for each file left in conflict that they do not name, a line saying so.
import { errorText } from "../../stores/errors";
import { conflictedPaths, unnamedConflicts } from "../../stores/git";

export function failureText(workspaceId: string, error: unknown, t: (key: "conflictLine", options: { path: string }) => string): string {
  const text = errorText(error);
  const missing = unnamedConflicts(text, conflictedPaths(workspaceId));
  return [text, ...missing.map((path) => t("conflictLine", { path }))].filter(Boolean).join("\n");
}
