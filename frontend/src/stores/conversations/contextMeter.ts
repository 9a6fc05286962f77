// How full Claude's context is, read from its session's last reply.
import { invoke, isAvailable } from "../../native";
import { asObject, conversation, patch, type ContextMeter } from "./record";

// Claude's window: a million tokens for the models asked for with "[1m]",
// else two hundred thousand.
const CLAUDE_WINDOW = 200_000;
const CLAUDE_LONG_WINDOW = 1_000_000;

// The meter from the last reply's usage (claude_session_last_usage): what
// the reply read (new, cached and newly cached input) and wrote is what the
// next request carries.
export function contextMeterOf(answer: unknown, chosenModel: string | null = null): ContextMeter | null {
  const usage = asObject(answer);
  const count = (key: string) => (typeof usage[key] === "number" && Number.isFinite(usage[key]) && (usage[key] as number) > 0 ? (usage[key] as number) : 0);
  const used = count("input_tokens") + count("cache_read_input_tokens") + count("cache_creation_input_tokens") + count("output_tokens");
  if (used === 0) return null;
  const model = typeof usage.model === "string" ? usage.model : "";
  const long = /\[1m\]/i.test(chosenModel ?? "") || /\[1m\]/i.test(model);
  const window = long || used > CLAUDE_WINDOW ? CLAUDE_LONG_WINDOW : CLAUDE_WINDOW;
  return { used, window, model };
}

export async function readContextMeter(key: string): Promise<void> {
  const c = conversation(key);
  if (!c || c.engine !== "claude" || !c.view.sessionId || !isAvailable("claude_session_last_usage")) return;
  try {
    const meter = contextMeterOf(await invoke("claude_session_last_usage", { workspacePath: c.workspacePath, sessionId: c.view.sessionId }), c.choice.model);
    if (meter) patch(key, () => ({ contextMeter: meter }));
  } catch {
    // The meter stays as it was.
  }
}
