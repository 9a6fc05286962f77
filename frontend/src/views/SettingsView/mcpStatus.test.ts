import { describe, expect, it } from "vitest";
import { readMcpStatus } from "./mcpStatus";

describe("Codex's MCP server status", () => {
  it("reads each server's connection, sign-in and tools, and the next page", () => {
    const page = readMcpStatus({
      id: 7,
      result: {
        data: [
          { name: "docs", authStatus: "oAuth", runtimeStatus: "connected", tools: { search: {}, fetch: {} }, resources: [], resourceTemplates: [], httpOrigin: "https://docs.example" },
          { name: "local", authStatus: "unsupported", runtimeStatus: null, tools: {}, toolsError: "spawn failed", resources: [], resourceTemplates: [] },
          { authStatus: "unknown", tools: {} },
        ],
        nextCursor: "c2",
      },
    });
    expect(page).toEqual({
      servers: [
        { name: "docs", connection: "connected", auth: "oAuth", tools: ["fetch", "search"], toolsError: null, origin: "https://docs.example" },
        { name: "local", connection: null, auth: "unsupported", tools: [], toolsError: "spawn failed", origin: null },
      ],
      nextCursor: "c2",
      error: null,
    });
  });
  it("an answer that carries the app-server's error is that error, not an empty list", () => {
    expect(readMcpStatus({ error: { code: -32601, message: "unknown method" } })).toEqual({ servers: [], nextCursor: null, error: "unknown method" });
  });
});
