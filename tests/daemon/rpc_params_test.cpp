// How the daemon reads a bound function's parameters, and its texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bin/tolvex_daemon/server/rpc_params.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::daemon::rpc_params {

// Runs parameter texts through the schema-driven reader and compares the outcome with an expected
// string or field values. Each record type gets its field list from a RecordTraits schema; read<T>
// parses a text, wraps it in a ParamsReader and lets command_registry::read_params fill a T from
// that schema or give back an error. Required has only required fields, Optional has none, and
// Ruled mixes both with per-field reading rules. Schema order matters, because the first field
// that fails decides the error.
struct Required {
  std::string workspace_id;
  bool enabled = false;
  std::vector<std::string> ids;
};
struct Optional {
  std::optional<std::uint64_t> u64;
  std::optional<std::uint32_t> u32;
  std::optional<std::int64_t> i64;
  std::optional<std::string> text;
  // Starts as true so that a flag that was not read can be told from one read as false.
  bool flag = true;
  std::optional<nlohmann::json> value;
  std::optional<std::vector<std::string>> list;
};

enum class Tone { Low, High };
struct Inner {
  std::string name;
};
struct Ruled {
  std::optional<std::string> codex_bin;
  Tone tone = Tone::Low;
  Inner settings;
  std::optional<Inner> extra;
  // Kept as plain JSON, so a null sent by the client is a value here: "target":null is accepted,
  // while leaving the key out fails.
  nlohmann::json target;
  nlohmann::json request_id;
};

}  // namespace tolvex::daemon::rpc_params

template <>
struct tolvex::types::EnumTraits<tolvex::daemon::rpc_params::Tone> {
  // In the order of the enumerators, Low then High. A text outside this set, such as "bard", gives
  // "invalid `tone`", and a value that is no text gives "missing or invalid `tone`".
  static constexpr std::array<std::string_view, 2> names{"low", "high"};
};

