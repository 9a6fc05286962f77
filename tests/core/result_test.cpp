#include <gtest/gtest.h>

#include "core/result.h"

namespace tolvex {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Errf("not a digit: {}", c);
  return c - '0';
}

Result<int> sum_two(const char* s) {
  int a = TRY(parse_digit(s[0]));
  int b = TRY(parse_digit(s[1]));
  return a + b;
}

Status check_both(const char* s) {
  TRY(sum_two(s));
  return {};
}

Result<std::string> owning(bool ok) {
  if (!ok) return Err("nope");
  return std::string(100, 'x');  // long enough to live on the heap
}

Result<std::size_t> length_of_owning(bool ok) {
  std::string s = TRY(owning(ok));
  return s.size();
}

TEST(Result, TryPropagatesFirstErrorAndUnwrapsValues) {
  EXPECT_EQ(sum_two("34").value(), 7);
  EXPECT_EQ(sum_two("x4").error(), "not a digit: x");
  EXPECT_EQ(sum_two("3y").error(), "not a digit: y");
  EXPECT_TRUE(check_both("12").has_value());
  EXPECT_EQ(check_both("1z").error(), "not a digit: z");
  EXPECT_EQ(length_of_owning(true).value(), 100u);
  EXPECT_EQ(length_of_owning(false).error(), "nope");
}

TEST(Result, GuardTurnsExceptionsIntoErrors) {
  auto r = guard([]() -> Result<int> { throw std::runtime_error("boom"); }, "parse");
  EXPECT_EQ(r.error(), "parse: boom");
  auto ok = guard([]() -> Result<int> { return 5; });
  EXPECT_EQ(ok.value(), 5);
}

}  // namespace
}  // namespace tolvex
