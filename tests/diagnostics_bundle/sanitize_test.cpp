/*
 * Fixes how values are reduced before they enter a diagnostics bundle: texts become a length and a
 * digest prefix, paths keep their last component, settings and pool rows keep codes, counts and
 * flags, and payloads are cut in width and depth. Results are compared as JSON, often as whole
 * objects, so an extra member fails a test as surely as a wrong one. Path basenames and label
 * redaction are free functions and are checked directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostics_bundle/sanitize.h"
#include "runtime/pool_types.h"
#include "support/json_text.h"
#include "types/app_settings.h"

namespace tolvex::diagnostics_bundle {
namespace {

using nlohmann::json;

// Shared and const, so no test can change what the next one sees. A fresh instance is compared
// with it below, to show that fingerprints do not depend on the instance.
const Sanitizer kSanitizer;

// The first 12 bytes of the SHA-256 of the text, no key: the same text gives
// the same fingerprint in every bundle, so bundles can be compared.
TEST(DiagnosticsSanitize, FingerprintsAreThePlainDigestsFirstTwelveBytes) {
  EXPECT_EQ(kSanitizer.fingerprint_string("abc"), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(kSanitizer.fingerprint_string(""), "e3b0c44298fc1c149afbf4c8");
  EXPECT_EQ(Sanitizer().fingerprint_string("héllo"), kSanitizer.fingerprint_string("héllo"));
  // Length counts characters and not bytes: this text takes six bytes in UTF-8 but has length 5.
  EXPECT_EQ(kSanitizer.summarize_json_value(json("héllo")),
            json({{"kind", "string"}, {"length", 5}, {"fingerprint", kSanitizer.fingerprint_string("héllo")}}));
  // Text of nothing but spaces is treated like no text at all, so it gets neither a length nor a
  // fingerprint.
  EXPECT_EQ(kSanitizer.summarize_optional_string(std::string("  ")), json({{"kind", "missing"}}));
  EXPECT_EQ(kSanitizer.summarize_optional_string(std::nullopt), json({{"kind", "missing"}}));
}

TEST(DiagnosticsSanitize, PathSummaries) {
  struct Case {
    const char* path;
    std::optional<std::string> basename;
  };
  // Trailing slashes and a trailing single dot are dropped before the last component is taken:
  // "/opt/tools/" gives tools and "./x/." gives x. A lone dot and a final ".." are kept. Only the
  // forward slash separates, so the backslash path comes back whole, and a space between slashes
  // is a name like any other.
  const Case cases[] = {
      {"/opt/tools/codex", "codex"}, {"/opt/tools/", "tools"},  {"/opt/..", ".."},     {".", "."},
      {"./x/.", "x"},                {"/", std::nullopt},       {"", std::nullopt},    {"C:\\Users\\me\\bin", "C:\\Users\\me\\bin"},
      {"a//b", "b"},                 {"/ /", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(path_basename(c.path), c.basename) << c.path;
  // The folders show only through the length, 4 + 6 + 6 = 16, and the fingerprint; the basename is
  // the one readable part.
  EXPECT_EQ(kSanitizer.summarize_path_value("/opt/tools/codex"),
            json({{"kind", "path"}, {"length", 16}, {"basename", "codex"}, {"fingerprint", "5882424f84453286ee25703c"}}));
}

TEST(DiagnosticsSanitize, SettingsKeepCodesAndFlagSecrets) {
  types::AppSettings settings;
  settings.backend_mode = types::BackendMode::Remote;
  // Blank text does not count as set, so its flag is false, while the padded path on the next line
  // does count.
  settings.claude_bin = "   ";
  settings.codex_bin = "  /opt/codex  ";
  settings.remote_backend_token = "secret-token-value";
  settings.email_sender.provider = types::EmailSenderProvider::Qq;
  settings.email_sender.security = types::EmailSenderSecurity::StartTls;
  settings.email_sender.sender_name = "Private Person";
  settings.email_sender.username = "user";
  auto out = kSanitizer.app_settings(settings);
  // A member added to the output changes this count, so a new setting cannot slip into bundles
  // unnoticed.
  EXPECT_EQ(out.size(), 37u);
  EXPECT_EQ(out["backendMode"], "remote");
  EXPECT_EQ(out["hasClaudeBin"], false);
  EXPECT_EQ(out["hasCodexBin"], true);
  EXPECT_EQ(out["hasCodexArgs"], false);
  EXPECT_EQ(out["hasRemoteBackendToken"], true);
  // The sender's name has no flag here and the user name has nothing but its flag. The test never
  // sets enabled or the port, so false and 465 are what untouched settings give.
  EXPECT_EQ(out["emailSender"], json({{"enabled", false}, {"provider", "qq"}, {"security", "start_tls"},
                                      {"smtpPort", 465}, {"hasSenderEmail", false}, {"hasSmtpHost", false},
                                      {"hasUsername", true}, {"hasRecipientEmail", false}}));
  // Searching the whole text finds a value under whatever key it came out. The last entry is a key
  // name, not a value: that setting must not be mentioned at all.
  auto text = testing::json_text(out);
  for (const char* secret : {"secret-token-value", "Private Person", "/opt/codex", "remoteBackendHost"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(DiagnosticsSanitize, PoolRowsAndCaps) {
  runtime::RuntimePoolRow row;
  row.identity = {.workspace_id = "ws-1", .workspace_name = "Work", .workspace_path = "/home/u/w", .engine = "codex"};
  // 25 sources against a limit of 24: the count stays the full number, the list stops at 24 and
  // the flag tells that it did.
  for (int i = 0; i < 25; ++i) row.lease_sources.push_back("lease-" + std::to_string(i));
  // Blank or empty text in these two fields becomes missing, but wrapper_kind is passed on as it
  // stands, so its empty text stays an empty text.
  row.resolved_bin = "  ";
  row.error = "";
  row.wrapper_kind = "";
  row.last_exit.code = -9;
  row.process_diagnostics = runtime::RuntimeProcessDiagnostics{.root_processes = 1, .root_command = "node x"};
  auto out = kSanitizer.runtime_pool_row(row);
  EXPECT_EQ(out.size(), 54u);
  EXPECT_EQ(out["leaseSourceCount"], 25);
  EXPECT_EQ(out["leaseSourcesTruncated"], true);
  EXPECT_EQ(out["leaseSources"].size(), 24u);
  EXPECT_EQ(out["resolvedBin"], json({{"kind", "missing"}}));
  EXPECT_EQ(out["error"], json({{"kind", "missing"}}));
  EXPECT_EQ(out["wrapperKind"], "");
  EXPECT_EQ(out["lastExitCode"], -9);
  EXPECT_EQ(out["workspacePath"]["basename"], "w");
  EXPECT_EQ(out["processDiagnostics"]["rootCommand"]["kind"], "string");
  // Nothing above sets the state, so this is the code of a row's default.
  EXPECT_EQ(out["state"], "graceful-idle") << out["state"];

  runtime::RuntimePoolSnapshot snapshot;
  snapshot.rows.assign(81, row);
  snapshot.diagnostics.last_claude_ask_user_question_resume_thread_id = "t";
  auto pool = kSanitizer.runtime_pool_snapshot(snapshot);
  EXPECT_EQ(pool["rows"].size(), 80u);
  EXPECT_EQ(pool["rowCount"], 81);
  EXPECT_EQ(pool["rowsTruncated"], true);
  EXPECT_EQ(pool["diagnostics"].size(), 17u);
  // Exactly at the limit nothing is left out, so the flag must go back to false.
  snapshot.rows.resize(80);
  EXPECT_EQ(kSanitizer.runtime_pool_snapshot(snapshot)["rowsTruncated"], false);
}

TEST(DiagnosticsSanitize, PayloadsAreCappedInWidthAndDepth) {
  json numbers = json::array();
  // 0 to 40 are 41 items, one too many, so the last one kept is index 39.
  for (int i = 0; i < 41; ++i) numbers.push_back(i);
  auto array = kSanitizer.diagnostic_payload(numbers);
  EXPECT_EQ(array["length"], 41);
  EXPECT_EQ(array["itemsTruncated"], true);
  EXPECT_EQ(array["items"].size(), 40u);
  EXPECT_EQ(array["items"][39], json({{"kind", "number"}, {"value", 39}}));

  json wide = json::object();
  // k100 to k140 have equal length, so byte order is number order and the cut falls on k140.
  for (int i = 0; i < 41; ++i) wide["k" + std::to_string(100 + i)] = "v";
  auto object = kSanitizer.diagnostic_payload(wide);
  EXPECT_EQ(object["keyCount"], 41);
  EXPECT_EQ(object["fields"].size(), 40u);
  EXPECT_FALSE(object["fields"].contains("k140"));  // the last in byte order

  // Keys are kept as they are, whatever they look like; only values are reduced.
  auto keys = kSanitizer.diagnostic_payload(json{{"/home/u/secret", 1}, {std::string(65, 'k'), 2}, {"plain", 3}});
  for (const auto& key : {std::string("/home/u/secret"), std::string(65, 'k'), std::string("plain")})
    EXPECT_TRUE(keys["fields"].contains(key)) << key;

  json deep = "leaf";
  // Ten wrappers put the leaf ten levels down, still within the limit, so peeling off ten must
  // reach a summarised string and not a cut.
  for (int i = 0; i < 10; ++i) deep = json{{"d", deep}};
  auto ten = kSanitizer.diagnostic_payload(deep);
  for (int i = 0; i < 10; ++i) ten = ten["fields"]["d"];
  EXPECT_EQ(ten["kind"], "string");

  json deeper = json::array();
  for (int i = 0; i < 10'000; ++i) deeper = json::array({std::move(deeper)});
  auto cut = kSanitizer.diagnostic_payload(deeper);
  int depth = 0;
  // Each round enters one array level and stops at the first summary of another kind, so depth is
  // the number of arrays kept before the cut.
  while (cut["kind"] == "array") {
    cut = cut["items"][0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxPayloadDepth);
  EXPECT_EQ(cut["kind"], "truncated");
}

TEST(DiagnosticsSanitize, LabelsLoseTheirSecrets) {
  struct Case {
    const char* label;
    const char* expected;
  };
  // Only the secret part is replaced: the scheme, the host, the word Bearer and the parameter name
  // stay readable. A hexadecimal run of 40 digits is taken for a secret, one of 23 is not.
  const Case cases[] = {
      {"renderer.ready", "renderer.ready"},
      {"fetch https://alice:pw@example.com/x failed", "fetch https://[redacted]@example.com/x failed"},
      {"auth Bearer sk-abc.def ok", "auth Bearer [redacted] ok"},
      {"url?token=abc123 next", "url?token=[redacted] next"},
      {"hash 0123456789abcdef0123456789abcdef01234567 done", "hash [redacted] done"},
      {"short abcdef0123456789abcdef0 run", "short abcdef0123456789abcdef0 run"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_label(c.label), c.expected) << c.label;
}

}  // namespace
}  // namespace tolvex::diagnostics_bundle
