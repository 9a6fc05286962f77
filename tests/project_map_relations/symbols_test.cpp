#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project_map_relations/relation_resolution/symbols.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations::relation_resolution {
namespace {

TEST(RelationshipSymbols, OneLineRules) {
  struct Case {
    std::string language, line;
    std::optional<std::string> name;  // nullopt: nothing declared
    std::string kind = "function";
  } cases[] = {
      {"typescript", "export default class App extends Base {", "App", "type"},
      {"typescript", "interface Props {", "Props", "type"},
      {"typescript", "const Widget = class Inner {", "Inner", "type"},
      {"python", "for record in rows:", "in", "type"},
      {"typescript", "const handler = async (req) => {", "handler"},
      {"typescript", "const total = sum(a, b);", "total"},
      {"typescript", "let count = 0;", std::nullopt},
      {"javascript", "const f = function (x) {", "f"},
      {"python", "async def handler(request):", "handler"},
      {"rust", "pub(crate) async fn run(ctx: Ctx) {", "run"},
      {"rust", "pub struct Config {", "Config", "type"},
      {"rust", "impl Config {", std::nullopt},
      {"rust", "unsafe fn raw()", std::nullopt},
      {"go", "func (s *Server) Start(ctx context.Context) error {", "Start"},
      {"go", "func main() {", "main"},
      {"go", "func  main() {", std::nullopt},
      {"java", "public void save(Entity e) throws IOException", "save"},
      {"java", "if (ready) {", std::nullopt},
      {"java", "return build(x);", "build"},
      {"kotlin", "fun main() {", "main"},
      {"ruby", "def greet(name)", std::nullopt},
      {"ruby", "class Greeter", "Greeter", "type"},
      {"markdown", "a struct Point here", "Point", "type"},
      {"markdown", "call(x);", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = declared_symbol_name_for_line(c.language, c.line);
    if (!c.name) {
      EXPECT_FALSE(got) << c.line << " gave " << got->first;
      continue;
    }
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(got->first, *c.name) << c.line;
    EXPECT_EQ(got->second, c.kind) << c.line;
  }
}

TEST(RelationshipSymbols, FileOrderDuplicatesCommentsAndLineEnds) {
  project_map_api_contracts::ScannedFile file{.id = "file-1", .language = "typescript"};
  const std::string lf =
      "// class Hidden {\n"
      "# struct Skipped\n"
      "\n"
      "function run() {}\n"
      "class run {\n"
      "function run() {}\n"
      "  * enum Star\n";
  auto symbols = relationship_symbols_for_file(file, lf);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].name, "run");
  EXPECT_EQ(symbols[0].kind, "function");
  EXPECT_EQ(symbols[0].line, 4u);
  EXPECT_EQ(symbols[0].id, "sym-" + stable_hash("file-1:run:function"));
  EXPECT_EQ(symbols[1].kind, "type");
  EXPECT_EQ(symbols[1].line, 5u);

  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto again = relationship_symbols_for_file(file, crlf);
  ASSERT_EQ(again.size(), symbols.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].line, symbols[i].line);
    EXPECT_EQ(again[i].id, symbols[i].id);
  }
  EXPECT_TRUE(relationship_symbols_for_file(file, "").empty());
}

}  // namespace
}  // namespace tolvex::project_map_relations::relation_resolution
