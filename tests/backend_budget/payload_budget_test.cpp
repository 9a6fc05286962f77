/*
 * Pins the exact JSON form of a payload budget record, the errors for refused input, the size and
 * hash helpers, and the states a scan cache reports. The record is checked in both directions,
 * struct to text and back. Each cache test keeps to one key and builds on the entry the step
 * before left behind, so its calls can't be reordered.
 */
#include "backend_budget/payload_budget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "types/json_io.h"

namespace tolvex::backend_budget {
namespace {

TEST(PayloadBudget, FormAndSizes) {
  // The fields are filled by position. The two neighbouring flags differ, so swapping them would
  // show in the text.
  PayloadBudgetMetadata b{"list_workspace_files", "workspace-filetree", 3, 120, false, true, ScanCacheState::Hit, "measured"};
  const std::string text =
      R"({"command":"list_workspace_files","surfaceId":"workspace-filetree","itemCount":3,"estimatedBytes":120,)"
      R"("partial":false,"truncated":true,"cacheState":"hit","evidenceClass":"measured"})";
  EXPECT_EQ(types::to_answer_form(b), text);
  EXPECT_EQ(types::record_from_json_text<PayloadBudgetMetadata>(text).value(), b);
  // An empty optional record is written as `null`.
  EXPECT_EQ(types::to_answer_form(std::optional<PayloadBudgetMetadata>()), "null");
  // Wrong types are refused, never coerced (-1 is no item count).
  struct Case {
    std::string text;
    // Columns count from 1 and name the last character read: `-1` ends at 45, the closing quote of
    // `"warm"` is character 117, and a missing field is noticed only at the closing brace, which
    // in the third text is also 117.
    std::string error;
  } cases[] = {
      {R"({"command":"c","surfaceId":"s","itemCount":-1,"estimatedBytes":1,"partial":false,"truncated":false,"cacheState":"hit","evidenceClass":"e"})",
       "invalid value: integer `-1`, expected u64 at line 1 column 45"},
      {R"({"command":"c","surfaceId":"s","itemCount":1,"estimatedBytes":1,"partial":false,"truncated":false,"cacheState":"warm","evidenceClass":"e"})",
       "unknown variant `warm`, expected one of `hit`, `miss`, `invalidated`, `unsupported` at line 1 column 117"},
      {R"({"command":"c","surfaceId":"s","itemCount":1,"estimatedBytes":1,"partial":false,"truncated":false,"cacheState":"hit"})",
       "missing field `evidenceClass` at line 1 column 117"},
  };
  for (const auto& c : cases) {
    auto read = types::record_from_json_text<PayloadBudgetMetadata>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
  // The estimate is the length of the written JSON, so `[]` is 2. U+FFFD takes three bytes in
  // UTF-8, which with two quotes gives the 5 below.
  EXPECT_EQ(estimate_json_payload_bytes(nlohmann::json::array()), 2u);
  // The writer never fails: ill-formed UTF-8 is written as U+FFFD.
  EXPECT_EQ(estimate_json_payload_bytes(nlohmann::json(std::string("\xff"))), 5u);
  EXPECT_EQ(stable_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PayloadScanCache, HitMissInvalidate) {
  ScanCache<std::string, int> cache;
  int computed = 0;
  // Returns 1 on its first run and 2 on the next, so a value of 1 from the second lookup proves
  // that the stored result was reused.
  auto compute = [&] { return ++computed; };
  auto sig = ScanCacheKeySignature::make("/ws", "workspace-filetree", "mode=all", "v1");
  auto first = cache.get_or_compute("k", sig, compute);
  EXPECT_EQ(first.state, ScanCacheState::Miss);
  EXPECT_FALSE(first.reason);
  auto second = cache.get_or_compute("k", sig, compute);
  EXPECT_EQ(second.state, ScanCacheState::Hit);
  EXPECT_EQ(second.value, 1);
  auto changed = ScanCacheKeySignature::make("/ws", "workspace-filetree", "mode=all", "v2");
  auto third = cache.get_or_compute("k", changed, compute);
  EXPECT_EQ(third.state, ScanCacheState::Invalidated);
  EXPECT_EQ(third.reason, "source-signature-changed");
  // The recomputed value was stored under the new signature, so the same lookup now hits.
  EXPECT_EQ(cache.get_or_compute("k", changed, compute).state, ScanCacheState::Hit);
  EXPECT_TRUE(cache.invalidate("k"));
  EXPECT_FALSE(cache.invalidate("k"));
  // With the entry gone there is no old signature to differ from, hence a miss and not
  // `Invalidated`.
  EXPECT_EQ(cache.get_or_compute("k", changed, compute).state, ScanCacheState::Miss);
}

TEST(PayloadScanCache, SignaturesFromTheValue) {
  ScanCache<int, std::string> cache;
  std::string source = "a";
  // Reads `source` by reference, so assigning to it changes the signature of a value already
  // stored while the key stays the same.
  auto signature_of = [&](const std::string& v) { return ScanCacheKeySignature::make(v, "x", source, "y"); };
  auto compute = [&] { return std::string("value"); };
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Miss);
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Hit);
  source = "b";  // the folders changed under a stored listing
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Invalidated);
}

}  // namespace
}  // namespace tolvex::backend_budget
