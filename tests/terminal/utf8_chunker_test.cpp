#include <gtest/gtest.h>

#include "terminal/session.h"

namespace tolvex::terminal {
namespace {

// Reads in, events out: a character cut between reads goes out whole with the
// read that completes it; bytes no valid text can hold are dropped there.
TEST(Utf8Chunker, CutsReadsIntoWholeValidText) {
  struct Case {
    std::string name;
    std::vector<std::string> reads;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"ascii", {"abc"}, {"abc"}},
      {"four bytes over two reads", {"a\xF0\x9F", "\x98\x80z"}, {"a", "\xF0\x9F\x98\x80z"}},
      {"one byte at a time", {"\xE2", "\x82", "\xAC"}, {"\xE2\x82\xAC"}},
      {"invalid byte splits the read", {"ab\xFF" "cd"}, {"ab", "cd"}},
      {"overlong form", {"x\xC0\xAFy"}, {"x", "y"}},
      {"surrogate", {"\xED\xA0\x80z"}, {"z"}},
      {"beyond U+10FFFF", {"\xF4\x90\x80\x80z"}, {"z"}},
      {"cut sequence then a new character", {"\xE2\x82", "Aq"}, {"Aq"}},
      {"only the start of one", {"\xF0\x9F\x98"}, {}},
  };
  for (const auto& c : cases) {
    Utf8Chunker chunker;
    std::vector<std::string> events;
    for (const auto& read : c.reads)
      for (auto& e : chunker.push(read)) events.push_back(std::move(e));
    EXPECT_EQ(events, c.events) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::terminal
