#include "backend_budget/payload_budget.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex::backend_budget {
namespace {

TEST(PayloadBudget, FormAndSizes) {
  PayloadBudgetMetadata b{"list_workspace_files", "workspace-filetree", 3, 120, false, true, ScanCacheState::Hit, "measured"};
  EXPECT_EQ(testing::json_text(to_json(b)),
            R"({"command":"list_workspace_files","surfaceId":"workspace-filetree","itemCount":3,"estimatedBytes":120,)"
            R"("partial":false,"truncated":true,"cacheState":"hit","evidenceClass":"measured"})");
  EXPECT_EQ(payload_budget_from_json(testing::json_of(testing::json_text(to_json(b)))).value(), b);
  auto missing = testing::json_of(testing::json_text(to_json(b)));
  missing.erase("evidenceClass");
  EXPECT_FALSE(payload_budget_from_json(missing));
  EXPECT_TRUE(to_json(std::optional<PayloadBudgetMetadata>()).is_null());
  EXPECT_EQ(estimate_json_payload_bytes(nlohmann::json::array()), 2u);
  EXPECT_EQ(estimate_json_payload_bytes(nlohmann::json(std::string("\xff"))), 0u);
  EXPECT_EQ(stable_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ScanCacheTest, HitMissInvalidate) {
  ScanCache<std::string, int> cache;
  int computed = 0;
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
  EXPECT_EQ(cache.get_or_compute("k", changed, compute).state, ScanCacheState::Hit);
  EXPECT_TRUE(cache.invalidate("k"));
  EXPECT_FALSE(cache.invalidate("k"));
  EXPECT_EQ(cache.get_or_compute("k", changed, compute).state, ScanCacheState::Miss);
}

TEST(ScanCacheTest, SignaturesFromTheValue) {
  ScanCache<int, std::string> cache;
  std::string source = "a";
  auto signature_of = [&](const std::string& v) { return ScanCacheKeySignature::make(v, "x", source, "y"); };
  auto compute = [&] { return std::string("value"); };
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Miss);
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Hit);
  source = "b";  // the folders changed under a stored listing
  EXPECT_EQ(cache.get_or_compute_with_signatures(1, signature_of, compute).state, ScanCacheState::Invalidated);
}

}  // namespace
}  // namespace tolvex::backend_budget
