// Text rules of the memory: normalisation, redaction, title, kind,
// importance, tags, noise and fingerprints.
#include "project_memory/classification.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project_memory/compat.h"
#include "regex/regex.h"

namespace tolvex::project_memory {
namespace {

using ::testing::ElementsAre;

TEST(MemoryClassification, KindByWeightedPhraseGroupsAndPriority) {
  struct Case {
    const char* text;
    const char* kind;
  };
  const Case cases[] = {
      {"Fixed a null pointer crash", "known_issue"},             // 3 + 2
      {"No error in the stack trace", "note"},                   // excluded; "stack" gives project_context 2
      {"We chose a monorepo", "code_decision"},                  // 3 against 3: priority
      {"Set up the tech stack", "project_context"},              // 5 against 3
      {"a regression", "note"},                                  // one weight-2 phrase
      {"a regression with a workaround", "known_issue"},         // 2 + 1
      {"Choose a prefix", "note"},                               // "fix" alone is 2
      {"修复了空指针", "known_issue"},
      {"", "note"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_kind(c.text), c.kind) << c.text;
}

TEST(MemoryClassification, ImportanceByWordsThenByBytes) {
  EXPECT_EQ(classify_importance("Deploy to Production"), "high");
  EXPECT_EQ(classify_importance(std::string(239, 'a')), "low");
  EXPECT_EQ(classify_importance(std::string(240, 'a')), "medium");
  std::string chinese;
  for (int i = 0; i < 80; ++i) chinese += "好";
  EXPECT_EQ(classify_importance(chinese), "medium");
  EXPECT_EQ(classify_importance(std::string(500, 'a') + " urgent"), "high");
}

TEST(MemoryClassification, TitleIsTheFirstLineCutTo60Characters) {
  EXPECT_EQ(build_title(""), "Untitled Memory");
  EXPECT_EQ(build_title("\nsecond"), "");
  EXPECT_EQ(build_title("first\r\nsecond"), "first");
  std::string long_line;
  for (int i = 0; i < 70; ++i) long_line += "é";
  EXPECT_EQ(build_title(long_line), long_line.substr(0, 120));
}

TEST(MemoryClassification, TagsAreTrimmedDedupedAndCapped) {
  EXPECT_THAT(normalize_tags(std::vector<std::string>{"  Deploy ", "deploy", "", std::string(33, 'x'), "Docs"}),
              ElementsAre("Deploy", "Docs"));
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("t" + std::to_string(i));
  auto capped = normalize_tags(twenty);
  ASSERT_EQ(capped.size(), 12u);
  EXPECT_EQ(capped.back(), "t11");
  EXPECT_TRUE(normalize_tags(std::nullopt).empty());
}

TEST(MemoryClassification, AutoTagsFromHashtagsElseWordsThenVocabulary) {
  EXPECT_THAT(extract_auto_tags("#deploy and #db-migration"), ElementsAre("deploy", "db-migration"));
  EXPECT_THAT(extract_auto_tags("#a is short"), ElementsAre("short"));
  EXPECT_THAT(extract_auto_tags("the Redis cache timed out"), ElementsAre("Redis", "cache", "timed", "out"));
  EXPECT_THAT(extract_auto_tags("数据库 timeout 2024"), ElementsAre("timeout", "数据库"));
}

TEST(MemoryClassification, NormalisationFoldsLineBreaksAndDropsControls) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\r\nb\rc\n\n\n  d  ", "a\nb\nc\nd"},
      {"x\ty", "x\ty"},
      {std::string("a\0b\x7f" "c", 5), "abc"},
      {"\xC2\x85next", "next"},  // U+0085 is a control character
      {"  \n \t \n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_text(c.in, false), c.out) << c.in;
}

TEST(MemoryClassification, RedactionReplacesEachKindOfSecret) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIEabc\n-----END PRIVATE KEY-----";
  const Case cases[] = {
      {"key " + pem + " end", "key [REDACTED:SSH_KEY] end"},
      {"id AKIA" + std::string("ABCDEFGHIJ234567") + "x", "id [REDACTED:AWS_KEY]x"},
      {"tok ghp_" + std::string(36, 'a'), "tok [REDACTED:GITHUB_TOKEN]"},
      {"pat github_pat_" + std::string(22, 'b'), "pat [REDACTED:GITHUB_PAT]"},
      {"api sk-abcdefabcdef12", "api sk-***"},
      {"jwt eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4", "jwt [REDACTED:JWT]"},
      {"Authorization: Bearer abcdefghij.k", "Authorization: Bearer [REDACTED]"},
      {"db postgres://u:p@h/db ok", "db [REDACTED:DB_URL] ok"},
      {"mail a.b@example.org", "mail [REDACTED:EMAIL]"},
      {"sha 0123456789abcdef0123456789abcdef01234567", "sha [REDACTED:SECRET]"},  // a commit id too
      {"run abc123abc123abc123abc123", "run ***"},
      {"word " + std::string(30, 'q'), "word " + std::string(30, 'q')},
      {"digits 123456789012345678901234", "digits 123456789012345678901234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_text(c.in, true), c.out) << c.in;
  }
  EXPECT_EQ(normalize_text("api sk-abcdefabcdef12", false), "api sk-abcdefabcdef12");
}

// A pattern that gives up on a text (the engine's match limit) must not let
// the text through: it is redacted whole.
// A pattern that gives up on a text (here one that backtracks past the
// engine's match limit) must not let the text through: it is redacted whole,
// whatever the other patterns did before it.
TEST(MemoryClassification, ARedactionThatFailsRedactsTheWholeText) {
  RedactionPatterns patterns;
  patterns.emplace_back(MUST(regex::CompiledRegex::compile("AKIA[0-9A-Z]{16}")), "[KEY]");
  patterns.emplace_back(MUST(regex::CompiledRegex::compile("(a|aa)+$")), "[RUNAWAY]");
  const std::string secret = "AKIAABCDEFGHIJKLMNOP";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"key " + secret + " " + std::string(60, 'a') + "!", std::string(kRedactedWhole)},
      {"key " + secret + " aaa", "key [KEY] [RUNAWAY]"},
      {"plain words", "plain words"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_secrets_with(c.in, patterns), c.out) << c.in.substr(0, 40);
}

TEST(MemoryClassification, NoiseAndFingerprints) {
  EXPECT_TRUE(is_noise("ok"));
  EXPECT_TRUE(is_noise("!!!???"));
  EXPECT_FALSE(is_noise("好"));
  EXPECT_FALSE(is_noise("ok!"));

  auto fp = calculate_fingerprint("w1", "Hello World");
  EXPECT_EQ(fp.size(), 32u);
  EXPECT_EQ(fp, calculate_fingerprint("w1", "hello world"));
  EXPECT_NE(fp, calculate_fingerprint("w2", "hello world"));
  // SipHash-1-3 with zero keys over "w1" 0xFF "hello world" 0xFF, as older stores wrote it.
  EXPECT_EQ(calculate_legacy_fingerprint("w1", "Hello World"), calculate_legacy_fingerprint("w1", "hello world"));
  EXPECT_EQ(calculate_legacy_fingerprint("w1", "Hello World"), "9f0d16ce9d63c459");
}

TEST(MemoryClassification, ConversationTurnTest) {
  ProjectMemoryItem item;
  EXPECT_FALSE(compat::is_conversation_turn_record(item));
  item.turn_id = "t";
  EXPECT_FALSE(compat::is_conversation_turn_record(item));
  item.assistant_response = "answer";
  EXPECT_TRUE(compat::is_conversation_turn_record(item));
  ProjectMemoryItem by_source;
  by_source.source = "conversation_turn";
  EXPECT_TRUE(compat::is_conversation_turn_record(by_source));
}

}  // namespace
}  // namespace tolvex::project_memory
