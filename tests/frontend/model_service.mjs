// A loopback model service for the agents the daemon drives in the flows: it
// answers Claude's Messages API, Codex's Responses API, Gemini's
// generateContent and OpenCode's chat completions with scripted replies.
//
// The reply is chosen from the last user text of the request:
//   "write NAME"  -> a file-writing tool call for NAME (then text once the
//                    tool result comes back)
//   "run CMD"     -> a shell tool call for CMD (then text); Codex's asks for
//                    escalated permissions, so Codex asks before it runs it
//   "run-plain CMD" -> the same call without that ask (what a model does
//                    when its sandbox already lets it run)
//   "hold"        -> a stream that starts and never ends (stop must end it)
//   "hold after TEXT" -> Gemini's stream streams TEXT, then never ends
//   "table"       -> a markdown table
//   "untitled ..." -> OpenCode's title request gets an empty title, so the
//                    session keeps OpenCode's placeholder name
//   "codeblock"   -> a fenced code block
//   anything else -> streamed text: "Hello from the loopback model." (or the
//                    text after "say "; after "say-block" and a line
//                    break, the rest of the message as it is)
import { createServer } from "node:http";

function userTexts(value, out = []) {
  if (typeof value === "string") out.push(value);
  else if (Array.isArray(value)) for (const v of value) userTexts(v, out);
  else if (value && typeof value === "object") {
    for (const key of ["text", "content", "parts", "input"]) if (key in value) userTexts(value[key], out);
  }
  return out;
}

// The last thing the user said, and whether a tool result already came back.
function readRequest(body) {
  const messages = body.messages ?? body.contents ?? (Array.isArray(body.input) ? body.input : []);
  let last = "";
  let toolResult = false;
  for (const m of messages) {
    const role = m.role ?? (m.type === "message" ? m.role : undefined);
    const json = JSON.stringify(m);
    if (/"tool_result"|"function_call_output"|"custom_tool_call_output"|"functionResponse"/.test(json) || role === "tool") {
      toolResult = true;
      continue;
    }
    if (role === "user") {
      const texts = userTexts(m.content ?? m.parts ?? []).filter((t) => !/^<|^\s*$/.test(t.trim()));
      if (texts.length > 0) {
        last = texts[texts.length - 1];
        toolResult = false;
      }
    }
  }
  return { last, toolResult };
}

export function plan(last, toolResult, cwdHint) {
  const write = /\bwrite ([\w.-]+)/i.exec(last);
  const run = /\brun(-plain)? (.+)$/im.exec(last);
  if (!toolResult && write) return { tool: "write", file: write[1], content: `written by the loopback model\n` };
  if (!toolResult && run) return { tool: "shell", command: run[2].trim(), plain: !!run[1] };
  const holdAfter = /\bhold after (.+)$/i.exec(last);
  if (holdAfter && !toolResult) return { hold: true, text: holdAfter[1].trim() };
  if (/\bhold\b/i.test(last) && !toolResult) return { hold: true };
  // "stream N": N small deltas, then "END." (the benchmark's long turn).
  const stream = /\bstream (\d+)/i.exec(last);
  if (stream && !toolResult) return { deltas: Array.from({ length: Number(stream[1]) }, (_, n) => `w${n} `).concat(["END."]) };
  // "say-block" and a line break: the rest of the message, lines and all.
  const block = /^say-block\n([\s\S]+)$/.exec(last.trim());
  // "codeblock": an answer holding a fenced code block.
  if (/\bcodeblock\b/i.test(last) && !toolResult && !block) return { text: "Run this:\n\n```sh\necho copied-from-block\n```\n" };
  // "table": a markdown table of two rows.
  if (/\btable\b/i.test(last) && !toolResult && !block) return { text: "The values:\n\n| Name | Value |\n| --- | --- |\n| alpha | 1 |\n| beta | 2 |\n" };
  const say = /\bsay ([^"\n]+)/i.exec(last);
  const text = toolResult ? "Done: the tool ran." : block ? block[1] : say ? say[1].trim() : "Hello from the loopback model.";
  void cwdHint;
  return { text, untitled: /^\W*untitled\b/i.test(last.trim()) };
}

function chunks(text) {
  const words = text.split(/(?<= )/);
  return words.length > 0 ? words : [text];
}

function sse(res) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "close" });
  return (event, data) => res.write((event ? `event: ${event}\n` : "") + `data: ${JSON.stringify(data)}\n\n`);
}

let seq = 0;

