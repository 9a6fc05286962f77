// What keeps a process alive past its program, and what a later start reads
// of an earlier run: only a kept marker with the run's token keeps anything,
// and a record that is damaged or of another boot (start ticks name a
// process only within one boot) ends nothing.

#include <gtest/gtest.h>

#include <string>

#include "core/process_internal.h"
#include "core/process_leftovers.h"

namespace tolvex::process::detail {
namespace {

TEST(SupervisionRecords, OnlyTheRunsTokenMakesAMarkerKept) {
  struct Case {
    const char* marker;
    const char* token;
    bool kept;
  };
  const Case cases[] = {
      {"42-7-kept-abc123-3", "abc123", true},
      {"42-7-kept-3", "abc123", false},           // the kept form without the token
      {"42-7-kept-abc124-3", "abc123", false},    // another token
      {"42-7-kept-abc1234-3", "abc123", false},   // the token and more
      {"42-7-3", "abc123", false},                // an ordinary spawn
      {"43-7-kept-abc123-3", "abc123", false},    // another program's
      {"42-70-kept-abc123-3", "abc123", false},   // another start of that pid
      {"42-7-kept--3", "", false},                // no token, nothing kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_kept_marker(c.marker, "42-7", c.token), c.kept) << c.marker << " with " << c.token;
}

TEST(SupervisionRecords, ARecordReadsBackAndADamagedOneOrOneOfAnotherBootReadsAsNothing) {
  LeftBehind left{.prefix = "42-7", .token = "abc123", .seen = {{100, 5000}, {101, 5001}}};
  auto text = records_text(left);
  auto read = parse_records(text);
  ASSERT_TRUE(read) << text;
  EXPECT_EQ(read->prefix, "42-7");
  EXPECT_EQ(read->token, "abc123");
  EXPECT_EQ(read->seen, left.seen);

  const std::string body = "prefix 42-7\ntoken abc123\nseen 100 5000\n";
  const std::string boot = "boot " + boot_id() + "\n";
  const std::string damaged[] = {
      "boot 00000000-0000-0000-0000-000000000000\n" + body,  // another boot
      body,                                                 // no boot at all
      boot + "prefix 42-7\ntoken abc123\nseen 100 5000",    // cut short
      boot + body + "seen 1 0\n",                           // init
      boot + body + "seen 100\n",                           // no start ticks
      boot + body + "seen -5 10\n",
      boot + "token abc123\nseen 100 5000\n",               // no program
      boot + body + "what 1\n",
  };
  for (const auto& t : damaged) EXPECT_FALSE(parse_records(t)) << t;
}

}  // namespace
}  // namespace tolvex::process::detail