// The schema() definitions below are members of explicit specialisations, which must be declared
// before them and outside the rpc_params namespace.
TOLVEX_DECLARE_RECORD(tolvex::daemon::rpc_params::Required);
TOLVEX_DECLARE_RECORD(tolvex::daemon::rpc_params::Optional);
TOLVEX_DECLARE_RECORD(tolvex::daemon::rpc_params::Inner);
TOLVEX_DECLARE_RECORD(tolvex::daemon::rpc_params::Ruled);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::rpc_params::Inner>::schema() {
  using I = tolvex::daemon::rpc_params::Inner;
  static const RecordSchema schema = make_record_schema<I>("Inner", {field<&I::name>("name", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::rpc_params::Ruled>::schema() {
  using R = tolvex::daemon::rpc_params::Ruled;
  // The static is built on the first call, so the returned reference stays valid. A second
  // argument to read_as changes the error text: a prefix for extra, the whole message for
  // requestId.
  static const RecordSchema schema = make_record_schema<R>(
      "Ruled", {field<&R::codex_bin>("codexBin").alias("codex_bin"),
                field<&R::tone>("tone", Presence::Required).read_as(ParamRule::Named),
                field<&R::settings>("settings", Presence::Required).read_as(ParamRule::Whole),
                field<&R::extra>("extra").read_as(ParamRule::Whole, "invalid extra: "),
                field<&R::target>("target", Presence::Required).read_as(ParamRule::Raw),
                field<&R::request_id>("requestId", Presence::Required).read_as(ParamRule::Raw, "missing requestId")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::rpc_params::Required>::schema() {
  using R = tolvex::daemon::rpc_params::Required;
  static const RecordSchema schema =
      make_record_schema<R>("Required", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                         field<&R::enabled>("enabled", Presence::Required),
                                         field<&R::ids>("ids", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::daemon::rpc_params::Optional>::schema() {
  using O = tolvex::daemon::rpc_params::Optional;
  // No field states a Presence, so none is required. flag is a plain bool and shows absence by
  // keeping its default.
  static const RecordSchema schema = make_record_schema<O>(
      "Optional", {field<&O::u64>("u64"), field<&O::u32>("u32"), field<&O::i64>("i64"), field<&O::text>("text"),
                   field<&O::flag>("flag"), field<&O::value>("value"), field<&O::list>("list")});
  return schema;
}

namespace tolvex::daemon::rpc_params {
namespace {

using tolvex::testing::json_of;

// The record is value-initialised first, so fields the reader leaves alone keep their member
// defaults. TRY hands a reader error straight to the caller.
template <class T>
Result<T> read(const char* params_text) {
  auto params = json_of(params_text);
  T out{};
  TRY(command_registry::read_params(types::RecordTraits<T>::schema(), ParamsReader(params), &out));
  return out;
}

// The first field that cannot be read is the answer, in the protocol's words.
TEST(DaemonRpcParams, RequiredFields) {
  struct Case {
    const char* params;
    std::string expected;  // the record as JSON text, or the error
  };
  // Params that are not an object say "missing", while an object without the key says "missing or
  // invalid". For ids both cases share "missing", and one wrong element fails the whole list.
  const Case cases[] = {
      {R"({"workspaceId":"w","enabled":false,"ids":["a","b"]})", R"({"workspaceId":"w","enabled":false,"ids":["a","b"]})"},
      {"null", "missing `workspaceId`"},
      {"[1]", "missing `workspaceId`"},
      {"{}", "missing or invalid `workspaceId`"},
      {R"({"workspaceId":5})", "missing or invalid `workspaceId`"},
      {R"({"workspaceId":"w","enabled":"true"})", "missing or invalid `enabled`"},
      {R"({"workspaceId":"w","enabled":true,"ids":["a",1]})", "missing `ids`"},
      {R"({"workspaceId":"w","enabled":true,"ids":"a"})", "missing `ids`"},
      {R"({"workspaceId":"w","enabled":true})", "missing `ids`"},
  };
  for (const auto& c : cases) {
    auto r = read<Required>(c.params);
    // One string comparison covers both outcomes: an unexpected success shows up as JSON text
    // where an error was expected.
    EXPECT_EQ(r ? types::to_answer_form(*r) : r.error(), c.expected) << c.params;
  }
}

// Fields that are not required never fail: a value of another type (or out of
// range) reads as absent.
TEST(DaemonRpcParams, OtherFieldsReadLeniently) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
  };
  // The limits are exact: 4294967296 is 2^32, one past u32, and 18446744073709551615 is 2^64-1,
  // which fits u64 but not i64. 1.5 is not rounded and the text "12" is not converted.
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
    std::string v = c.value;
    auto r = read<Optional>(("{\"u64\":" + v + ",\"u32\":" + v + ",\"i64\":" + v + "}").c_str());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->u64, c.u64) << c.value;
    EXPECT_EQ(r->u32, c.u32) << c.value;
    EXPECT_EQ(r->i64, c.i64) << c.value;
  }
  // The text "false" is not taken as a bool, so flag stays true, and one null element makes the
  // whole list absent.
  auto others = read<Optional>(R"({"text":1,"flag":"false","value":null,"list":["a",null]})");
  ASSERT_TRUE(others) << others.error();
  EXPECT_EQ(others->text, std::nullopt);
  EXPECT_TRUE(others->flag);
  EXPECT_EQ(others->list, std::nullopt);
  EXPECT_TRUE(read<Optional>("[]").has_value());
}

// Rules a parameter record declares for remote clients: aliases, names of a
// set, whole records with their decoder's message, raw values as given.
TEST(DaemonRpcParams, DeclaredFieldRules) {
  // Taken from the decoder itself, so rewording its messages does not break this test. A
  // default-constructed json is null: a missing settings must fail just as a null one does.
  const std::string null_settings = types::record_from_json_value<Inner>(nlohmann::json()).error();
  const std::string bad_extra = "invalid extra: " + types::record_from_json_value<Inner>(json_of("5")).error();
  // Without braces, so that cases can append keys. The second case repeats requestId, and the
  // later "7" replaces the 7 given here.
  const std::string base = R"("tone":"high","settings":{"name":"s"},"target":null,"requestId":7)";
  struct Case {
    std::string params;
    std::string expected;  // the record as JSON text, or the error
  };
  // With both spellings present codexBin wins over its alias. The failing cases follow schema
  // order: {"tone":"bard"} also lacks settings, yet only tone is reported, and a null extra counts
  // as absent, so reading goes on to target.
  const Case cases[] = {
      {"{" + base + R"(,"codex_bin":"/b"})",
       R"({"codexBin":"/b","tone":"high","settings":{"name":"s"},"extra":null,"target":null,"requestId":7})"},
      {"{" + base + R"(,"codexBin":"/a","codex_bin":"/b","extra":{"name":"e"},"requestId":"7"})",
       R"({"codexBin":"/a","tone":"high","settings":{"name":"s"},"extra":{"name":"e"},"target":null,"requestId":"7"})"},
      {R"({"tone":"bard"})", "invalid `tone`"},
      {R"({"tone":5})", "missing or invalid `tone`"},
      {R"({"tone":"low"})", null_settings},
      {R"({"tone":"low","settings":{"name":"s"},"extra":5})", bad_extra},
      {R"({"tone":"low","settings":{"name":"s"},"extra":null,"requestId":1})", "missing `target`"},
      {R"({"tone":"low","settings":{"name":"s"},"target":[1]})", "missing requestId"},
  };
  for (const auto& c : cases) {
    auto r = read<Ruled>(c.params.c_str());
    EXPECT_EQ(r ? types::to_answer_form(*r) : r.error(), c.expected) << c.params;
  }
}

}  // namespace
}  // namespace tolvex::daemon::rpc_params