function claudeReply(res, body, p) {
  const send = sse(res);
  const id = `msg_loop_${++seq}`;
  const usage = { input_tokens: 12, output_tokens: 6, cache_read_input_tokens: 0, cache_creation_input_tokens: 0 };
  send("message_start", { type: "message_start", message: { id, type: "message", role: "assistant", model: body.model, content: [], stop_reason: null, usage } });
  if (p.hold) return; // never finishes
  if (p.tool) {
    const toolId = `toolu_loop_${seq}`;
    const cwd = /Working directory: (\S+)/.exec(JSON.stringify(body.system ?? ""))?.[1]?.replace(/\\n.*/, "");
    const input =
      p.tool === "write"
        ? { file_path: cwd ? `${cwd}/${p.file}` : p.file, content: p.content }
        : { command: p.command, description: "Run a shell command" };
    send("content_block_start", { type: "content_block_start", index: 0, content_block: { type: "tool_use", id: toolId, name: p.tool === "write" ? "Write" : "Bash", input: {} } });
    send("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "input_json_delta", partial_json: JSON.stringify(input) } });
    send("content_block_stop", { type: "content_block_stop", index: 0 });
    send("message_delta", { type: "message_delta", delta: { stop_reason: "tool_use", stop_sequence: null }, usage: { output_tokens: 6 } });
    send("message_stop", { type: "message_stop" });
    return res.end();
  }
  send("content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
  for (const piece of p.deltas ?? chunks(p.text)) send("content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: piece } });
  send("content_block_stop", { type: "content_block_stop", index: 0 });
  send("message_delta", { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: 6 } });
  send("message_stop", { type: "message_stop" });
  res.end();
}

function codexReply(res, _body, p) {
  const send = sse(res);
  const n = ++seq;
  const usage = { input_tokens: 10, input_tokens_details: { cached_tokens: 0 }, output_tokens: 5, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 15 };
  send("response.created", { type: "response.created", response: { id: `resp_${n}` } });
  if (p.hold) return;
  if (p.tool === "write") {
    const input = `*** Begin Patch\n*** Add File: ${p.file}\n+${p.content.trimEnd()}\n*** End Patch\n`;
    send("response.output_item.done", { type: "response.output_item.done", output_index: 0, item: { type: "custom_tool_call", call_id: `call_patch_${n}`, name: "apply_patch", input } });
  } else if (p.tool === "shell") {
    const args = JSON.stringify(p.plain ? { cmd: p.command } : { cmd: p.command, sandbox_permissions: "require_escalated", justification: "The loopback model wants to run this" });
    send("response.output_item.done", { type: "response.output_item.done", output_index: 0, item: { type: "function_call", call_id: `call_exec_${n}`, name: "exec_command", arguments: args } });
  } else {
    const item = { type: "message", role: "assistant", id: `msg_${n}`, content: [] };
    send("response.output_item.added", { type: "response.output_item.added", output_index: 0, item });
    for (const piece of chunks(p.text)) send("response.output_text.delta", { type: "response.output_text.delta", item_id: `msg_${n}`, output_index: 0, content_index: 0, delta: piece });
    send("response.output_item.done", { type: "response.output_item.done", output_index: 0, item: { ...item, content: [{ type: "output_text", text: p.text }] } });
  }
  send("response.completed", { type: "response.completed", response: { id: `resp_${n}`, usage } });
  res.end();
}

function geminiReply(res, body, p) {
  const send = sse(res);
  const usageMetadata = { promptTokenCount: 20, candidatesTokenCount: 10, totalTokenCount: 30 };
  if (p.hold) {
    for (const piece of p.text ? chunks(p.text) : []) send(null, { candidates: [{ content: { role: "model", parts: [{ text: piece }] }, index: 0 }], modelVersion: "gemini-2.5-flash" });
    return;
  }
  if (p.tool) {
    const call =
      p.tool === "write"
        ? { name: "write_file", args: { file_path: p.file, content: p.content } }
        : { name: "run_shell_command", args: { command: p.command, description: "Run a shell command" } };
    send(null, { candidates: [{ content: { role: "model", parts: [{ functionCall: call }] }, finishReason: "STOP", index: 0 }], usageMetadata, modelVersion: body.model ?? "gemini-2.5-flash" });
    return res.end();
  }
  const pieces = chunks(p.text);
  pieces.forEach((piece, i) => {
    const last = i === pieces.length - 1;
    send(null, { candidates: [{ content: { role: "model", parts: [{ text: piece }] }, ...(last ? { finishReason: "STOP" } : {}), index: 0 }], ...(last ? { usageMetadata } : {}), modelVersion: "gemini-2.5-flash" });
  });
  res.end();
}

function openaiChatReply(res, body, p) {
  const send = sse(res);
  const n = ++seq;
  const base = { id: `chatcmpl-${n}`, object: "chat.completion.chunk", created: Math.floor(Date.now() / 1000), model: body.model ?? "fake-model" };
  if (p.hold && body.tools) return;
  if (p.tool && body.tools) {
    const call =
      p.tool === "write"
        ? { name: "write", arguments: JSON.stringify({ filePath: p.file, content: p.content }) }
        : { name: "bash", arguments: JSON.stringify({ command: p.command, description: "Run a shell command" }) };
    send(null, { ...base, choices: [{ index: 0, delta: { role: "assistant", tool_calls: [{ index: 0, id: `call_oc_${n}`, type: "function", function: call }] }, finish_reason: null }] });
    send(null, { ...base, choices: [{ index: 0, delta: {}, finish_reason: "tool_calls" }] });
  } else {
    const text = body.tools ? (p.text ?? "Hello from the loopback model.") : p.untitled ? "" : "Loopback title";
    for (const piece of chunks(text)) send(null, { ...base, choices: [{ index: 0, delta: { content: piece }, finish_reason: null }] });
    send(null, { ...base, choices: [{ index: 0, delta: {}, finish_reason: "stop" }] });
  }
  send(null, { ...base, choices: [], usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 } });
  res.write("data: [DONE]\n\n");
  res.end();
}

// Fills a JSON schema with placeholder values (gemini's router asks for one).
function fill(schema) {
  if (!schema || typeof schema !== "object") return null;
  if (schema.type === "object") return Object.fromEntries(Object.entries(schema.properties ?? {}).map(([k, v]) => [k, fill(v)]));
  if (schema.type === "array") return [];
  if (schema.type === "number" || schema.type === "integer") return 1;
  if (schema.type === "boolean") return false;
  return "x";
}

// Starts the service; `requests` records what each agent asked for.
export async function startModelService() {
  const requests = [];
  const held = new Set();
  // While titles are held (holdTitles), a request for a thread's title
  // waits for releaseTitles() before it is answered.
  let holdingTitles = false;
  const waitingTitles = [];
  const server = createServer((req, res) => {
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (c) => (raw += c));
    req.on("end", () => {
      let body = {};
      try {
        body = raw ? JSON.parse(raw) : {};
      } catch {
        body = {};
      }
      const url = req.url ?? "";
      if (holdingTitles && /Generate a concise title/.test(raw)) return void waitingTitles.push(() => answer(url, body));
      answer(url, body);
    });
    const answer = (url, body) => {
      requests.push({ url, body });
      if (url.includes("count_tokens")) {
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify({ input_tokens: 12 }));
      }
      const { last, toolResult } = readRequest(body);
      const p = plan(last, toolResult);
      if (p.hold) {
        held.add(res);
        res.on("close", () => held.delete(res));
      }
      if (url.startsWith("/v1/messages")) return claudeReply(res, body, p);
      if (url.startsWith("/v1/responses")) return codexReply(res, body, p);
      if (url.includes(":streamGenerateContent")) return geminiReply(res, body, p);
      if (url.includes(":generateContent")) {
        const schema = body.generationConfig?.responseJsonSchema;
        res.writeHead(200, { "content-type": "application/json" });
        const text = schema ? JSON.stringify(fill(schema)) : "ok";
        return res.end(JSON.stringify({ candidates: [{ content: { role: "model", parts: [{ text }] }, finishReason: "STOP", index: 0 }] }));
      }
      if (url.includes("/chat/completions")) return openaiChatReply(res, body, p);
      res.writeHead(404, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: { message: `no route ${url}` } }));
    };
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    holdTitles() {
      holdingTitles = true;
    },
    // Resolves once a title request waits; fails after `timeout` ms.
    async waitForTitleAsked(timeout = 90000) {
      const deadline = Date.now() + timeout;
      while (waitingTitles.length === 0) {
        if (Date.now() > deadline) throw new Error(`no title was asked for within ${timeout} ms`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    },
    releaseTitles() {
      holdingTitles = false;
      waitingTitles.splice(0).forEach((go) => go());
    },
    // Streams still held open ("hold"): the agent has not hung up yet.
    held: () => held.size,
    // Resolves once a held stream is open (its request read to the end,
    // which for a long body is well after the request came); fails after
    // `timeout` ms.
    async waitForHeld(timeout = 90000) {
      const deadline = Date.now() + timeout;
      while (held.size === 0) {
        if (Date.now() > deadline) throw new Error(`no held stream opened within ${timeout} ms`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    // Resolves once every held stream has been closed by its agent; fails
    // after `timeout` ms with how many are still open.
    async waitForNoneHeld(timeout = 30000) {
      const deadline = Date.now() + timeout;
      while (held.size !== 0) {
        if (Date.now() > deadline) throw new Error(`the agent still holds ${held.size} stream(s) open after ${timeout} ms`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    },
    async close() {
      for (const res of held) res.destroy();
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
