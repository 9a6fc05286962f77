#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "../desktop/program_fixture.h"
#include "core/file_io.h"
#include "state/app_state.h"
#include "support/json_text.h"

namespace tolvex::testing {
namespace {

using nlohmann::json;

// The page saves both settings and a secret, hands the inbox check a reply
// that quotes the completion mail's context, and works off the queue.
TEST(MailCommandsGui, PageDrivesSettingsInboxAndQueue) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());

  auto sender = f.page_call("update_email_sender_settings",
                            {{"request",
                              {{"settings",
                                {{"enabled", true}, {"provider", "qq"}, {"senderEmail", " me@x.test "},
                                 {"smtpHost", "ignored"}, {"smtpPort", 25}, {"security", "none"},
                                 {"username", "me"}, {"recipientEmail", "boss@allowed.test"}}},
                               {"secret", "  s3cret  "}}}});
  EXPECT_EQ(sender["settings"]["smtpHost"], "smtp.qq.com");
  EXPECT_EQ(sender["settings"]["smtpPort"], 465);
  EXPECT_EQ(sender["settings"]["senderEmail"], "me@x.test");
  EXPECT_EQ(sender["secretConfigured"], true);
  EXPECT_EQ(f.page_call("get_email_sender_settings", json::object())["secretConfigured"], true);
  // The secret never reaches the settings file.
  auto settings_text = core::read_file_bytes(f.program->state()->settings_path);
  ASSERT_TRUE(settings_text);
  EXPECT_EQ(settings_text->find("s3cret"), std::string::npos);

  auto inbound = f.page_call("update_email_inbound_settings",
                             {{"request", {{"settings", {{"enabled", true}, {"pollIntervalSeconds", 5}}}}}});
  EXPECT_EQ(inbound["settings"]["pollIntervalSeconds"], 10);
  EXPECT_EQ(inbound["settings"]["allowedSenders"], json::array({"boss@allowed.test"}));
  EXPECT_EQ(inbound["readOnlyEffective"], true);
  // The recipient is allowed when mail is read, never saved as a sender: not
  // even when the page saves back the settings it was shown.
  auto saved_senders = [&] {
    auto text = core::read_file_bytes(f.program->state()->settings_path);
    return text ? json_of(*text)["emailInbound"]["allowedSenders"] : json();
  };
  EXPECT_EQ(saved_senders(), json::array());
  auto shown = f.page_call("get_email_inbound_settings", json::object())["settings"];
  EXPECT_EQ(shown["allowedSenders"], json::array({"boss@allowed.test"}));
  shown["allowedSenders"].push_back("Other <O@x.test>");
  auto resaved = f.page_call("update_email_inbound_settings", {{"request", {{"settings", shown}}}});
  EXPECT_EQ(resaved["settings"]["allowedSenders"], json::array({"O@x.test", "boss@allowed.test"}));
  EXPECT_EQ(saved_senders(), json::array({"O@x.test"}));

  // A session whose mail is known by the footer only, from the allowed address.
  auto check = f.page_call(
      "check_email_inbox",
      {{"request",
        {{"messages", json::array({{{"from", "boss@allowed.test"}, {"subject", "Re: x"},
                                    {"textBody", "continue\n> -- Ravik Session: ms_1 · x --"}}})}}}});
  EXPECT_EQ(check["scannedCount"], 1);
  EXPECT_EQ(check["needsConfirmationCount"], 1);
  EXPECT_EQ(check["readOnly"], true);

  auto list = f.page_call("list_email_mail_sessions", json::object());
  ASSERT_EQ(list["timeline"].size(), 1u);
  std::string id = list["timeline"][0]["id"];
  EXPECT_EQ(list["timeline"][0]["status"], "needsconfirmation");
  EXPECT_EQ(list["listener"]["connectionState"], "ready");
  EXPECT_EQ(f.page_call("claim_next_email_mail_command", json::object())["command"], json());
  auto confirmed = f.page_call("mutate_email_mail_session",
                               {{"request", {{"sessionId", "unknown"}, {"action", "confirm"}, {"commandId", id}}}});
  EXPECT_EQ(confirmed["sessions"][0]["queuedCount"], 1);
  // The listener block follows the saved settings.
  EXPECT_EQ(confirmed["listener"]["enabled"], true);
  auto claimed = f.page_call("claim_next_email_mail_command", json::object());
  EXPECT_EQ(claimed["command"]["id"], id);
  EXPECT_EQ(claimed["command"]["status"], "running");
  auto completed =
      f.page_call("complete_email_mail_command", {{"request", {{"commandId", id}, {"status", "done"}}}});
  EXPECT_EQ(completed["timeline"][0]["status"], "done");
  EXPECT_EQ(f.page_call("get_email_inbound_listener_status", json::object())["pollingIntervalSeconds"], 10);

  EXPECT_EQ(saved_senders(), json::array({"O@x.test"})) << "no use of the settings saved the recipient";

  // Mail errors reach the page in their coded text form.
  auto failed = f.raw_call("send_test_email", R"({"request":{"recipient":"not an address"}})");
  EXPECT_NE(failed.find("EMAIL_SEND_ERROR:{\\\"code\\\":\\\"invalid_recipient\\\""), std::string::npos) << failed;
}

}  // namespace
}  // namespace tolvex::testing
