// The agents' display names. They are the programs' own names, the same in
// every language the page speaks, so one table serves en and zh; an id the
// page does not know (a newer daemon's agent) is shown as it is.
const NAMES: Readonly<Record<string, string | undefined>> = { claude: "Claude", codex: "Codex", gemini: "Gemini", opencode: "OpenCode" };

export function engineName(id: string): string {
  // Own keys only: "constructor" is an id shown as it is, not a function.
  return (Object.hasOwn(NAMES, id) && NAMES[id]) || id;
}
