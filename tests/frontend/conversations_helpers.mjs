// Steps the conversation flows share: a workspace added through the page, a
// new conversation with a chosen agent, a message sent and its answer.
import { randomUUID } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { startWorkbench, makeRepo } from "./support.mjs";
import { startModelService } from "./model_service.mjs";

// Gemini and OpenCode read their model service from their own settings and
// environment; both are found on the daemon's tool folder.
function cliAgents(modelUrl) {
  return ({ home }) => {
    mkdirSync(join(home, ".gemini"), { recursive: true });
    writeFileSync(
      join(home, ".gemini/settings.json"),
      JSON.stringify({
        security: { auth: { selectedType: "gemini-api-key" } },
        privacy: { usageStatisticsEnabled: false },
        telemetry: { enabled: false },
        general: { enableAutoUpdate: false, enableAutoUpdateNotification: false },
      }),
    );
    // The user's own OpenCode configuration names the loopback model too, so
    // its model list (read outside any project) offers it.
    mkdirSync(join(home, ".config/opencode"), { recursive: true });
    writeOpenCodeConfig(join(home, ".config/opencode"), modelUrl);
    const peers = process.env.TOLVEX_PEERS_DIR;
    if (peers) {
      mkdirSync(join(home, ".local/bin"), { recursive: true });
      for (const tool of ["gemini", "opencode"]) symlinkSync(join(peers, "node_modules/.bin", tool), join(home, ".local/bin", tool));
    }
    return {
      GEMINI_API_KEY: "x",
      GOOGLE_GEMINI_BASE_URL: modelUrl,
      GEMINI_CLI_NO_RELAUNCH: "true",
      GEMINI_CLI_TRUST_WORKSPACE: "true",
      OPENCODE_DISABLE_MODELS_FETCH: "true",
      OPENCODE_DISABLE_AUTOUPDATE: "true",
      OPENCODE_DISABLE_DEFAULT_PLUGINS: "true",
      OPENCODE_DISABLE_LSP_DOWNLOAD: "true",
      // An empty catalogue for OpenCode's built-in one, read at each start:
      // the loopback model comes from the configuration.
      OPENCODE_MODELS_PATH: fileURLToPath(new URL("../support/opencode_models.json", import.meta.url)),
      npm_config_registry: "http://127.0.0.1:9/",
    };
  };
}

// The project's OpenCode configuration: the loopback provider as its model.
export function writeOpenCodeConfig(repo, modelUrl) {
  writeFileSync(
    join(repo, "opencode.json"),
    JSON.stringify({
      model: "fake/fake-model",
      small_model: "fake/fake-model",
      autoupdate: false,
      share: "disabled",
      provider: {
        fake: {
          npm: "@ai-sdk/openai-compatible",
          name: "Fake",
          options: { baseURL: `${modelUrl}/v1`, apiKey: "x" },
          models: { "fake-model": { name: "Fake Model", tool_call: true, limit: { context: 100000, output: 4096 } } },
        },
      },
    }),
  );
}

export async function startConversationBench(name, options = {}) {
  const model = await startModelService();
  const bench = await startWorkbench({
    name,
    modelUrl: model.url,
    // The daemon's log goes with the flow's output, which ctest shows when
    // the flow fails: what the agents and the daemon did at that turn.
    // untrustedGemini: Gemini is left to trust folders as it does for a
    // newcomer (the flows otherwise trust every one).
    env: (folders) => {
      const agents = cliAgents(model.url)(folders);
      if (options.untrustedGemini) delete agents.GEMINI_CLI_TRUST_WORKSPACE;
      return { TOLVEX_LOG: "info", ...agents };
    },
    ...options,
    settings: { geminiEnabled: true, opencodeEnabled: true, ...(options.settings ?? {}) },
  }).catch(async (error) => {
    await model.close();
    throw error;
  });
  const repo = makeRepo(bench.root, "proj");
  writeOpenCodeConfig(repo, model.url);
  const { page } = bench;
  const nav = page.getByRole("navigation", { name: "Workspaces" });
  await nav.getByRole("button", { name: "Add workspace" }).click();
  const addDialog = page.getByRole("dialog", { name: "Add workspace" });
  await addDialog.getByRole("textbox", { name: "Folder path" }).fill(repo);
  await addDialog.getByRole("button", { name: "Add" }).click();
  await addDialog.waitFor({ state: "detached" });
  await page.getByRole("tablist", { name: "proj" }).getByRole("tab", { name: "Home" }).waitFor();
  return {
    ...bench,
    model,
    repo,
    async close() {
      // The model service goes whatever the workbench's close says, so a
      // failed close fails the flow instead of keeping it alive.
      try {
        await bench.close();
      } finally {
        await model.close();
      }
    },
  };
}

