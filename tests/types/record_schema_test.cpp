// The record layer on a record of the test's own: aliases, nullable fields,
// skipped members and custom presence rules, as later modules declare them.

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "types/json_io.h"
#include "types/settings_enums.h"

namespace demo {
// The four members cover four presence and emit rules, set in the schema below. The defaulted
// comparison lets a round trip be checked on the whole record at once.
struct Mutation {
  std::string workspace_id;
  std::optional<std::string> engine;
  // Unset and false are different states, and the emit rule depends on the difference.
  std::optional<bool> pinned;
  std::vector<std::string> tags;
  bool operator==(const Mutation&) const = default;
};
// A row that shares a small record with others and keeps its keys at one level.
struct Exit {
  std::optional<std::string> reason;
  std::uint32_t pending = 0;
  bool operator==(const Exit&) const = default;
};
struct Row {
  std::string id;
  // Held as a nested struct in C++, but its keys lie directly in the row's JSON object.
  Exit exit;
  bool pinned = false;
  bool operator==(const Row&) const = default;
};
// A record that keeps the keys it does not declare.
struct Open {
  std::string id;
  std::optional<std::int64_t> at;
  // Takes the keys that match no declared field, with their JSON values, so that writing the
  // record gives them back.
  tolvex::types::ExtraKeys extra;
};
}  // namespace demo

