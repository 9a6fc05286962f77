// The record layer on a record of the test's own: aliases, nullable fields,
// skipped members and custom presence rules, as later modules declare them.

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/json_io.h"

namespace demo {
struct Mutation {
  std::string workspace_id;
  std::optional<std::string> engine;
  std::optional<bool> pinned;
  std::vector<std::string> tags;
  bool operator==(const Mutation&) const = default;
};
}  // namespace demo

TOLVEX_DECLARE_RECORD(demo::Mutation);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<demo::Mutation>::schema() {
  using R = demo::Mutation;
  static const RecordSchema schema = make_record_schema<R>(
      "Mutation", {
                      field<&R::workspace_id>("workspace_id", Presence::Required).alias("workspaceId"),
                      field<&R::engine>("engine", Presence::Nullable),
                      field<&R::pinned>("pinned", Presence::Default, Emit::SkipNone),
                      field<&R::tags>("tags", Presence::Default, Emit::SkipEmpty),
                  });
  return schema;
}

namespace tolvex::types {
namespace {

using testing::json_of;
using testing::json_text;

TEST(RecordSpecLayer, AliasesFillTheSameFieldOnce) {
  EXPECT_EQ(MUST(record_from_json_text<demo::Mutation>(R"({"workspaceId": "w"})")).workspace_id, "w");
  EXPECT_EQ(MUST(record_from_json_text<demo::Mutation>(R"({"workspace_id": "w"})")).workspace_id, "w");
  auto twice = record_from_json_text<demo::Mutation>(R"({"workspace_id": "a", "workspaceId": "b"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `workspace_id` at line 1 column 35");
  auto twice_value = record_from_json_value<demo::Mutation>(json_of(R"({"workspace_id": "a", "workspaceId": "b"})"));
  ASSERT_FALSE(twice_value);
  EXPECT_EQ(twice_value.error(), "duplicate field `workspace_id`");
  auto missing = record_from_json_value<demo::Mutation>(nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `workspace_id`");
}

TEST(RecordSpecLayer, PresenceAndEmitRules) {
  // A nullable field is none when absent from an object, required in an array.
  auto object = MUST(record_from_json_text<demo::Mutation>(R"({"workspaceId": "w"})"));
  EXPECT_EQ(object.engine, std::nullopt);
  auto short_array = record_from_json_text<demo::Mutation>(R"(["w"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(), "invalid length 1, expected struct Mutation with 4 elements at line 1 column 5");
  EXPECT_TRUE(record_from_json_text<demo::Mutation>(R"(["w", null])"));

  EXPECT_EQ(to_answer_form(object), R"({"workspace_id":"w","engine":null})");
  object.pinned = false;
  object.tags = {"t"};
  EXPECT_EQ(to_answer_form(object), R"({"workspace_id":"w","engine":null,"pinned":false,"tags":["t"]})");
  EXPECT_EQ(MUST(record_from_json_value<demo::Mutation>(to_parsed_value(object))), object);
}

}  // namespace
}  // namespace tolvex::types
