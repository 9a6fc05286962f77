// The daemon's parameter readers and their texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/rpc_params.h"
#include "support/json_text.h"

namespace tolvex::daemon::rpc_params {
namespace {

using tolvex::testing::json_of;
using tolvex::testing::json_text;

TEST(DaemonRpcParams, RequiredReaders) {
  struct Case {
    const char* params;
    std::string expected;  // the value as JSON text, or the error
  };
  const Case strings[] = {
      {R"({"workspaceId":"w"})", R"("w")"},
      {"null", "missing `workspaceId`"},
      {"[1]", "missing `workspaceId`"},
      {"{}", "missing or invalid `workspaceId`"},
      {R"({"workspaceId":5})", "missing or invalid `workspaceId`"},
  };
  for (const auto& c : strings) {
    auto r = parse_string(json_of(c.params), "workspaceId");
    EXPECT_EQ(r ? json_text(nlohmann::json(*r)) : r.error(), c.expected) << c.params;
  }
  const Case bools[] = {
      {R"({"enabled":false})", "false"},
      {R"({"enabled":"true"})", "missing or invalid `enabled`"},
      {R"("x")", "missing `enabled`"},
  };
  for (const auto& c : bools) {
    auto r = parse_bool(json_of(c.params), "enabled");
    EXPECT_EQ(r ? json_text(nlohmann::json(*r)) : r.error(), c.expected) << c.params;
  }
  const Case lists[] = {
      {R"({"ids":["a","b"]})", R"(["a","b"])"},
      {R"({"ids":["a",1]})", "missing `ids`"},
      {R"({"ids":"a"})", "missing `ids`"},
      {"{}", "missing `ids`"},
  };
  for (const auto& c : lists) {
    auto r = parse_string_array(json_of(c.params), "ids");
    EXPECT_EQ(r ? json_text(nlohmann::json(*r)) : r.error(), c.expected) << c.params;
  }
}

TEST(DaemonRpcParams, OptionalNumbers) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
  };
  const Case cases[] = {
      {"7", 7, 7, 7},
      {"-3", std::nullopt, std::nullopt, -3},
      {"1.5", std::nullopt, std::nullopt, std::nullopt},
      {R"("12")", std::nullopt, std::nullopt, std::nullopt},
      {"4294967296", 4294967296ull, std::nullopt, 4294967296ll},
      {"18446744073709551615", 18446744073709551615ull, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto params = json_of(std::string(R"({"n":)") + c.value + "}");
    EXPECT_EQ(parse_optional_u64(params, "n"), c.u64) << c.value;
    EXPECT_EQ(parse_optional_u32(params, "n"), c.u32) << c.value;
    EXPECT_EQ(parse_optional_i64(params, "n"), c.i64) << c.value;
  }
  EXPECT_EQ(parse_optional_u64(json_of("{}"), "n"), std::nullopt);
}

TEST(DaemonRpcParams, OptionalPortAndOthers) {
  EXPECT_EQ(parse_optional_port(json_of(R"({"port":3080})"), "port").value(), std::optional<std::uint16_t>(3080));
  EXPECT_EQ(parse_optional_port(json_of(R"({"port":"3080"})"), "port").value(), std::nullopt);
  EXPECT_EQ(parse_optional_port(json_of(R"({"port":30.5})"), "port").value(), std::nullopt);
  EXPECT_EQ(parse_optional_port(json_of(R"({"port":70000})"), "port").error(), "invalid `port`");
  EXPECT_EQ(parse_optional_port(json_of(R"({"port":4294967296})"), "port").value(), std::nullopt);

  EXPECT_EQ(parse_optional_string(json_of(R"({"s":1})"), "s"), std::nullopt);
  EXPECT_EQ(parse_optional_bool(json_of(R"({"b":"true"})"), "b"), std::nullopt);
  auto value = parse_optional_value(json_of(R"({"v":null})"), "v");
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->is_null());
  EXPECT_EQ(parse_optional_value(json_of("[]"), "v"), std::nullopt);
  EXPECT_EQ(parse_optional_string_array(json_of(R"({"l":["a",null]})"), "l"), std::nullopt);
}

}  // namespace
}  // namespace tolvex::daemon::rpc_params