// These stand at global scope ahead of the schema() definitions, which define members of the
// RecordTraits specialisations and so need those declared first.
TOLVEX_DECLARE_RECORD(demo::Open);
TOLVEX_DECLARE_RECORD(demo::Mutation);
TOLVEX_DECLARE_RECORD(demo::Exit);
TOLVEX_DECLARE_RECORD(demo::Row);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<demo::Exit>::schema() {
  using R = demo::Exit;
  // The local static is built on the first call, and later calls return the same object; the codec
  // test compares its address. The reason may be missing and is skipped when unset. The pending
  // count must be given, also when Exit sits inside a Row, and is written even when 0.
  static const RecordSchema schema = make_record_schema<R>(
      "Exit", {
                  field<&R::reason>("exitReason", Presence::Default, Emit::SkipNone),
                  field<&R::pending>("exitPending", Presence::Required),
              });
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<demo::Open>::schema() {
  using R = demo::Open;
  // The rest member is listed between id and at on purpose for the test below: undeclared keys are
  // still written after the declared ones, wherever rest() stands.
  static const RecordSchema schema = make_record_schema<R>(
      "Open", {
                  field<&R::id>("id", Presence::Required),
                  rest<&R::extra>(),
                  field<&R::at>("at"),
              });
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<demo::Row>::schema() {
  using R = demo::Row;
  // The place of flat() fixes the order of keys and array positions: id, exitReason, exitPending,
  // pinned. That makes four places for three members.
  static const RecordSchema schema = make_record_schema<R>(
      "Row", {
                 field<&R::id>("id", Presence::Required),
                 flat<&R::exit>(),
                 field<&R::pinned>("pinned"),
             });
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<demo::Mutation>::schema() {
  using R = demo::Mutation;
  // The alias is for reading; output uses workspace_id. Nullable lets engine be missing from an
  // object but not from an array, and writes it as null. The last two fields are left out when
  // unset or empty.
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
  // The message uses the declared name although the repeat was spelled workspaceId. Column 35 is
  // that second key's closing quote.
  EXPECT_EQ(twice.error(), "duplicate field `workspace_id` at line 1 column 35");
  // Unlike a literally repeated key, two spellings survive as separate keys in a parsed object, so
  // the value reader has to detect the clash as well.
  auto twice_value = record_from_json_value<demo::Mutation>(json_of(R"({"workspace_id": "a", "workspaceId": "b"})"));
  ASSERT_FALSE(twice_value);
  EXPECT_EQ(twice_value.error(), "duplicate field `workspace_id`");
  auto missing = record_from_json_value<demo::Mutation>(nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `workspace_id`");
}

TEST(RecordSpecLayer, RestMemberKeepsUndeclaredKeysAfterTheDeclaredOnes) {
  const char* text = R"({"zeta": [1, {"b": 2}], "id": "x", "alpha": null, "at": 5})";
  auto open = MUST(record_from_json_text<demo::Open>(text));
  EXPECT_EQ(open.id, "x");
  EXPECT_EQ(open.at, 5);
  ASSERT_EQ(open.extra.size(), 2U);
  EXPECT_TRUE(open.extra.at("alpha").is_null()) << "a null value is a key kept, not dropped";
  // The declared fields come first, then the kept keys sorted by name: alpha precedes zeta
  // although zeta was read first.
  EXPECT_EQ(to_answer_form(open), R"({"id":"x","at":5,"alpha":null,"zeta":[1,{"b":2}]})");
  auto from_value = MUST(record_from_json_value<demo::Open>(json_of(text)));
  // Open defines no comparison, so the two readings are compared through what they write.
  EXPECT_EQ(to_answer_form(from_value), to_answer_form(open));
  // Comparing parsed objects ignores key order, so this checks that both output forms carry the
  // same content.
  EXPECT_EQ(to_parsed_value(open), json_of(to_answer_form(open)));

  auto twice = record_from_json_text<demo::Open>(R"({"id": "x", "k": 1, "k": 2})");
  ASSERT_FALSE(twice);
  // Undeclared keys may not repeat either. The position differs from a declared repeat: here it
  // lies past the key's colon, while the declared one below is reported at the key's closing
  // quote, column 16.
  EXPECT_EQ(twice.error(), "duplicate field `k` at line 1 column 25");
  auto declared_twice = record_from_json_text<demo::Open>(R"({"id": "x", "id": "y"})");
  ASSERT_FALSE(declared_twice);
  EXPECT_EQ(declared_twice.error(), "duplicate field `id` at line 1 column 16");
  // A rest entry under a declared key (set by code) never shadows the field.
  open.extra["id"] = "shadow";
  EXPECT_EQ(to_answer_form(open), R"({"id":"x","at":5,"alpha":null,"zeta":[1,{"b":2}]})");
}

TEST(RecordSpecLayer, PresenceAndEmitRules) {
  // A nullable field is none when absent from an object, required in an array.
  auto object = MUST(record_from_json_text<demo::Mutation>(R"({"workspaceId": "w"})"));
  EXPECT_EQ(object.engine, std::nullopt);
  auto short_array = record_from_json_text<demo::Mutation>(R"(["w"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error(), "invalid length 1, expected struct Mutation with 4 elements at line 1 column 5");
  EXPECT_TRUE(record_from_json_text<demo::Mutation>(R"(["w", null])"));

  // The unset engine is written as null, while the unset pinned flag and the empty tags disappear.
  EXPECT_EQ(to_answer_form(object), R"({"workspace_id":"w","engine":null})");
  // SkipNone looks at whether a value is present, so an explicit false is written.
  object.pinned = false;
  object.tags = {"t"};
  EXPECT_EQ(to_answer_form(object), R"({"workspace_id":"w","engine":null,"pinned":false,"tags":["t"]})");
  EXPECT_EQ(MUST(record_from_json_value<demo::Mutation>(to_parsed_value(object))), object);
}

TEST(RecordSpecLayer, FlatMemberKeepsItsKeysAmongTheParents) {
  demo::Row row{.id = "r", .exit = {.reason = "gone", .pending = 2}, .pinned = true};
  EXPECT_EQ(to_answer_form(row), R"({"id":"r","exitReason":"gone","exitPending":2,"pinned":true})");
  // The reason is dropped by the rule in Exit's own schema, and the pending count appears as 0
  // because that schema has no skip rule for it.
  EXPECT_EQ(to_answer_form(demo::Row{.id = "r"}), R"({"id":"r","exitPending":0,"pinned":false})")
      << "the member's own emit rules hold";
  EXPECT_EQ(to_file_form(row), to_file_form(MUST(record_from_json_text<demo::Row>(to_file_form(row)))));

  // Keys are matched by name, so the exit keys may come in any order and be mixed with the row's
  // own.
  EXPECT_EQ(MUST(record_from_json_text<demo::Row>(R"({"pinned": true, "exitPending": 2, "id": "r", "exitReason": "gone"})")),
            row);
  EXPECT_EQ(MUST(record_from_json_value<demo::Row>(to_parsed_value(row))), row);
  EXPECT_EQ(MUST(record_from_json_text<demo::Row>(R"(["r", "gone", 2, true])")), row) << "one position per key";
  EXPECT_EQ(MUST(record_from_json_text<demo::Row>(R"({"id": "r", "exit": {"exitPending": 2}, "exitPending": 1})"))
                .exit.pending,
            1u)
      << "a nested object under the member's name is no key of the row";

  struct Case {
    const char* text;
    const char* error;
  };
  // The position tells when each fault is noticed: a missing field at the object's closing brace
  // (column 11), a repeat at the end of the second key (column 43), a short array at its closing
  // bracket, and a wrong type at the end of the value. The missing exitPending is reported like a
  // field of Row itself, though it is declared in Exit.
  const Case failures[] = {
      {R"({"id": "r"})", "missing field `exitPending` at line 1 column 11"},
      {R"({"id": "r", "exitPending": 1, "exitPending": 2})", "duplicate field `exitPending` at line 1 column 43"},
      {R"(["r", null])", "invalid length 2, expected struct Row with 4 elements at line 1 column 11"},
      {R"({"id": "r", "exitPending": "2"})", "invalid type: string \"2\", expected u32 at line 1 column 30"},
  };
  for (const auto& c : failures) {
    auto read = record_from_json_text<demo::Row>(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(RecordSpecLayer, ShortArraysTakeTrailingDefaultsAndRefuseTheRest) {
  // Both readers, the text's and the parsed value's, take the same arrays.
  struct Case {
    const char* text;
    std::optional<demo::Row> row;  // none: refused with `error`
    const char* error = "";
    const char* text_error = nullptr;  // the text reader's, where it differs
  };
  // The number in "invalid length" is the index, counted from 0, of the first required place left
  // unfilled, not the length of the array. For ["r"] the reason at index 1 falls back to its
  // default and the pending count at index 2 has none, so the message says 2; for [] the id at
  // index 0 gives 0. A null in the pending place is a wrong type and does not stand for a default.
  const Case cases[] = {
      {R"(["r", "gone", 2, true])", demo::Row{.id = "r", .exit = {.reason = "gone", .pending = 2}, .pinned = true}},
      {R"(["r", "gone", 2])", demo::Row{.id = "r", .exit = {.reason = "gone", .pending = 2}}},
      {R"(["r", null, 2])", demo::Row{.id = "r", .exit = {.pending = 2}}},
      {R"(["r"])", std::nullopt, "invalid length 2, expected struct Row with 4 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct Row with 4 elements"},
      {R"(["r", "gone", 2, true, 1])", std::nullopt, "invalid length 5, expected fewer elements in array",
       "trailing characters at line 1 column 24"},
      {R"(["r", "gone", null])", std::nullopt, "invalid type: null, expected u32"},
  };
  for (const auto& c : cases) {
    auto from_text = record_from_json_text<demo::Row>(c.text);
    auto from_value = record_from_json_value<demo::Row>(json_of(c.text));
    // An expected row means both readers must succeed and agree with it; none means both must
    // refuse.
    if (c.row) {
      ASSERT_TRUE(from_text) << c.text << ": " << from_text.error();
      ASSERT_TRUE(from_value) << c.text << ": " << from_value.error();
      EXPECT_EQ(*from_text, *c.row) << c.text;
      EXPECT_EQ(*from_value, *c.row) << c.text;
    } else {
      ASSERT_FALSE(from_text) << c.text;
      ASSERT_FALSE(from_value) << c.text;
      // The text reader may append its position, so only the start of its message is compared,
      // while the value reader's must match in full.
      EXPECT_TRUE(from_text.error().starts_with(c.text_error ? c.text_error : c.error)) << from_text.error();
      EXPECT_EQ(from_value.error(), c.error);
    }
  }
  // A nullable field has no default to fall back on: its place must be given.
  EXPECT_EQ(MUST(record_from_json_text<demo::Mutation>(R"(["w", null])")), demo::Mutation{.workspace_id = "w"});
  EXPECT_FALSE(record_from_json_value<demo::Mutation>(json_of(R"(["w"])")));
}

// Walkers of the schemas (the front end's generated types) tell codecs apart
// by their shape alone.
TEST(RecordSpecLayer, CodecsSayTheirShape) {
  struct Case {
    const Codec& codec;
    CodecShape shape;
  };
  // Integer widths and signs share one shape, so uint8 and int64 both report Integer. Being an
  // enumeration by name does not imply the Enum shape: WorkspaceSessionAttributionMode reports
  // Custom.
  const Case cases[] = {
      {codec_of<std::string>(), CodecShape::String},
      {codec_of<bool>(), CodecShape::Bool},
      {codec_of<std::uint8_t>(), CodecShape::Integer},
      {codec_of<std::int64_t>(), CodecShape::Integer},
      {codec_of<double>(), CodecShape::Number},
      {codec_of<nlohmann::json>(), CodecShape::JsonValue},
      {codec_of<std::optional<bool>>(), CodecShape::Optional},
      {codec_of<std::vector<std::string>>(), CodecShape::List},
      {codec_of<std::map<std::string, bool>>(), CodecShape::Map},
      {codec_of<BackendMode>(), CodecShape::Enum},
      {codec_of<demo::Row>(), CodecShape::Record},
      {codec_of<WorkspaceSessionAttributionMode>(), CodecShape::Custom},
  };
  for (const auto& c : cases) EXPECT_EQ(c.codec.shape, c.shape) << c.codec.expecting;

  // The element pointer leads to the very codec that codec_of returns for the inner type, not to a
  // copy, so a walker can recognise a type by address. For a map, as below, the element is the
  // value type.
  EXPECT_EQ(codec_of<std::optional<bool>>().element, &codec_of<bool>());
  using Counts = std::map<std::string, std::int32_t>;
  EXPECT_EQ(codec_of<Counts>().element, &codec_of<std::int32_t>());
  // What ops points to depends on the shape: EnumOps for Enum, RecordSchema for Record. The cast
  // checks nothing at run time, so the shape has to be tested before casting, as the loop above
  // does for both types.
  const auto& mode = *static_cast<const detail::EnumOps*>(codec_of<BackendMode>().ops);
  EXPECT_EQ(mode.type_name, "BackendMode");
  // The names are a bare pointer with a separate count, so the count marks the end.
  EXPECT_EQ((std::vector<std::string_view>(mode.names, mode.names + mode.count)),
            (std::vector<std::string_view>{"local", "remote"}));
  // A record's flat member is already in place among its parent's fields.
  const auto& row = *static_cast<const RecordSchema*>(codec_of<demo::Row>().ops);
  EXPECT_EQ(&row, &RecordTraits<demo::Row>::schema());
  std::vector<std::string_view> keys;
  for (const auto& f : row.fields()) keys.push_back(f.key);
  // A walker thus needs no special case for flat members: Exit's two keys appear between id and
  // pinned, in the order the array form uses.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"id", "exitReason", "exitPending", "pinned"}));
}

}  // namespace
}  // namespace tolvex::types
