#!/usr/bin/env node
// A stand-in for the claude program that replays a text turn as fast as it
// can write: for each user message on its stream-json input that asks for
// "stream N", the lines claude itself prints for a streamed answer of N
// deltas ("w0 w1 … END."), with no model service behind it. The stream
// bench runs it (TOLVEX_STREAM_REPLAY=1) to find the page's own ceiling,
// which no agent program reaches. "stream N at R" paces the deltas to R a
// second instead, to tell a page that keeps up at R from one that does not
// when the daemon itself falls behind the unpaced replay. Only what the
// daemon reads is written.
import { randomUUID } from "node:crypto";
import { createInterface } from "node:readline";

const args = process.argv.slice(2);
if (args.includes("--version")) {
  process.stdout.write("2.1.328 (Claude Code)\n");
  process.exit(0);
}
const named = (flag) => {
  const at = args.indexOf(flag);
  return at >= 0 ? args[at + 1] : undefined;
};
const session = named("--session-id") ?? named("--resume") ?? randomUUID();
let turn = 0;

function write(text) {
  return new Promise((resolve) => (process.stdout.write(text) ? resolve() : process.stdout.once("drain", resolve)));
}

function line(value) {
  return JSON.stringify(value) + "\n";
}

async function answer(prompt) {
  turn += 1;
  const asked = /\bstream (\d+)(?: at (\d+))?/i.exec(prompt);
  const count = Number(asked?.[1] ?? 0);
  const rate = Number(asked?.[2] ?? 0);
  const id = `msg_replay_${turn}`;
  const base = { session_id: session, parent_tool_use_id: null };
  const event = (e) => line({ type: "stream_event", event: e, ...base, uuid: randomUUID(), api_message_id: id });
  await write(
    line({ type: "system", subtype: "init", cwd: process.cwd(), session_id: session, tools: [], mcp_servers: [], model: "replay", permissionMode: "default", apiKeySource: "none", claude_code_version: "2.1.328" }) +
      event({ type: "message_start", message: { id, type: "message", role: "assistant", model: "replay", content: [], stop_reason: null, usage: { input_tokens: 1, output_tokens: 1 } } }) +
      event({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }),
  );
  // Written in runs of a few thousand lines: the daemon reads a pipe, and a
  // run per write keeps this program's own cost out of the measure.
  // Paced, a run is the deltas of 5 ms, written when their time has come.
  const words = [];
  let run = "";
  const started = performance.now();
  const pacedRun = Math.max(1, Math.round(rate / 200));
  for (let n = 0; n <= count; n++) {
    const text = n < count ? `w${n} ` : "END.";
    words.push(text);
    run += event({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } });
    if (rate > 0 && (n + 1) % pacedRun === 0) {
      await write(run);
      run = "";
      const due = started + ((n + 1) * 1000) / rate - performance.now();
      if (due > 0) await new Promise((resolve) => setTimeout(resolve, due));
    } else if (run.length > 1 << 20) {
      await write(run);
      run = "";
    }
  }
  const whole = words.join("");
  await write(
    run +
      line({ type: "assistant", message: { id, type: "message", role: "assistant", model: "replay", content: [{ type: "text", text: whole }], stop_reason: null, usage: { input_tokens: 1, output_tokens: count + 1 } }, ...base, uuid: randomUUID() }) +
      event({ type: "content_block_stop", index: 0 }) +
      event({ type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: count + 1 } }) +
      event({ type: "message_stop" }) +
      line({ type: "result", subtype: "success", is_error: false, duration_ms: 1, duration_api_ms: 1, num_turns: 1, result: whole, stop_reason: "end_turn", session_id: session, total_cost_usd: 0, usage: { input_tokens: 1, output_tokens: count + 1 }, uuid: randomUUID() }),
  );
}

// The prompt of a user line: its text blocks, or its string content.
function promptOf(value) {
  const content = value?.message?.content;
  if (typeof content === "string") return content;
  if (Array.isArray(content)) return content.map((b) => (typeof b?.text === "string" ? b.text : "")).join("\n");
  return "";
}

// A prompt on the command line: one answer, then the program ends.
if (named("--input-format") !== "stream-json") {
  await answer(args[args.indexOf("-p") + 1] ?? "");
  process.exit(0);
}
let work = Promise.resolve();
createInterface({ input: process.stdin }).on("line", (text) => {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return;
  }
  if (value?.type === "user") work = work.then(() => answer(promptOf(value)));
});
process.stdin.on("end", () => void work.then(() => process.exit(0)));
