// The page's road for node_choice_test.sh: a flow's workbench (the daemon its
// support starts, with the page in Chromium) detects the agents, which runs
// each agent's program as the page's Settings → Agents does. Gemini is a node
// script: on a node older than it needs it dies at its first line and reads
// as not installed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withWorkbench } from "../frontend/support.mjs";

test("the daemon of a flow runs the agents on the chosen Node.js", { timeout: 180000 }, () =>
  withWorkbench({ name: "setup-agents-node" }, async (bench) => {
    const engines = await bench.rpc.call("detect_engines");
    const gemini = engines.find((e) => e.engineType === "gemini");
    assert.equal(gemini?.installed, true, JSON.stringify(gemini));
  }),
);
