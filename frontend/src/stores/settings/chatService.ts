// The model service the companion chat talks to. The native side keeps no
// address or key for it (both travel with each request), so they live in
// the "app" client store under "vantiroChat", read and written here in the
// chat's own shape; members this form does not edit are kept.
import { i18n } from "../../i18n";
import { flushClientStores, loadClientStore, patchClientStore, readClientValue, useClientStores } from "../clientStore";

export const CHAT_KEY = "vantiroChat";
export const CHAT_APIS = ["openai", "messages", "owui"] as const;
export type ChatApi = (typeof CHAT_APIS)[number];
const MAX_TOKENS_LIMIT = 4294967295;

export interface ChatService {
  baseUrl: string;
  api: ChatApi;
  model: string;
  // the stored key, for the outgoing record only; never rendered
  token: string;
  maxTokens: number;
  system: string;
  raw: Record<string, unknown>;
}

export function readChatService(value: unknown): ChatService {
  const raw = value && typeof value === "object" && !Array.isArray(value) ? { ...(value as Record<string, unknown>) } : {};
  const s = (k: string) => (typeof raw[k] === "string" ? (raw[k] as string) : "");
  const api = CHAT_APIS.find((a) => a === raw.api) ?? "openai";
  const max = typeof raw.maxTokens === "number" && raw.maxTokens > 0 ? Math.floor(raw.maxTokens) : 4096;
  return { baseUrl: s("baseUrl"), api, model: s("model"), token: s("token"), maxTokens: max, system: s("system"), raw };
}

export interface ChatServiceDraft {
  baseUrl: string;
  api: ChatApi;
  model: string;
  maxTokens: string;
  system: string;
  // what goes out as the key: the stored one unless the user typed another
  token: string;
}

export type ChatServicePrepared = { ok: true; value: Record<string, unknown> } | { ok: false; errors: Record<string, string> };

export function prepareChatService(stored: ChatService, draft: ChatServiceDraft): ChatServicePrepared {
  const errors: Record<string, string> = {};
  const baseUrl = draft.baseUrl.trim();
  if (baseUrl) {
    let scheme = "";
    try {
      scheme = new URL(baseUrl).protocol;
    } catch {
      scheme = "";
    }
    if (scheme !== "http:" && scheme !== "https:") errors.baseUrl = i18n.t("errors.baseUrlScheme");
  }
  const max = Number(draft.maxTokens.trim());
  if (!draft.maxTokens.trim() || !Number.isInteger(max) || max < 1 || max > MAX_TOKENS_LIMIT)
    errors.maxTokens = i18n.t("errors.answerLimit", { max: MAX_TOKENS_LIMIT });
  if (Object.keys(errors).length > 0) return { ok: false, errors };
  return {
    ok: true,
    value: { ...stored.raw, baseUrl, api: draft.api, model: draft.model.trim(), token: draft.token, maxTokens: max, system: draft.system },
  };
}

export async function loadChatService(): Promise<ChatService> {
  await loadClientStore("app");
  return readChatService(readClientValue("app", CHAT_KEY, null));
}

export async function saveChatService(value: Record<string, unknown>): Promise<ChatService> {
  useClientStores.setState({ error: null });
  patchClientStore("app", { [CHAT_KEY]: value });
  await flushClientStores();
  const failed = useClientStores.getState().error;
  if (failed) throw new Error(failed);
  return readChatService(value);
}