export async function newConversation(page, agent, access, model) {
  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("button", { name: "New conversation" }).click();
  const agentBox = page.getByRole("combobox", { name: "Agent" });
  await agentBox.waitFor();
  await agentBox.selectOption({ label: agent });
  if (access) await page.getByRole("combobox", { name: "Access mode" }).selectOption({ label: access });
  if (model) await page.getByRole("combobox", { name: "Model" }).fill(model);
  return page.getByRole("log", { name: "Conversation" });
}

export async function send(page, text) {
  await page.getByRole("textbox", { name: "Message" }).fill(text);
  await page.getByRole("button", { name: "Send" }).click();
}

// The turn is over when the Stop button has gone and the status says so.
export async function turnEnded(page, timeout = 90000) {
  await page.getByRole("status").filter({ hasText: /^Ready$/ }).waitFor({ timeout });
}

// A stored Claude session of `count` items beside the one a real turn left in
// the Claude home (so its records are in the form claude writes): questions
// and markdown answers in turn, the first question `title`, the last answer
// ending "That is all for part N." with N = count / 2 - 1. Returns its id.
export function writeLongSession(home, count, title, at = Date.now()) {
  const projects = join(home, ".claude/projects");
  const folder = join(projects, readdirSync(projects)[0]);
  const seedFile = readdirSync(folder).find((f) => f.endsWith(".jsonl"));
  const seed = readFileSync(join(folder, seedFile), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line));
  const userSeed = seed.find((r) => r.type === "user" && r.message?.role === "user");
  const agentSeed = seed.find((r) => r.type === "assistant" && Array.isArray(r.message?.content) && r.message.content.some((c) => c.type === "text"));
  if (!userSeed || !agentSeed) throw new Error("the seed session has no user or assistant record");
  const sessionId = randomUUID();
  const lines = [];
  let parent = null;
  for (let n = 0; n < count / 2; n++) {
    const question = n === 0 ? title : `Question ${n}: how does part ${n} work?`;
    const answer =
      `Part **${n}** works in three steps:\n\n1. It reads the \`input\`.\n2. It checks it.\n3. It writes the result.\n\n` +
      (n % 10 === 0 ? "```js\nfunction part" + n + "(input) {\n  return check(input) && write(input);\n}\n```\n\n" : "") +
      `That is all for part ${n}.`;
    const stamp = (k) => new Date(at + (2 * n + k) * 1000).toISOString();
    const u = { ...userSeed, sessionId, uuid: randomUUID(), parentUuid: parent, timestamp: stamp(0), message: { ...userSeed.message, content: question } };
    delete u.promptId;
    const a = {
      ...agentSeed,
      sessionId,
      uuid: randomUUID(),
      parentUuid: u.uuid,
      timestamp: stamp(1),
      message: { ...agentSeed.message, id: `msg_${n}`, content: [{ type: "text", text: answer }] },
    };
    parent = a.uuid;
    lines.push(JSON.stringify(u), JSON.stringify(a));
  }
  writeFileSync(join(folder, `${sessionId}.jsonl`), lines.join("\n") + "\n");
  return sessionId;
}
