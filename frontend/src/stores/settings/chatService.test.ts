import { describe, expect, it } from "vitest";
import { prepareChatService, readChatService } from "./chatService";

const stored = readChatService({ baseUrl: "https://models.test/v1", api: "owui", model: "m", token: "tok-stored", maxTokens: 1000, system: "", pinned: ["kept"] });
const draft = { baseUrl: "https://models.test/v1", api: "owui" as const, model: " m2 ", maxTokens: "2000", system: "be brief", token: "tok-stored" };

describe("chat service settings", () => {
  it("keeps members the form does not edit and trims the model", () => {
    const prepared = prepareChatService(stored, draft);
    expect(prepared).toEqual({
      ok: true,
      value: { baseUrl: "https://models.test/v1", api: "owui", model: "m2", token: "tok-stored", maxTokens: 2000, system: "be brief", pinned: ["kept"] },
    });
  });

  it.each([
    ["baseUrl", { baseUrl: "models.test" }],
    ["baseUrl", { baseUrl: "ftp://models.test" }],
    ["maxTokens", { maxTokens: "" }],
    ["maxTokens", { maxTokens: "1.5" }],
    ["maxTokens", { maxTokens: "0" }],
    ["maxTokens", { maxTokens: "4294967296" }],
  ])("refuses a bad %s at its field (%j)", (field, patch) => {
    const prepared = prepareChatService(stored, { ...draft, ...patch });
    expect(prepared.ok).toBe(false);
    if (!prepared.ok) expect(Object.keys(prepared.errors)).toEqual([field]);
  });

  it("reads an unknown protocol or a bad limit as the chat's defaults", () => {
    expect(readChatService({ api: "grpc", maxTokens: -3 })).toMatchObject({ api: "openai", maxTokens: 4096, token: "" });
  });
});
