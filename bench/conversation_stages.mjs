// Where a long Claude turn spends its time, stage by stage, without the page:
// the loopback model service's own send rate, then the claude program's
// stream-json output over that service. The daemon and page stages are in
// frontend_conversation_stream.mjs (arrival at the page vs text shown).
//
//   TOLVEX_PEERS_DIR=... node bench/conversation_stages.mjs 100000
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startModelService } from "../tests/frontend/model_service.mjs";

const count = Number(process.argv[2] ?? 100000);
const model = await startModelService();
try {
  // 1. The model service alone: one streamed answer read by fetch.
  {
    const started = performance.now();
    const res = await fetch(`${model.url}/v1/messages`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ model: "m", stream: true, messages: [{ role: "user", content: `stream ${count}` }] }),
    });
    let deltas = 0;
    let tail = "";
    const decoder = new TextDecoder();
    for await (const chunk of res.body) {
      const text = tail + decoder.decode(chunk, { stream: true });
      const parts = text.split("\n\n");
      tail = parts.pop();
      for (const part of parts) if (part.includes('"text_delta"')) deltas++;
    }
    const s = (performance.now() - started) / 1000;
    console.log(`model service alone: ${deltas} deltas in ${s.toFixed(2)} s: ${Math.round(deltas / s)} deltas/s`);
  }
  // 2. The claude program over the service: its stream-json lines carrying text.
  {
    const peers = process.env.TOLVEX_PEERS_DIR;
    const bin = peers ? join(peers, "node_modules/.bin/claude") : "claude";
    const home = mkdtempSync(join(tmpdir(), "convperf-claude-"));
    const child = spawn(bin, ["-p", `stream ${count}`, "--output-format", "stream-json", "--include-partial-messages", "--verbose"], {
      cwd: home,
      env: { PATH: process.env.PATH, HOME: home, ANTHROPIC_BASE_URL: model.url, ANTHROPIC_API_KEY: "x", CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1" },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let deltas = 0;
    let first = 0;
    let last = 0;
    let tail = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (data) => {
      const lines = (tail + data).split("\n");
      tail = lines.pop();
      for (const line of lines)
        if (line.includes('"text_delta"')) {
          deltas++;
          last = performance.now();
          if (!first) first = last;
        }
    });
    const started = performance.now();
    await new Promise((resolve) => child.on("close", resolve));
    const s = (last - first) / 1000;
    console.log(
      `claude program: ${deltas} deltas in ${s.toFixed(2)} s from its first to its last: ${Math.round(deltas / s)} deltas/s ` +
        `(${((first - started) / 1000).toFixed(2)} s to the first)`,
    );
  }
} finally {
  await model.close();
}
