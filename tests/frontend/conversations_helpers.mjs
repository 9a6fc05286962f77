// Steps the conversation flows share: a workspace added through the page, a
// new conversation with a chosen agent, a message sent and its answer.
import { startWorkbench, makeRepo } from "./support.mjs";
import { startModelService } from "./model_service.mjs";

export async function startConversationBench(name, options = {}) {
  const model = await startModelService();
  const bench = await startWorkbench({ name, modelUrl: model.url, ...options }).catch(async (error) => {
    await model.close();
    throw error;
  });
  const repo = makeRepo(bench.root, "proj");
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
      await bench.close();
      await model.close();
    },
  };
}

export async function newConversation(page, agent, access) {
  await page.getByRole("tab", { name: "Home" }).click();
  await page.getByRole("button", { name: "New conversation" }).click();
  const agentBox = page.getByRole("combobox", { name: "Agent" });
  await agentBox.waitFor();
  await agentBox.selectOption({ label: agent });
  if (access) await page.getByRole("combobox", { name: "Access mode" }).selectOption({ label: access });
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
