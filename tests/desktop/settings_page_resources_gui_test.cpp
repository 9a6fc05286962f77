// Prompts from the settings in the real window: a person creates one in a
// workspace, edits it and deletes it, and the files follow.
#include <gtest/gtest.h>

#include <filesystem>

#include "page_driver.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "types/workspace.h"

namespace tolvex::testing {
namespace {

// Each step is made on the page and then checked through prompts_list, and the path that command
// reports is used to see the file itself come and go.
TEST(SettingsPageResources, APromptCreatedEditedAndDeleted) {
  TempDir project;
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  {
    // The workspace is put straight into the program's state before the page is waited for, so no
    // dialog is needed to add it. The map's key is the same as the entry's id, and that id is what
    // prompts_list is asked with.
    storage::WorkspaceMap map;
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "project", .path = project.path().string()};
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Prompts and skills", "navigation", "Settings"));
  ASSERT_TRUE(page.click("button", "New prompt", "region", "Prompts and skills"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  // The scope decides which list the prompt appears in: "workspace" puts it under "Prompts · This
  // workspace", where the wait after Save looks for it.
  ASSERT_TRUE(page.choose("Scope", "workspace", "form", "New prompt"));
  ASSERT_TRUE(page.fill("textbox", "Name", "review", "form", "New prompt"));
  ASSERT_TRUE(page.fill("textbox", "Description", "Review the change", "form", "New prompt"));
  ASSERT_TRUE(page.fill("textbox", "Content", "Review $1 carefully.", "form", "New prompt"));
  ASSERT_TRUE(page.click("button", "Save", "form", "New prompt"));
  ASSERT_TRUE(page.wait_for("button", "Edit review", "list", "Prompts · This workspace"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  page.screenshot("created");

  auto listed = f.page_call("prompts_list", {{"workspaceId", "w1"}});
  ASSERT_EQ(listed.size(), 1u) << listed;
  // Taken from the answer and not built here, so the test does not depend on where prompts are
  // kept. It is held until the end, when the listing no longer has it.
  const std::filesystem::path file = listed[0]["path"].get<std::string>();
  EXPECT_EQ(listed[0]["scope"], "workspace");
  EXPECT_EQ(listed[0]["description"], "Review the change");
  ASSERT_TRUE(std::filesystem::exists(file)) << file;

  ASSERT_TRUE(page.click("button", "Edit review", "list", "Prompts · This workspace"));
  ASSERT_TRUE(page.fill("textbox", "Content", "Review $1 and its tests.", "form", "Edit review"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Edit review"));
  // The form closes once the save is accepted. Reading the list before that could still give the
  // old content.
  ASSERT_TRUE(page.wait_gone("form", "Edit review"));
  listed = f.page_call("prompts_list", {{"workspaceId", "w1"}});
  ASSERT_EQ(listed.size(), 1u) << listed;
  // Looks for the new text inside the content and does not compare the whole of it, so other text
  // round it would be accepted.
  EXPECT_NE(listed[0]["content"].get<std::string>().find("Review $1 and its tests."), std::string::npos) << listed;

  // A name already taken is refused at the form and nothing is written.
  ASSERT_TRUE(page.click("button", "New prompt", "region", "Prompts and skills"));
  ASSERT_TRUE(page.fill("textbox", "Name", "review", "form", "New prompt"));
  ASSERT_TRUE(page.click("button", "Save", "form", "New prompt"));
  ASSERT_TRUE(page.wait_for("alert", "Prompt already exists.", "form", "New prompt"));
  page.screenshot("refused");
  ASSERT_TRUE(page.click("button", "Cancel", "form", "New prompt"));
  EXPECT_EQ(f.page_call("prompts_list", {{"workspaceId", "w1"}}).size(), 1u);

  ASSERT_TRUE(page.click("button", "Delete review", "list", "Prompts · This workspace"));
  // The dialog has the same name as the row's button, "Delete review", while its own button is
  // just "Delete"; nothing is removed before this second click.
  ASSERT_TRUE(page.click("button", "Delete", "dialog", "Delete review"));
  ASSERT_TRUE(page.wait_gone("button", "Edit review"));
  EXPECT_TRUE(f.page_call("prompts_list", {{"workspaceId", "w1"}}).empty());
  // The prompt must be gone from the folder as well as from the listing.
  EXPECT_FALSE(std::filesystem::exists(file));
  page.screenshot("deleted");
}

// Agents taken to another installation and back: the one in use is chosen
// from its row, the list is written to a file, and the file's agents come
// back after a preview that says which replace agents of the same id. A
// prompt moves between the workspace and the global scope.
TEST(SettingsPageResources, AgentsExportedImportedAndChosenAndAPromptMovesScope) {
  TempDir project;
  // A folder apart from the workspace's, so the exported file does not land among the project's
  // own files.
  TempDir out;
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  {
    storage::WorkspaceMap map;
    map["w1"] = types::WorkspaceEntry{.id = "w1", .name = "project", .path = project.path().string()};
    f.program->state()->workspaces.set(std::move(map));
  }
  ASSERT_TRUE(f.wait_for_page());
  // The agents and the prompt are made through commands, before the settings are opened, because
  // creating them by hand is not what this test is about.
  f.page_call("agent_add", {{"agent", {{"id", "reviewer"}, {"name", "Reviewer"}, {"prompt", "Review."}}}});
  f.page_call("agent_add", {{"agent", {{"id", "tester"}, {"name", "Tester"}, {"prompt", "Test."}}}});
  f.page_call("prompts_create", {{"workspaceId", "w1"}, {"scope", "workspace"}, {"name", "review"}, {"content", "Review $1."}});
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Prompts and skills", "navigation", "Settings"));

  // The agent in use.
  ASSERT_TRUE(page.click("button", "Use Reviewer", "list", "Agent definitions"));
  // The row's button changes from "Use" to "Stop using" when the agent is in use, so the selection
  // is read after it has taken effect.
  ASSERT_TRUE(page.wait_for("button", "Stop using Reviewer", "list", "Agent definitions"));
  EXPECT_EQ(f.page_call("agent_get_selected", nlohmann::json::object())["selectedAgentId"], "reviewer");

  // Both agents written to a file.
  const auto file = (out.path() / "agents.json").string();
  ASSERT_TRUE(page.fill("textbox", "Export to file (absolute path)", file, "form", "Export the agents"));
  ASSERT_TRUE(page.click("button", "Export the agents", "form", "Export the agents"));
  // Waiting for this message means the writing is over when the file is looked for in the next
  // step.
  ASSERT_TRUE(page.wait_for("status", "2 agents written.", "form", "Export the agents"));
  ASSERT_TRUE(std::filesystem::exists(file));

  // Here one goes and the other changes; the import brings both back.
  f.page_call("agent_delete", {{"id", "tester"}});
  // Sets up one case of each kind: tester is now missing here and reviewer has another name than
  // in the file.
  f.page_call("agent_update", {{"id", "reviewer"}, {"updates", {{"name", "Changed"}}}});
  ASSERT_TRUE(page.fill("textbox", "Import from file (absolute path)", file, "form", "Import the agents"));
  ASSERT_TRUE(page.click("button", "Preview the import", "form", "Import the agents"));
  // Of the two agents in the file, tester is unknown here and counts as new, while reviewer has an
  // id that exists and counts as replacing.
  ASSERT_TRUE(page.wait_for("status", "2 agents in the file: 1 new, 1 replacing agents of the same id."));
  page.screenshot("import-preview");
  // Without this choice the outcome for reviewer would rest on the form's default; overwrite is
  // what makes the result below "replaced 1, skipped 0".
  ASSERT_TRUE(page.choose("Agents of the same id", "overwrite"));
  ASSERT_TRUE(page.click("button", "Import the agents", "region", "Prompts and skills"));
  ASSERT_TRUE(page.wait_for("status", "Imported 1, replaced 1, skipped 0."));
  auto agents = f.page_call("agent_list", nlohmann::json::object());
  ASSERT_EQ(agents.size(), 2u) << agents;
  // Goes through all the agents because no order is assumed. The name must be back to the one in
  // the file, not the "Changed" given above.
  for (const auto& agent : agents)
    if (agent["id"] == "reviewer") { EXPECT_EQ(agent["name"], "Reviewer") << agents; }

  // A prompt of the workspace made global.
  ASSERT_TRUE(page.click("button", "Make review global", "list", "Prompts · This workspace"));
  // The same prompt now stands in the other list with the button for the opposite move, which
  // shows that the page has drawn the new scope.
  ASSERT_TRUE(page.wait_for("button", "Move review to this workspace", "list", "Prompts · Global"));
  auto listed = f.page_call("prompts_list", {{"workspaceId", "w1"}});
  // Still one prompt: it was moved, and no copy stayed behind in the workspace.
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["scope"], "global");
  page.screenshot("agents-and-prompts");
}

}  // namespace
}  // namespace tolvex::testing

namespace tolvex::testing {
namespace {

// The password goes one way: after the save the native side says that it has one, and the page
// shows a hint in its place.
TEST(SettingsPageServices, TheMailPasswordIsKeptWithoutComingBackToThePage) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  ASSERT_TRUE(page.fill("textbox", "Sender address", "bot@example.com", "form", "Completion mail"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  ASSERT_TRUE(page.fill("textbox", "SMTP host", "127.0.0.1", "form", "Completion mail"));
  // The field is found by its type, as the first password input on the page, and is filled through
  // the page driver's own helper in the window.
  ASSERT_TRUE(page.evaluate("(() => { const i = [...document.querySelectorAll('input[type=password]')][0];"
                            " i.focus(); window.__driver.setValue(i, 's3cret-pass'); return 'ok'; })()") == "ok");
  ASSERT_TRUE(page.click("button", "Save", "form", "Completion mail"));
  // The settings are read back only after the form says "Saved.", since the click alone does not
  // mean that the native side has them.
  ASSERT_TRUE(page.wait_for("status", "Saved.", "form", "Completion mail"))
      << page.evaluate("document.querySelector('form[aria-label=\"Completion mail\"]')?.innerText ?? ''");
  auto view = f.page_call("get_email_sender_settings", nlohmann::json::object());
  // The answer tells that a password is kept through a flag of its own, beside the settings.
  EXPECT_EQ(view["secretConfigured"], true) << view;
  EXPECT_EQ(view["settings"]["senderEmail"], "bot@example.com") << view;
  EXPECT_EQ(page.evaluate("String(document.documentElement.outerHTML.includes('s3cret-pass'))"), "false");
  // With a password stored, the empty field explains itself by its placeholder, so a person knows
  // that leaving it blank is not the same as having none.
  EXPECT_EQ(page.evaluate("document.querySelector('input[type=password]').placeholder"),
            "A password is kept; type to replace it");
  page.screenshot("mail-saved");
}

}  // namespace
}  // namespace tolvex::testing

namespace tolvex::testing {
namespace {

// The companion chat's service: its key shown only as a mask, kept when the
// mask is left alone, and a bad answer limit refused at its field.
TEST(SettingsPageServices, TheChatServiceKeyStaysMaskedAndKept) {
  // Starts from a service that is already stored, key included, then saves the form twice: once
  // with a bad limit and once with a good one. The key is never typed, so whatever is stored at
  // the end has come through the save.
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  // Written straight to the client store, so the full key never passes through a field of the
  // form.
  f.page_call("client_store_patch",
              {{"store", "app"},
               {"patch", {{"vantiroChat", {{"baseUrl", "http://127.0.0.1:9/v1"}, {"api", "openai"}, {"model", "m1"}, {"token", "chat-key-0123456789"}, {"maxTokens", 1000}}}}}});
  // The page read its stores as it started, maybe before the patch: a new
  // page reads them again (the old document is the one with the mark).
  ASSERT_TRUE(f.program->shell().run_script("main", "window.__before_patch = true; location.reload(); return 'ok';"));
  ASSERT_TRUE(pump_until([&] {
    auto fresh = f.program->shell().run_script(
        "main", "return String(!window.__before_patch && window.__TOLVEX_RENDERER_READY__ === true);");
    return fresh && *fresh == "true";
  })) << "the page never started again";
  // Made only after the reload: window.__driver, which page scripts use, belongs to the window,
  // and a reload replaces that.
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("textbox", "Chat service key", "form", "Chat service"))
      << page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''");
  // The markup must not hold the full key, and the check after it shows what the field has
  // instead: eight dots and the key's last four characters, 6789.
  EXPECT_EQ(page.evaluate("String(document.documentElement.outerHTML.includes('chat-key-0123456789'))"), "false");
  EXPECT_EQ(page.evaluate("[...document.querySelectorAll('input')].find(x => x.labels?.[0]?.textContent === 'Chat service key')?.value"),
            "••••••••6789");

  ASSERT_TRUE(page.fill("textbox", "Answer limit (tokens)", "lots", "form", "Chat service"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Chat service"));
  // Zero, fractions and words are outside the range the message gives; its upper end is the
  // largest value of an unsigned 32-bit number, 2^32 - 1.
  ASSERT_TRUE(page.wait_for("alert", "The answer limit must be a whole number from 1 to 4294967295", "form", "Chat service"));
  page.evaluate("document.querySelector('form[aria-label=\"Chat service\"]').scrollIntoView({block: 'start'}), 'ok'");
  page.screenshot("chat-service-refused");

  ASSERT_TRUE(page.fill("textbox", "Answer limit (tokens)", "2048", "form", "Chat service"));
  // A second field is changed as well, so the save has to carry a real change while the masked key
  // is left alone.
  ASSERT_TRUE(page.fill("textbox", "Chat model", "m2", "form", "Chat service"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Chat service"));
  ASSERT_TRUE(page.wait_for("status", "Saved.", "form", "Chat service"));
  auto stored = f.page_call("client_store_read", {{"store", "app"}});
  // Stops here when the store gave something other than an object, since indexing such a value by
  // name would throw or prove nothing.
  ASSERT_TRUE(stored.is_object()) << stored;
  // The page had only the mask to send back, so finding the full key here shows that the mask was
  // not stored in its place.
  EXPECT_EQ(stored["vantiroChat"]["token"], "chat-key-0123456789") << stored;
  EXPECT_EQ(stored["vantiroChat"]["model"], "m2") << stored;
  // Typed as text but stored as a number: the string "2048" would not be equal to it.
  EXPECT_EQ(stored["vantiroChat"]["maxTokens"], 2048) << stored;
  EXPECT_EQ(page.evaluate("String(document.documentElement.outerHTML.includes('chat-key-0123456789'))"), "false");
  page.evaluate("document.querySelector('form[aria-label=\"Chat service\"]').scrollIntoView({block: 'start'}), 'ok'");
  page.screenshot("chat-service-saved");
}

}  // namespace
}  // namespace tolvex::testing
