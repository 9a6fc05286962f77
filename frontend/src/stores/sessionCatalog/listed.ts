// The sessions this page has seen the catalog list, by workspace: one of them
// the catalog no longer lists was deleted (here or in another page), while a
// session never seen listed may only be too new for the catalog yet.
const seen = new Set<string>();

const identity = (workspaceId: string, engine: string, bareId: string) => `${workspaceId}\n${engine}:${bareId}`;

export function noteListed(workspaceId: string, entries: readonly { engine: string; sessionId: string; workspaceId?: string | null }[]): void {
  for (const e of entries) {
    const bare = e.sessionId.startsWith(`${e.engine}:`) ? e.sessionId.slice(e.engine.length + 1) : e.sessionId;
    seen.add(identity(e.workspaceId?.trim() || workspaceId, e.engine, bare));
  }
}

export function wasListed(workspaceId: string, engine: string, bareId: string): boolean {
  return seen.has(identity(workspaceId, engine, bareId));
}

export function forgetListed(workspaceId: string, engine: string, bareId: string): void {
  seen.delete(identity(workspaceId, engine, bareId));
}
