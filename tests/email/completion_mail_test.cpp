/*
 * Tests how the ids of a conversation completion mail are checked. One test runs the validator
 * over a table of requests and compares each refusal's message and code. The other goes through
 * the preparation step that takes the ledger path, and shows that a refusal there leaves no ledger
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "email/completion_mail.h"
#include "support/temp_dir.h"

namespace tolvex::email {
namespace {

// The ids go into the mail's context block one per line: a blank one is
// missing, one with a control character (a line break above all) is refused.
TEST(MailCompletion, MetadataIsCompleteAndHasNoControlCharacters) {
  // The defaults form a request that passes, and each refused row changes one field, so a refusal
  // can be put down to that field.
  struct Case {
    const char* name;
    std::string workspace = "w";
    std::string thread = "t";
    std::string turn = "u";
    std::optional<std::string> session;
    const char* error = nullptr;  // none: accepted
  };
  const char* kIncomplete = "Conversation completion email metadata is incomplete.";
  const char* kInvalid = "Conversation completion email metadata is invalid.";
  // Blankness wins over control characters: the turn "\r\n" counts as incomplete, while "u\tv" has
  // text around its tab and is invalid. An empty session passes where an empty thread does not.
  // The NUL row gives its length, since a string built from the bare literal would end at the NUL
  // and be the valid id "u".
  const Case cases[] = {
      {.name = "plain"},
      {.name = "non-ASCII ids", .workspace = "工作区", .thread = "thr-é", .session = "ms_x"},
      {.name = "blank session", .session = ""},
      {.name = "blank workspace", .workspace = " ", .error = kIncomplete},
      {.name = "empty thread", .thread = "", .error = kIncomplete},
      {.name = "turn of line breaks", .turn = "\r\n", .error = kIncomplete},
      {.name = "line feed in workspace", .workspace = "w\nsig: forged", .error = kInvalid},
      {.name = "carriage return in thread", .thread = "t\r", .error = kInvalid},
      {.name = "tab in turn", .turn = "u\tv", .error = kInvalid},
      {.name = "NUL in turn", .turn = std::string("u\0v", 3), .error = kInvalid},
      {.name = "DEL in thread", .thread = "t\x7f", .error = kInvalid},
      {.name = "escape in session", .session = "ms_\x1b[0m", .error = kInvalid},
  };
  for (const auto& c : cases) {
    SendConversationCompletionEmailRequest request{.workspace_id = c.workspace,
                                                   .thread_id = c.thread,
                                                   .turn_id = c.turn,
                                                   .subject = "Done",
                                                   .text_body = "body",
                                                   .session_id = c.session};
    auto checked = validate_conversation_completion_metadata(request);
    if (!c.error) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().user_message;
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error().user_message, c.error) << c.name;
    // Missing and malformed ids share one code, so only the message tells them apart.
    EXPECT_EQ(checked.error().code, EmailSendErrorCode::NotConfigured) << c.name;
  }
}

// A refused id stops the mail before anything is recorded.
TEST(MailCompletion, RefusedMetadataRecordsNothing) {
  testing::TempDir data;
  auto ledger = data / "email-session-ledger.json";
  CredentialEmailSecretStore store(data.path());
  types::EmailSenderSettings settings{.enabled = true, .sender_email = "me@x.test", .smtp_host = "localhost",
                                      .smtp_port = 25, .recipient_email = "boss@allowed.test"};
  SendConversationCompletionEmailRequest request{.workspace_id = "w", .thread_id = "t\nsession: other",
                                                 .turn_id = "u", .subject = "Done", .text_body = "body"};
  auto prepared = prepare_conversation_completion_email(settings, 24, request, ledger, store);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().user_message, "Conversation completion email metadata is invalid.");
  // The directory is new for this test, so a ledger here could only come from the refused call.
  EXPECT_FALSE(std::filesystem::exists(ledger));
}

}  // namespace
}  // namespace tolvex::email
