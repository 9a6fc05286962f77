/*
 * Exercises compiled patterns on real text: Unicode classes, group spans, replacement, faults and
 * matching from several threads. A small helper compiles each pattern and unwraps the result so
 * that a test can match at once; tests of bad patterns call the compile step themselves to see its
 * error. Spans are half-open byte offsets, not character counts, so each é takes two.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "regex/regex.h"

namespace tolvex::regex {
namespace {

CompiledRegex must(const std::string& pattern, CompileOptions options = {}) {
  auto compiled = CompiledRegex::compile(pattern, options);
  EXPECT_TRUE(compiled) << pattern << ": " << (compiled ? "" : compiled.error());
  return std::move(*compiled);
}

TEST(Regex, UnicodeClassesAndCaseFolding) {
  // \s and \d are Unicode; caseless folds beyond ASCII.
  EXPECT_TRUE(must("^\\d+\\s\\w+$").matches_whole("٣٤\u00a0déjà"));
  EXPECT_TRUE(must("ÉTÉ", {.caseless = true}).find("un été chaud").has_value());
  EXPECT_FALSE(must("ÉTÉ").find("un été chaud").has_value());
  EXPECT_EQ(must("^b", {.multiline = true}).find("a\nb"), Span(2, 3));
}

TEST(Regex, GroupsReportTheirBytesAndUnsetOnes) {
  // In "zzéé" the second branch matches bytes 2 to 6. Group 1 lies in the branch not taken and
  // group 3 is optional, so both stay unset but keep their slots: the whole match and three groups
  // make four.
  auto re = must("(a)|(é+)(x)?");
  auto groups = re.find_groups("zzéé", 0);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 4u);
  EXPECT_EQ((*groups)[0], Span(2, 6));
  EXPECT_FALSE((*groups)[1].has_value());
  EXPECT_EQ((*groups)[2], Span(2, 6));
  EXPECT_FALSE((*groups)[3].has_value());
  EXPECT_FALSE(re.find_groups("zzz", 0));
  EXPECT_FALSE(re.find("a", 5));  // past the end is no match, not a fault
}

TEST(Regex, ReplaceAllWithGroupsAndGrowth) {
  EXPECT_EQ(*must("\\[(\\w+)\\]").replace_all("[a] and [bé] and [c]", "<$1>"), "<a> and <bé> and <c>");
  // The output outgrows the first guess of its size.
  std::string many(2000, 'x');
  auto grown = must("x").replace_all(many, "yyyyyyyy");
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->size(), 16000u);
  EXPECT_EQ(*must("q").replace_all("abc", "z"), "abc");
  EXPECT_FALSE(must("(a)").replace_all("a", "$9"));  // unknown group: the engine's error
}

TEST(Regex, FaultsAreErrorsNotCrashes) {
  EXPECT_TRUE(CompiledRegex::compile("(").error().find("at offset 1") != std::string::npos);
  EXPECT_FALSE(CompiledRegex::compile(std::string("\xff", 1)));
  // A catastrophic pattern hits the match limit and reports no match.
  EXPECT_FALSE(must("(a+)+$").find(std::string(40, 'a') + "b").has_value());
}

TEST(Regex, OnePatternMatchesFromManyThreads) {
  auto re = must("(\\d+)-(\\d+)");
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so the counts
  // need no lock.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Thread 3 searches "x 3-21" and must get "3" as group 1.
      std::string text = "x " + std::to_string(t) + "-" + std::to_string(t * 7);
      for (int i = 0; i < 2000; ++i) {
        auto g = re.find_groups(text, 0);
        if (g && text.substr((*g)[1]->first, (*g)[1]->second - (*g)[1]->first) == std::to_string(t)) ++good[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 2000) << t;
}

}  // namespace
}  // namespace tolvex::regex
