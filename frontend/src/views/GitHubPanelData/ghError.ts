// What a failed gh call means for the person: gh missing, gh not logged in,
// or another failure whose own text is shown.
export type GhProblem = "missing" | "logged-out" | "other";

export function ghProblem(text: string): GhProblem {
  if (/^Failed to run gh\b/i.test(text) || /gh: (command )?not found|No such file or directory/i.test(text)) return "missing";
  if (/not logged in|gh auth login|authentication required|HTTP 401|GH_TOKEN/i.test(text)) return "logged-out";
  return "other";
}
