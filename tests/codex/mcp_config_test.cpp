/*
 * Checks how MCP server entries are read from a JSON config, whose "mcpServers" may be a map or a
 * list, and how reading the file itself can fail. The layout tests go through parse, which turns
 * text into entries, and compare the whole result, so order and defaults count too. The two
 * layouts differ in how they treat duplicate names and the disabled list.
 */
#include "codex/mcp_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::codex::mcp_config {
namespace {

using nlohmann::json;
using Entry = GlobalMcpServerEntry;

// A parse error fails the test but yields an empty list, so the caller carries on. The message
// after << is evaluated only on failure, when r does hold an error.
std::vector<Entry> parse(std::string_view text, const std::string& source = "claude_json") {
  auto r = parse_mcp_entries_from_json_value(testing::json_of(text), source);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(std::vector<Entry>{});
}

TEST(McpConfig, MapLayout) {
  auto entries = parse(R"({
    "mcpServers": {
      "b": {"command": " run-b "},
      "A": {"url": "https://a", "type": "  http  ", "args": []},
      " x ": {}, "x": {"args": [1, "two", null]},
      "Foo": {}, "foo": {},
      "str": "not an object", "  ": {}
    },
    "disabledMcpServers": ["  b ", 3, "", "FOO"]
  })");
  // Names are trimmed and sorted without regard to case, and entries whose trimmed names collide
  // are both kept, as with " x " and "x". The disabled list is trimmed but matches case exactly: "
  // b " turns b off, while "FOO" touches neither Foo nor foo. args_count counts elements of any
  // type, null included.
  std::vector<Entry> expected = {
      {.name = "A", .transport = "http", .url = "https://a", .source = "claude_json"},
      {.name = "b", .enabled = false, .command = "run-b", .source = "claude_json"},
      {.name = "Foo", .source = "claude_json"},
      {.name = "foo", .source = "claude_json"},
      {.name = "x", .source = "claude_json"},
      {.name = "x", .args_count = 3, .source = "claude_json"},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(types::to_answer_form(std::span<const Entry>(entries.data(), 1)),
            R"([{"name":"A","enabled":true,"transport":"http","command":null,"url":"https://a","argsCount":0,"source":"claude_json"}])");
}

TEST(McpConfig, ListLayout) {
  auto entries = parse(R"({
    "mcpServers": [
      {"id": " ", "name": "n"},
      {"name": "n", "enabled": "no"},
      {"id": "s", "server": {"command": "srv", "args": [1, "a"]}, "command": "ignored"},
      {"name": "b", "enabled": false},
      {"name": "flat", "server": "x", "command": "c", "url": "u", "type": "stdio", "args": ["q"]},
      {}, 7, {"id": 5, "name": "numeric-id"}
    ],
    "disabledMcpServers": ["n"]
  })", "tolvex_config");
  // A blank id gives way to the name, but a numeric id drops the entry even though it has one. The
  // two "n" items end as one entry, still enabled: "no" is not a boolean, and the disabled list
  // has no effect here. A nested server object wins over the flat fields; a server that is a
  // string is ignored.
  std::vector<Entry> expected = {
      {.name = "b", .enabled = false, .source = "tolvex_config"},
      {.name = "flat", .transport = "stdio", .command = "c", .url = "u", .args_count = 1, .source = "tolvex_config"},
      {.name = "n", .source = "tolvex_config"},
      {.name = "s", .command = "srv", .args_count = 2, .source = "tolvex_config"},
  };
  EXPECT_EQ(entries, expected);
}

TEST(McpConfig, OddRootsAndFiles) {
  for (const char* text : {R"({"mcpServers": "x"})", R"({"mcpServers": 1})", R"({"mcpServers": null})", "{}"})
    EXPECT_TRUE(parse(text).empty()) << text;
  EXPECT_EQ(parse_mcp_entries_from_json_value(testing::json_of("[]"), "s"),
            std::unexpected(std::string("MCP config root is not a JSON object")));

  testing::TempDir dir;
  auto empty = dir.write("empty.json", "");
  auto r = read_json_file(empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to parse " + empty.string() + ": ")) << r.error();
  // The byte 0xe9 before a quote is not valid UTF-8, so this counts as a failed read, whereas the
  // empty file above was read and failed to parse.
  auto latin1 = dir.write("latin1.json", "{\"a\": \"\xe9\"}");
  r = read_json_file(latin1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to read " + latin1.string() + ": ")) << r.error();
  r = read_json_file(dir / "missing.json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to read ")) << r.error();
  auto good = dir.write("good.json", R"({"mcpServers": {"a": {"command": "x"}}})");
  ASSERT_TRUE(read_json_file(good));
}

}  // namespace
}  // namespace tolvex::codex::mcp_config
