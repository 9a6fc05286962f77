// Codex's MCP servers as its app-server reports them ("mcpServerStatus/list"):
// each server's connection, sign-in and tools, and the cursor of the next page.

export interface McpServerRow {
  name: string;
  connection: string | null;
  auth: string;
  tools: string[];
  toolsError: string | null;
  origin: string | null;
}

export interface McpStatusPage {
  servers: McpServerRow[];
  nextCursor: string | null;
  // The app-server's own refusal, carried in its answer.
  error: string | null;
}

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const text = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);

export function readMcpStatus(answer: unknown): McpStatusPage {
  const whole = rec(answer);
  const error = rec(whole.error);
  if (whole.error !== undefined && whole.error !== null) return { servers: [], nextCursor: null, error: text(error.message) ?? text(whole.error) ?? JSON.stringify(whole.error) };
  const result = rec(whole.result ?? whole);
  const data = Array.isArray(result.data) ? result.data : [];
  const servers = data.flatMap((raw): McpServerRow[] => {
    const s = rec(raw);
    const name = text(s.name);
    if (!name) return [];
    return [{ name, connection: text(s.runtimeStatus), auth: text(s.authStatus) ?? "unknown", tools: Object.keys(rec(s.tools)).sort(), toolsError: text(s.toolsError), origin: text(s.httpOrigin) }];
  });
  return { servers, nextCursor: text(result.nextCursor), error: null };
}
