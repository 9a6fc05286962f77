/*
 * Pins down how errors travel through Result and Status. The small helpers call one another
 * through TRY, which unwraps a value or returns the error from the enclosing function, so the
 * tests see errors raised one or two calls below.
 */
#include <gtest/gtest.h>

#include "core/result.h"

namespace tolvex {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Errf("not a digit: {}", c);
  return c - '0';
}

Result<int> sum_two(const char* s) {
  // For "x4" the function returns here and s[1] is not read, so an empty string stays in bounds
  // too: its terminator is refused as no digit.
  int a = TRY(parse_digit(s[0]));
  int b = TRY(parse_digit(s[1]));
  return a + b;
}

Status check_both(const char* s) {
  // TRY also works as a statement that drops the value, and carries the error from a Result<int>
  // into a Status.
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

Result<int> open_config(int error_number) {
  if (error_number != 0) return OsErr(error_number, "Failed to open config: " + std::to_string(error_number));
  return 1;
}

Status load_config(int error_number) {
  TRY(open_config(error_number));
  return {};
}

TEST(Result, AnErrorKeepsItsKindThroughTryAndItsTextAsWritten) {
  auto missing = load_config(2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to open config: 2");
  EXPECT_TRUE(missing.error().is_os(2));
  EXPECT_FALSE(missing.error().is_os(13));
  EXPECT_EQ(missing.error().os_errno(), 2);

  // Plain texts are of no kind, however they read; words added around an
  // error make a new, plain one.
  Status plain = Err("No such file or directory (os error 2)");
  EXPECT_EQ(plain.error().kind(), ErrorKind::Other);
  EXPECT_FALSE(plain.error().is_os(2));
  Error wrapped = "while loading: " + missing.error();
  EXPECT_EQ(wrapped, "while loading: Failed to open config: 2");
  EXPECT_EQ(wrapped.kind(), ErrorKind::Other);

  // A kind can be given without a system error behind it; os_errno() is then 0.
  Result<int> late = Err(ErrorKind::TimedOut, "sh timed out");
  EXPECT_EQ(late.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(late.error().os_errno(), 0);
  EXPECT_EQ(fmt::format("[{}]", late.error()), "[sh timed out]");

  // A caller holding a plain string error still takes a Result's error.
  std::expected<int, std::string> as_text = open_config(13);
  EXPECT_EQ(as_text.error(), "Failed to open config: 13");
}

TEST(Result, GuardTurnsExceptionsIntoErrors) {
  // The return type is spelled out because a body that only throws would be deduced as void. The
  // label goes before the exception's text: "parse" and "boom" give "parse: boom".
  auto r = guard([]() -> Result<int> { throw std::runtime_error("boom"); }, "parse");
  EXPECT_EQ(r.error(), "parse: boom");
  auto ok = guard([]() -> Result<int> { return 5; });
  EXPECT_EQ(ok.value(), 5);
}

}  // namespace
}  // namespace tolvex
