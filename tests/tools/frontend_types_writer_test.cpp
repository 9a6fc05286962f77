// The front end's generated types on bindings of the test's own: both forms
// of a record, enumerations, names given twice, and every kind of answer.
#include "frontend_types_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_registry/binder.h"
#include "types/json_codec.h"

namespace fixture {
enum class Tone { Warm, Cold };
struct Note {
  std::string text;
  std::optional<std::string> author;
  std::vector<std::string> tags;
  std::uint32_t secret = 0;
  Tone tone = Tone::Warm;
  tolvex::types::ExtraKeys extra;
};
struct Plain {
  std::string id;
};
namespace other {
struct Plain {
  double x = 0;
};
}  // namespace other
// Defaults of its own: the generated reader fills a missing key with them.
struct Card {
  std::string title = "untitled";
  std::uint32_t count = 3;
  bool shown = true;
  std::optional<std::string> label = "new";
  std::optional<std::string> author;
  Tone tone = Tone::Cold;
  Plain owner{.id = "me"};
  Plain other;
  std::vector<Plain> plains;
  std::optional<Plain> pinned;
};
struct SaveParams {
  std::string id;
  std::optional<Note> note;
  std::map<std::string, Plain> plains;
  std::vector<other::Plain> others;
};
}  // namespace fixture

