// Completion mail in the real window, as a person sets it up: mail and reply
// reading set in Settings → Services against loopback SMTP and IMAP servers,
// a Claude turn ends and its answer arrives by mail; a reply to that mail,
// placed in the inbox, is read from the Mail sessions tool and continues the
// conversation; a bare "continue" waits for the user's confirmation there.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "../desktop/page_driver.h"
#include "core/env.h"
#include "core/file_io.h"
#include "email/session_continuation/inbound_message.h"
#include "platform/secret_service.h"
#include "state/app_state.h"
#include "storage/settings_store.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/mail_peers.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

std::string text_of(PageDriver& page, const std::string& role, const std::string& name) {
  return page.evaluate("(window.__driver.find(" + json_text(nlohmann::json(role)) + ", " + json_text(nlohmann::json(name)) +
                       ")?.innerText ?? '').replace(/\\s+/g, ' ')");
}

bool wait_text(PageDriver& page, const std::string& role, const std::string& name, const std::string& part) {
  return pump_until([&] { return text_of(page, role, name).find(part) != std::string::npos; });
}

// What the page reported as its errors.
std::string error_log(ProgramFixture& f) {
  std::string out;
  std::error_code ec;
  for (const auto& root : {f.home.root()})
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().parent_path().filename() == "error-log" || it->path().extension() == ".log") {
        auto text = core::read_file_bytes(it->path());
        if (text) out += *text;
      }
  return out;
}

// Delivered message n of the SMTP peer, waited for.
std::string wait_mail(const SmtpPeer& smtp, int n) {
  std::string raw;
  pump_until([&] { return !(raw = smtp.message(n)).empty(); });
  return raw;
}

// A reply from the allowed address that quotes the mail the way mail
// clients do ("> " before each line, no custom header copied).
std::string reply_to(const email::session_continuation::EmailInboundMessage& sent, const std::string& id,
                     const std::string& words) {
  std::string quoted;
  std::istringstream lines(sent.text_body);
  for (std::string line; std::getline(lines, line);) quoted += "> " + line + "\r\n";
  return "From: Boss <boss@allowed.test>\r\nTo: me@x.test\r\nSubject: Re: " + sent.subject + "\r\nMessage-ID: <" + id +
         "@allowed.test>\r\nIn-Reply-To: " + sent.message_id.value_or("") +
         "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + words + "\r\n\r\nOn Friday you wrote:\r\n" + quoted;
}

