// Providers and the Codex set-up from the settings in the real window: a
// Codex provider created, refused at its field, edited, chosen and deleted;
// Gemini's options saved with its key kept masked; the unified-exec switch
// of config.toml set and put back to Codex's default.
#include <gtest/gtest.h>

#include <filesystem>

#include "page_driver.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::testing {
namespace {

// Searches the whole markup, attributes and hidden elements included, which innerText would leave
// out. The text goes in as a JSON string, so quotes in it cannot end the script's literal. The
// answer is the word "true" or "false", not a bool.
std::string page_has(PageDriver& page, const std::string& text) {
  return page.evaluate("String(document.documentElement.outerHTML.includes(" + json_text(nlohmann::json(text)) + "))");
}

std::string dialog_text(PageDriver& page) { return page.evaluate("document.querySelector('[role=dialog]')?.innerText ?? ''"); }

// One provider goes through its whole life, and after each step the native list is read as well as
// the page. The key in its auth.json must be stored in full and still stay out of the page's
// markup.
TEST(SettingsPageProviders, ACodexProviderCreatedEditedChosenAndDeleted) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Providers", "navigation", "Settings"));
  ASSERT_TRUE(page.click("button", "Add Codex provider", "region", "Providers")) << dialog_text(page);
  const std::string form = "Add Codex provider";
  ASSERT_TRUE(page.fill("textbox", "Id", "relay", "form", form));
  ASSERT_TRUE(page.fill("textbox", "Name", "Relay", "form", form));
  ASSERT_TRUE(page.fill("textbox", "config.toml", "model = \"o3\"\n", "form", form));
  // A local check first: an auth.json that a session could not use.
  ASSERT_TRUE(page.fill("textbox", "auth.json", "{oops", "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  // Finds the field by its label, then follows aria-describedby to the message, so the error must
  // be tied to this field and not merely be somewhere in the dialog. Only the start of the message
  // is compared.
  ASSERT_TRUE(page.evaluate("(() => { const t = [...document.querySelectorAll('textarea')].find(x => x.labels?.[0]?.textContent === 'auth.json');"
                            " return String(t?.getAttribute('aria-invalid') === 'true' &&"
                            " document.getElementById(t.getAttribute('aria-describedby'))?.textContent.startsWith('The auth JSON is not valid JSON.')); })()") ==
              "true")
      << dialog_text(page);
  // The page stopped the save itself: no provider has reached the native side.
  EXPECT_TRUE(f.page_call("vendor_get_codex_providers", nlohmann::json::object()).empty());
  // Only the refused field is typed again; the id, the name and config.toml are still in the form,
  // as the stored provider shows below.
  ASSERT_TRUE(page.fill("textbox", "auth.json", R"({"OPENAI_API_KEY":"sk-codex-secret-42"})", "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  ASSERT_TRUE(page.wait_for("button", "Edit Relay", "list", "Codex providers")) << dialog_text(page);
  auto listed = f.page_call("vendor_get_codex_providers", nlohmann::json::object());
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["id"], "relay");
  // Compared as text, with the final newline, so the file's content must be stored just as it was
  // typed.
  EXPECT_EQ(listed[0]["configToml"], "model = \"o3\"\n");
  EXPECT_EQ(listed[0]["authJson"], R"({"OPENAI_API_KEY":"sk-codex-secret-42"})");
  EXPECT_EQ(page_has(page, "sk-codex-secret-42"), "false");
  page.screenshot("codex-provider-added");

  // The command's own refusal of a taken id lands at the Id field.
  ASSERT_TRUE(page.click("button", "Add Codex provider", "region", "Providers"));
  // The id is taken but the name is new, so the refusal can only be about the id.
  ASSERT_TRUE(page.fill("textbox", "Id", "relay", "form", form));
  ASSERT_TRUE(page.fill("textbox", "Name", "Other", "form", form));
  ASSERT_TRUE(page.click("button", "Save", "form", form));
  ASSERT_TRUE(page.wait_for("alert", "Codex provider with id relay already exists", "form", form)) << dialog_text(page);
  // The alert could stand anywhere in the form; this makes sure that the Id input itself is marked
  // invalid.
  EXPECT_EQ(page.evaluate("(() => { const i = [...document.querySelectorAll('input')].find(x => x.labels?.[0]?.textContent === 'Id');"
                          " return i?.getAttribute('aria-invalid') ?? ''; })()"),
            "true");
  page.screenshot("codex-provider-refused");
  ASSERT_TRUE(page.click("button", "Cancel", "form", form));

  // An edit keeps the auth.json the page never saw.
  ASSERT_TRUE(page.click("button", "Edit Relay", "list", "Codex providers"));
  // The edit form is named after the provider. Only the notes are touched, which the command
  // returns under the name "remark".
  ASSERT_TRUE(page.fill("textbox", "Notes", "through the relay", "form", "Edit Relay"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Edit Relay"));
  ASSERT_TRUE(page.wait_gone("form", "Edit Relay"));
  listed = f.page_call("vendor_get_codex_providers", nlohmann::json::object());
  ASSERT_EQ(listed.size(), 1u) << listed;
  EXPECT_EQ(listed[0]["remark"], "through the relay");
  EXPECT_EQ(listed[0]["authJson"], R"({"OPENAI_API_KEY":"sk-codex-secret-42"})");

  ASSERT_TRUE(page.click("button", "Use Relay", "list", "Codex providers"));
  // The Use button goes away once the provider is in use, so isActive is read after the change and
  // not during it.
  ASSERT_TRUE(page.wait_gone("button", "Use Relay", "list", "Codex providers"));
  EXPECT_EQ(f.page_call("vendor_get_codex_providers", nlohmann::json::object())[0]["isActive"], true);

  ASSERT_TRUE(page.click("button", "Remove Relay", "list", "Codex providers"));
  ASSERT_TRUE(page.click("button", "Remove", "dialog", "Remove"));
  // Looked for on the whole page, without naming the list, so the wait does not depend on an empty
  // list still being shown.
  ASSERT_TRUE(page.wait_gone("button", "Edit Relay"));
  EXPECT_TRUE(f.page_call("vendor_get_codex_providers", nlohmann::json::object()).empty());
  page.screenshot("codex-provider-removed");
}

TEST(SettingsPageProviders, GeminiOptionsSavedWithTheirKeyKeptMasked) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  // Written before the page is waited for, so the settings are there when the form is opened. The
  // file spells the sign-in field auth_mode, while the command's answer calls it authMode.
  f.home.write("home/.tolvex/config.json",
               json_text(nlohmann::json{{"gemini",
                                         {{"enabled", true},
                                          {"env", {{"GEMINI_API_KEY", "gemini-secret-0123456789"}, {"GEMINI_MODEL", "flash"}}},
                                          {"auth_mode", "gemini_api_key"}}}}));
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Providers", "navigation", "Settings"));
  ASSERT_TRUE(page.wait_for("textbox", "Value GEMINI_API_KEY", "form", "Gemini")) << dialog_text(page);
  EXPECT_EQ(page_has(page, "gemini-secret"), "false");
  ASSERT_TRUE(page.choose("Sign-in", "vertex_api_key", "form", "Gemini"));
  ASSERT_TRUE(page.click("button", "Add variable", "form", "Gemini"));
  // The value is filled before the name for a reason: a row with a name labels its value box by
  // that name, as in "Value GEMINI_API_KEY". Two variables exist already, so the new row is number
  // 3 for as long as it has no name.
  ASSERT_TRUE(page.fill("textbox", "Value 3", "europe-west4", "form", "Gemini"));
  // The spaces round the name must be gone in the saved env, which is compared as a whole below.
  ASSERT_TRUE(page.fill("textbox", "Variable name 3", " GOOGLE_CLOUD_LOCATION ", "form", "Gemini"));
  ASSERT_TRUE(page.click("button", "Save", "form", "Gemini"));
  ASSERT_TRUE(page.wait_for("status", "Saved.", "form", "Gemini")) << dialog_text(page);
  auto saved = f.page_call("vendor_get_gemini_settings", nlohmann::json::object());
  EXPECT_EQ(saved["authMode"], "vertex_api_key") << saved;
  // The key comes back complete although the page never held it in its markup, so saving the form
  // did not write a mask over it.
  EXPECT_EQ(saved["env"],
            (nlohmann::json{{"GEMINI_API_KEY", "gemini-secret-0123456789"}, {"GEMINI_MODEL", "flash"}, {"GOOGLE_CLOUD_LOCATION", "europe-west4"}}))
      << saved;
  EXPECT_EQ(page_has(page, "gemini-secret"), "false");

  // The preflight answers its three checks whatever is installed.
  ASSERT_TRUE(page.click("button", "Check Gemini CLI, Node.js and npm", "form", "Gemini"));
  ASSERT_TRUE(page.wait_for("list", "Gemini preflight", "form", "Gemini"));
  // Counts the rows only; whether a check passed depends on the machine the test runs on.
  EXPECT_EQ(page.evaluate("String(document.querySelectorAll('ul[aria-label=\"Gemini preflight\"] li').length)"), "3");
  page.screenshot("gemini");
}

TEST(SettingsPageCodex, TheUnifiedExecSwitchIsWrittenAndPutBack) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  auto status = f.page_call("get_codex_unified_exec_external_status", nlohmann::json::object());
  // Must hold before the path is taken out, since get<std::string>() throws on any other type.
  ASSERT_TRUE(status["configPath"].is_string()) << status;
  const std::filesystem::path config = status["configPath"].get<std::string>();
  // Gives the file a comment and a setting of the person's own, so the exact comparisons below
  // show that the switch leaves both alone.
  write_file(config, "# mine\nmodel = \"o3\"\n");

  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Codex", "navigation", "Settings"));
  // The choices are "Codex's default", "On", "Off"; they are enabled once the
  // file's state is read (a click before that does nothing).
  auto pick = [&](int index) {
    // A missing or disabled radio answers 'no' and is tried again. The click and the 'yes' come
    // together, and 'yes' ends the poll, so the choice is clicked once.
    return pump_until([&] {
      return page.evaluate("(() => { const r = document.querySelectorAll('section[aria-label=\"Codex\"] input[type=radio]')[" +
                           std::to_string(index) + "]; if (!r || r.matches(':disabled')) return 'no'; r.click(); return 'yes'; })()") == "yes";
    });
  };
  ASSERT_TRUE(page.wait_for("radio", "Off", "region", "Codex")) << dialog_text(page);
  ASSERT_TRUE(pick(2));
  // Waits for the line to appear before the whole file is compared, because the write follows the
  // click after a moment.
  ASSERT_TRUE(pump_until([&] { return read_file(config).find("unified_exec = false") != std::string::npos; }));
  // The table is added at the end after a blank line, and everything above it stays byte for byte
  // as it was.
  EXPECT_EQ(read_file(config), "# mine\nmodel = \"o3\"\n\n[features]\nunified_exec = false\n");
  page.screenshot("unified-exec-off");
  // Codex's own default clears the line again.
  ASSERT_TRUE(pick(0));
  ASSERT_TRUE(pump_until([&] { return read_file(config).find("unified_exec") == std::string::npos; }));
  // Only the switch's own line is taken out; the [features] heading that came with it stays.
  EXPECT_EQ(read_file(config), "# mine\nmodel = \"o3\"\n\n[features]\n");

  ASSERT_TRUE(page.click("button", "Preview the Codex launch", "region", "Codex"));
  ASSERT_TRUE(page.wait_for("region", "Codex launch", "region", "Codex"));
  page.screenshot("codex");
}

}  // namespace
}  // namespace tolvex::testing