template <>
struct tolvex::types::EnumTraits<fixture::Tone> {
  static constexpr std::array<std::string_view, 2> names{"warm", "cold"};
};
TOLVEX_DECLARE_RECORD(fixture::Note);
TOLVEX_DECLARE_RECORD(fixture::Plain);
TOLVEX_DECLARE_RECORD(fixture::other::Plain);
TOLVEX_DECLARE_RECORD(fixture::SaveParams);
TOLVEX_DECLARE_RECORD(fixture::Card);

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<fixture::Note>::schema() {
  using R = fixture::Note;
  static const RecordSchema schema = make_record_schema<R>(
      "Note", {field<&R::text>("text", Presence::Required).alias("body"),
               field<&R::author>("author", Presence::Default, Emit::SkipNone),
               field<&R::tags>("tags", Presence::Default, Emit::SkipEmpty),
               field<&R::secret>("secret", Presence::Default, Emit::Never), field<&R::tone>("tone"),
               rest<&R::extra>()});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<fixture::Plain>::schema() {
  static const RecordSchema schema =
      make_record_schema<fixture::Plain>("Plain", {field<&fixture::Plain::id>("id", Presence::Required)});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<fixture::other::Plain>::schema() {
  using R = fixture::other::Plain;
  static const RecordSchema schema = make_record_schema<R>("Plain", {field<&R::x>("x")});
  return schema;
}
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<fixture::SaveParams>::schema() {
  using R = fixture::SaveParams;
  static const RecordSchema schema = make_record_schema<R>(
      "SaveParams", {field<&R::id>("id", Presence::Required), field<&R::note>("note"), field<&R::plains>("plains"),
                     field<&R::others>("others")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<fixture::Card>::schema() {
  using R = fixture::Card;
  static const RecordSchema schema = make_record_schema<R>(
      "Card", {field<&R::title>("title"), field<&R::count>("count"), field<&R::shown>("shown"),
               field<&R::label>("label"), field<&R::author>("author", Presence::Default, Emit::SkipNone),
               field<&R::tone>("tone"), field<&R::owner>("owner"), field<&R::other>("other"),
               field<&R::plains>("plains"), field<&R::pinned>("pinned")});
  return schema;
}

namespace tolvex::frontend_types {
namespace {

using command_registry::AnswerValue;
using command_registry::Binder;
using command_registry::Later;
using command_registry::NoParams;

TEST(FrontendTypesWriter, WritesBothFormsOfRecordsAndEveryKindOfAnswer) {
  Binder binder;
  ASSERT_TRUE((binder.bind<fixture::SaveParams, fixture::Note>(
      "save_note", [](const fixture::SaveParams&) { return fixture::Note{}; })));
  ASSERT_TRUE((binder.bind<NoParams, std::vector<fixture::Plain>>("list_plains", [] {
    return std::vector<fixture::Plain>{};
  })));
  ASSERT_TRUE((binder.bind<NoParams, AnswerValue>("free_thing", [] { return AnswerValue(nullptr); })));
  ASSERT_TRUE((binder.bind_ok<fixture::Plain>("done", [](const fixture::Plain&) -> Status { return {}; })));
  ASSERT_TRUE((binder.bind_later<NoParams, std::optional<fixture::Plain>>(
      "later_plain", [](Later<std::optional<fixture::Plain>> later) { later(std::nullopt); })));
  ASSERT_TRUE(binder.bind_command("raw", [](command_registry::CommandCall&) -> command_registry::CommandAnswer {
    return nullptr;
  }));
  Input input{.binder = binder};
  for (std::string_view name : {"save_note", "list_plains", "free_thing", "done", "later_plain", "raw", "absent"})
    input.commands.push_back({.name = name, .daemon = name == "done", .sync = name == "raw"});
  input.events = {{"thing-happened", program::EventPayload::Typed, &types::codec_of<std::vector<fixture::Note>>},
                  {"menu-x", program::EventPayload::Null}};
  input.plugin_commands = {"plugin:dialog|open"};

  Output out = write_frontend_types(input);
  const std::string& text = out.text;
  const char* expected[] = {
      // The answer form leaves out what is never written; what is skipped
      // when none is optional and never null.
      "export interface Note {\n  text: string;\n  author?: string;\n  tags?: string[];\n  tone: Tone;\n"
      "  [key: string]: unknown;\n}\n",
      // The parameter form: only required fields are required; no aliases.
      "export interface NoteParams {\n  text: string;\n  author?: string | null;\n  tags?: string[];\n"
      "  secret?: number;\n  tone?: Tone;\n  [key: string]: unknown;\n}\n",
      "export type Tone = \"warm\" | \"cold\";\n",
      // Alike both ways: one interface; a second record of that name: another.
      "export interface Plain {\n  id: string;\n}\n",
      "export interface Plain2 {\n  x?: number;\n}\n",
      "  \"save_note\": {\n    params: {\n      id: string;\n      note?: NoteParams | null;\n"
      "      plains?: Record<string, Plain>;\n      others?: Plain2[];\n    };\n    answer: Note;\n  };\n",
      "  \"list_plains\": { params: Record<string, never>; answer: Plain[] };\n",
      "  \"free_thing\": { params: Record<string, never>; answer: unknown };\n",
      "  \"done\": { params: { id: string }; answer: null };\n",
      "  \"later_plain\": { params: Record<string, never>; answer: Plain | null };\n",
      "  \"raw\": { params: unknown; answer: unknown };\n",
      "  \"absent\": { params: unknown; answer: unknown };\n",
      "  \"done\": { daemon: true, sync: false, ok: true },\n",
      "  \"raw\": { daemon: false, sync: true, ok: false },\n",
      "  \"thing-happened\": Note[];\n  \"menu-x\": null;\n",
      "export const EVENT_NAMES: readonly EventName[] = [\n  \"thing-happened\",\n  \"menu-x\",\n];\n",
      "export const PLUGIN_COMMANDS: readonly string[] = [\n  \"plugin:dialog|open\",\n];\n",
  };
  for (const char* part : expected) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
  EXPECT_EQ(text.find("body"), std::string::npos);
  EXPECT_EQ(text.find("SaveParams"), std::string::npos);  // a command's own parameters are written in place
  EXPECT_EQ(text.find(" \n"), std::string::npos);
  EXPECT_EQ(out.typed, 4);
  EXPECT_EQ(out.free_answer, 1);
  EXPECT_EQ(out.untyped, 2);
  EXPECT_EQ(write_frontend_types(input).text, text);
}

// Each answer record gets a reader whose fallbacks are the native record's
// defaults, read off a default-constructed record, not the type's zero.
TEST(FrontendTypesWriter, ReadersFillMissingKeysWithTheNativeDefaults) {
  Binder binder;
  ASSERT_TRUE((binder.bind<NoParams, fixture::Card>("get_card", [] { return fixture::Card{}; })));
  ASSERT_TRUE((binder.bind<NoParams, fixture::Note>("get_note", [] { return fixture::Note{}; })));
  Input input{.binder = binder};
  input.commands = {{.name = "get_card"}, {.name = "get_note"}};
  const Output out = write_frontend_types(input);
  std::map<std::string, std::string> files;
  for (const auto& file : out.readers) files[file.name] = file.text;
  std::string text;
  for (const auto& [name, one] : files) text += one;
  const char* expected[] = {
      "export function readCard(value: unknown): Card {\n  const o = fieldsOf(value);\n",
      "    title: readStringOr(o.title, \"untitled\"),\n",
      "    count: readNumberOr(o.count, 3),\n",
      "    shown: readBooleanOr(o.shown, true),\n",
      // An optional with a default: missing is the default, null stays none.
      "    label: (o.label === undefined ? \"new\" : readStringOr(o.label, null)),\n",
      "    tone: (toneValues.has(o.tone) ? (o.tone as Tone) : \"cold\"),\n",
      // A member record whose default is not its own record's default.
      "    owner: (isFields(o.owner) ? readPlain(o.owner) : readPlain({\"id\":\"me\"})),\n",
      "    other: readPlain(o.other),\n",
      "    plains: readListOr(o.plains, (x) => readPlain(x), []),\n",
      "    pinned: (isFields(o.pinned) ? readPlain(o.pinned) : null),\n",
      // Left out when none: stays out unless given with a value of its type.
      "    const x = readStringOr(o.author, undefined);\n    if (x !== undefined && x !== null) out.author = x;\n",
      "const toneValues: ReadonlySet<unknown> = new Set([\"warm\", \"cold\"]);\n",
      // Undeclared keys are kept; a skipped key of another type is not.
      "  const out: Note = {\n    ...o,\n    text: readStringOr(o.text, \"\"),\n",
      "    if (x === undefined || x === null) delete out.author;\n    else out.author = x;\n",
      "export function readPlain(value: unknown): Plain {\n  const o = fieldsOf(value);\n  return {\n"
      "    id: readStringOr(o.id, \"\"),\n  };\n}\n",
  };
  for (const char* part : expected) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin:\n" << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);  // never written, never read
  EXPECT_EQ(write_frontend_types(input).readers.size(), out.readers.size());

  // One module per reader, so a store that imports one reader loads only it
  // and what it calls; the types' module holds no reader.
  EXPECT_EQ(out.text.find("export function read"), std::string::npos);
  EXPECT_EQ(out.text.find("fieldsOf"), std::string::npos);
  ASSERT_EQ(files.size(), 4u) << text;  // fields, Card, Note, Plain (the other Plain is a parameter only)
  const std::string& card = files["Card.generated.ts"];
  const char* card_imports[] = {
      "import type { Card, Tone } from \"../commands.generated\";\n",
      "import { fieldsOf, isFields, readBooleanOr, readListOr, readNumberOr, readStringOr } from \"./fields.generated\";\n",
      "import { readPlain } from \"./Plain.generated\";\n",
      "const toneValues: ReadonlySet<unknown> = new Set([\"warm\", \"cold\"]);\n",
  };
  for (const char* part : card_imports) EXPECT_NE(card.find(part), std::string::npos) << part << "\nin:\n" << card;
  // A record that calls no other reader imports none; helpers it does not call stay out.
  const std::string& plain = files["Plain.generated.ts"];
  EXPECT_NE(plain.find("import type { Plain } from \"../commands.generated\";\nimport { fieldsOf, readStringOr } from "),
            std::string::npos)
      << plain;
  EXPECT_EQ(plain.find("import { read"), std::string::npos) << plain;
  // Each module that checks an enumeration holds its values.
  EXPECT_NE(files["Note.generated.ts"].find("const toneValues"), std::string::npos);
  EXPECT_NE(files["fields.generated.ts"].find("export function readListOr"), std::string::npos);
}

}  // namespace
}  // namespace tolvex::frontend_types