TEST(MailTurnGui, ATurnsEndIsMailedAndTheReplyContinuesTheConversation) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  TempDir ca_dir("mail-ca");
  auto ca = make_test_ca(ca_dir.path());
  SmtpPeer smtp(ca, "me@x.test", "s3cret");
  DovecotPeer imap(ca, "me@x.test", "s3cret");
  ASSERT_TRUE(smtp.ready() && imap.ready());
  ModelService model;
  GitRepo repo;
  repo.write("README.md", "hello\n");
  repo.commit_all("first");
  // The session bus starts a keyring daemon that holds the first password
  // behind an unlock prompt nobody answers; either place the password is
  // kept in serves this walk, so it does not wait the keyring's whole time.
  core::ScopedTimeoutOverride keyring(platform::kSecretServiceWait.name(), std::chrono::milliseconds(500));
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  env::ScopedOverrides saved;
  env::apply_overrides({{"ANTHROPIC_BASE_URL", model.base_url()},
                        {"ANTHROPIC_API_KEY", "x"},
                        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                        {"DISABLE_AUTOUPDATER", "1"},
                        {"PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin")}});
  f.program->state()->app_settings.with([&](types::AppSettings& s) {
    s.claude_bin = claude.string();
    s.default_engine = "claude";
    // The suite runs as root, where claude refuses to skip its permission
    // checks: conversations start in the agent's own access mode.
    s.default_access_mode = "current";
  });
  // Kept in the settings file too: a save applies its change to the file as
  // it is on disk and takes that record as the program's, so what is set
  // only in memory would be lost at the first save of the mail settings.
  ASSERT_TRUE(storage::write_settings(f.program->state()->settings_path, f.program->state()->app_settings.get()));
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  // The page read its settings while it started; a reload takes the ones set above.
  ASSERT_EQ(page.evaluate("(window.__beforeReload = true, location.reload(), 'ok')"), "ok");
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("String(!window.__beforeReload && window.__TOLVEX_RENDERER_READY__ === true)") == "true";
  }));

  // Settings → Services: the sender with its password, then reply reading.
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  const std::string mail = "Completion mail";
  ASSERT_TRUE(page.click("checkbox", "Send a mail when a turn ends", "form", mail));
  ASSERT_TRUE(page.fill("textbox", "Sender address", "me@x.test", "form", mail));
  ASSERT_TRUE(page.fill("textbox", "SMTP host", "127.0.0.1", "form", mail));
  ASSERT_TRUE(page.fill("textbox", "SMTP port", std::to_string(smtp.port("plain")), "form", mail));
  ASSERT_TRUE(page.choose("Security", "none", "form", mail));
  ASSERT_TRUE(page.fill("textbox", "User name", "me@x.test", "form", mail));
  ASSERT_TRUE(page.fill("password", "Password", "s3cret", "form", mail));
  ASSERT_TRUE(page.fill("textbox", "Recipient", "boss@allowed.test", "form", mail));
  ASSERT_TRUE(page.click("button", "Save", "form", mail));
  ASSERT_TRUE(page.wait_for("status", "Saved.", "form", mail));
  // The kept password is never shown back: the field is empty, its hint says one is kept.
  EXPECT_EQ(page.evaluate("window.__driver.find('password', 'Password').value"), "");
  EXPECT_TRUE(page.wait_for("checkbox", "Forget the kept password", "form", mail));
  ASSERT_TRUE(page.click("button", "Send a test mail", "form", mail));
  EXPECT_TRUE(wait_text(page, "form", mail, "Test mail accepted for boss@allowed.test")) << text_of(page, "form", mail);

  const std::string replies = "Replies by mail";
  ASSERT_TRUE(page.click("checkbox", "Read replies to continue a session", "form", replies));
  ASSERT_TRUE(page.fill("textbox", "IMAP host", "127.0.0.1", "form", replies));
  ASSERT_TRUE(page.fill("textbox", "IMAP port", std::to_string(imap.port("imap")), "form", replies));
  ASSERT_TRUE(page.choose("Security", "none", "form", replies));
  ASSERT_TRUE(page.fill("textbox", "User name", "me@x.test", "form", replies));
  ASSERT_TRUE(page.fill("textbox", "Check every (seconds)", "3600", "form", replies));
  ASSERT_TRUE(page.click("button", "Save", "form", replies));
  ASSERT_TRUE(page.wait_for("status", "Saved.", "form", replies));
  page.screenshot("services");
  // Kept: the settings file holds both records, and no password.
  auto settings_text = core::read_file_bytes(f.program->state()->settings_path);
  ASSERT_TRUE(settings_text);
  auto stored = json_of(*settings_text);
  EXPECT_EQ(stored["emailSender"]["enabled"], true);
  EXPECT_EQ(stored["emailInbound"]["enabled"], true);
  EXPECT_EQ(stored["emailInbound"]["imapPort"], imap.port("imap"));
  EXPECT_EQ(stored["emailInbound"]["pollIntervalSeconds"], 3600);
  EXPECT_EQ(settings_text->find("s3cret"), std::string::npos);
  EXPECT_EQ(page.evaluate("document.querySelector('[role=dialog]').dispatchEvent("
                          "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))"),
            "true");
  ASSERT_TRUE(page.wait_gone("dialog", "Settings"));

  // A turn ends: its answer goes out by mail, ready to be answered.
  const std::string name = repo.path().filename().string();
  ASSERT_TRUE(page.click("button", "Add workspace", "navigation", "Workspaces"));
  ASSERT_TRUE(page.fill("textbox", "Folder path", repo.path().string(), "dialog", "Add workspace"));
  ASSERT_TRUE(page.click("button", "Add", "dialog", "Add workspace"));
  ASSERT_TRUE(page.wait_for("tab", "Home", "tablist", name));
  model.enqueue(ModelReply::say({"The login form ", "posts to the wrong URL."}));
  ASSERT_TRUE(page.click("button", "New conversation"));
  ASSERT_TRUE(page.fill("textbox", "Message", "What is wrong with the login?"));
  ASSERT_TRUE(page.click("button", "Send"));
  auto first = wait_mail(smtp, 2);
  ASSERT_FALSE(first.empty()) << page.evaluate("document.body.innerText") << "\n"
                              << f.page_call("list_email_mail_sessions", nlohmann::json::object()).dump() << "\n"
                              << error_log(f);
  auto sent = email::session_continuation::parse_raw_email_message(std::nullopt, first, std::nullopt);
  ASSERT_TRUE(sent);
  EXPECT_NE(sent->subject.find("Turn finished: "), std::string::npos) << sent->subject;
  EXPECT_NE(sent->text_body.find("The login form posts to the wrong URL."), std::string::npos)
 << sent->text_body;
  EXPECT_NE(sent->text_body.find("--- RAVIK CONTEXT ---"), std::string::npos);
  EXPECT_NE(first.find("X-Ravik-Workspace-Id: "), std::string::npos);
  EXPECT_NE(first.find("X-Ravik-Thread-Id: claude:"), std::string::npos) << first;
  ASSERT_TRUE(sent->message_id);

  // The reply asks for a change; the Mail sessions tool reads it and the
  // conversation runs it as its next turn, which is mailed in turn.
  model.enqueue(ModelReply::say({"Fixed: it now posts to /login."}));
  imap.deliver("INBOX", reply_to(*sent, "r1", "Please fix the URL as well."));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "Mail sessions", "navigation", "Tools"));
  ASSERT_TRUE(page.click("button", "Check inbox"));
  // The window's loop runs while waiting: the page carries the reply out.
  ASSERT_TRUE(pump_until([&] { return model.model_requests().size() >= 2; }))
      << f.page_call("list_email_mail_sessions", nlohmann::json::object()).dump() << "\n" << error_log(f);
  EXPECT_NE(model.model_requests().back().user_text.find("Please fix the URL as well."), std::string::npos);
  auto second = wait_mail(smtp, 3);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second.find("Fixed: it now posts to /login."), std::string::npos);
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(window.__driver.find('button', 'Check inbox')?.disabled)") == "false"; }));
  ASSERT_TRUE(page.click("button", "Check inbox"));
  EXPECT_TRUE(wait_text(page, "region", "Timeline", "change · Please fix the URL as well."))
      << text_of(page, "region", "Timeline");
  EXPECT_TRUE(wait_text(page, "region", "Timeline", "done")) << text_of(page, "region", "Timeline");

  // A bare "continue" to a mail without recommendations waits for the
  // user; confirmed in the tool, it runs, though the page has the
  // conversation no longer open (it was loaded afresh, as after a restart).
  auto sent2 = email::session_continuation::parse_raw_email_message(std::nullopt, second, std::nullopt);
  ASSERT_TRUE(sent2 && sent2->message_id);
  // The check before has ended (the button is offered again).
  ASSERT_TRUE(pump_until([&] { return page.evaluate("String(window.__driver.find('button', 'Check inbox')?.disabled)") == "false"; }));
  ASSERT_EQ(page.evaluate("(window.__beforeReload = true, location.reload(), 'ok')"), "ok");
  ASSERT_TRUE(pump_until([&] {
    return page.evaluate("String(!window.__beforeReload && window.__TOLVEX_RENDERER_READY__ === true)") == "true";
  }));
  ASSERT_TRUE(page.click("tab", "Home", "tablist", name));
  ASSERT_TRUE(page.click("button", "Mail sessions", "navigation", "Tools"));
  model.enqueue(ModelReply::say({"Carried on with the next step."}));
  imap.deliver("INBOX", reply_to(*sent2, "r2", "continue"));
  ASSERT_TRUE(page.click("button", "Check inbox"));
  ASSERT_TRUE(page.wait_for("button", "Run this reply", "region", "Timeline")) << text_of(page, "region", "Timeline");
  page.screenshot("mail-sessions");
  ASSERT_TRUE(page.click("button", "Run this reply", "region", "Timeline"));
  ASSERT_TRUE(pump_until([&] { return model.model_requests().size() >= 3; }))
      << f.page_call("list_email_mail_sessions", nlohmann::json::object()).dump() << "\n" << error_log(f);
  EXPECT_NE(model.model_requests().back().user_text.find("Continue with the next step you recommended."), std::string::npos);
  // The session went on where it was: Claude was given the earlier turns.
  EXPECT_NE(model.model_requests().back().http.body.find("Please fix the URL as well."), std::string::npos)
      << model.model_requests().back().http.body.substr(0, 2000);
  auto third = wait_mail(smtp, 4);
  EXPECT_NE(third.find("Carried on with the next step."), std::string::npos) << third;
  // The reload reopened the session's tab, and that tab took the reply: no
  // second tab for the session; the tool stays in view.
  const std::string count_tabs =
      "String([...document.querySelectorAll('[role=tab]')].filter((t) => t.innerText.includes('What is wrong with the login?')).length)";
  EXPECT_EQ(page.evaluate(count_tabs), "1") << text_of(page, "tablist", name);
  EXPECT_TRUE(page.wait_for("button", "Check inbox"));
  ASSERT_TRUE(page.click("tab", "What is wrong with the login?", "tablist", name)) << text_of(page, "tablist", name);
  EXPECT_TRUE(page.wait_for("button", "Send"));
  EXPECT_TRUE(pump_until([&] { return page.evaluate("document.body.innerText").find("Carried on with the next step.") != std::string::npos; }))
      << page.evaluate("document.body.innerText");
}

}  // namespace
}  // namespace tolvex::testing
