// Suites whose cases end every way a case can, run through the test main and
// the suites' ctest registration by tests/setup/list_skips_test.py: a suite
// with a failed case beside a skipped one must fail, one that only skipped
// must read as skipped, one that passed beside a skip must pass. Built on its
// own, never one of the test command's suites.
#include <gtest/gtest.h>

namespace {

TEST(SkipAndFail, Skips) { GTEST_SKIP() << "skipped on purpose"; }
TEST(SkipAndFail, Fails) { ADD_FAILURE() << "failed on purpose"; }

TEST(OnlySkips, Skips) { GTEST_SKIP() << "nothing to run here"; }
TEST(OnlySkips, SkipsToo) { GTEST_SKIP() << "nor here"; }

TEST(SkipAndPass, Skips) { GTEST_SKIP() << "one left out"; }
TEST(SkipAndPass, Passes) { SUCCEED(); }

}  // namespace
