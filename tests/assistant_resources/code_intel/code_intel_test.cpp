// Code intelligence on a small repository: languages, the symbol under the
// cursor, YAML keys, definitions and references per language, the YAML-to-Java
// binding, ignored and pruned folders, relevance order and the limits.

#include "assistant_resources/code_intel/code_intel.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/git_repo.h"
#include "types/json_io.h"

namespace tolvex::assistant_resources::code_intel {
namespace {

namespace fs = std::filesystem;

TEST(CodeIntelLanguage, ByExtension) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {{"Main.JAVA", "Java"}, {"a.pyi", "Python"}, {"x.mjs", "TS/JS"}, {"x.tsx", "TS/JS"},
                        {"m.go", "Go"},        {"c.YML", "YAML"},   {"n.txt", std::nullopt}, {"Makefile", std::nullopt}};
  for (const auto& c : cases) {
    auto lang = LanguageKind::from_path(c.path);
    EXPECT_EQ(lang ? std::optional(lang->display_name()) : std::nullopt, c.name) << c.path;
  }
}

TEST(CodeIntelSymbol, UnderTheCursor) {
  struct Case {
    std::string line;
    std::uint32_t character;
    std::optional<std::string> symbol;
    bool call = false;
  };
  const Case cases[] = {
      {"  obj.run();", 6, "run", true},
      {"  obj.run();", 9, "run", true},        // just after the word, on "("
      {"foo  bar", 4, std::nullopt},           // a space between two spaces
      {"foo bar", 3, "foo", false},            // just after the word, on a space
      {"x = $scope;", 5, "$scope", false},
      {"\u00e9\u00e9 name()", 4, "name", true},  // characters, not bytes
      {"value", 99, "value", false},             // clamped to the last character
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = symbol_at_cursor("first\n" + c.line + "\nlast", 1, c.character);
    EXPECT_EQ(got ? std::optional(got->symbol) : std::nullopt, c.symbol) << c.line;
    if (got) {
      EXPECT_EQ(got->looks_like_call, c.call) << c.line;
    }
  }
  EXPECT_FALSE(symbol_at_cursor("a", 3, 0));
}

TEST(CodeIntelSymbol, YamlKeys) {
  const std::string yaml =
      "spring:\n"
      "  datasource:\n"
      "    url: jdbc\n"
      "# comment: x\n"
      "app:\n"
      "  servers:\n"
      "    - name: one\n"
      "  'quoted.key': 1\n"
      "  block: |\n"
      "    text: inside\n";
  struct Case {
    std::uint32_t line, character;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {2, 5, "spring.datasource.url"}, {2, 7, "spring.datasource.url"}, {0, 0, "spring"},
      {0, 6, "spring"},                {3, 3, std::nullopt},            {6, 6, "app.servers.name"},
      {6, 4, std::nullopt},            {7, 3, "app.quoted.key"},        {9, 5, "app.block.text"},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml_key_at_cursor(yaml, c.line, c.character), c.key) << c.line << ":" << c.character;
}

class CodeIntelRepoTest : public ::testing::Test {
 protected:
  CodeIntelRepoTest() {
    repo_.write(".gitignore", "ignored/\n");
    repo_.write("src/app/Main.java",
                "package app;\n"
                "public class Main {\n"
                "  void start() { Mailer m = new Mailer(); m.send(); int x = run(); }\n"
                "  public int run() { return run(); }\n"
                "  String getName() { String s = getName; return obj.getName(); }\n"
                "}\n");
    repo_.write("src/app/Mailer.java", "package app;\npublic class Mailer {\n  void send() {}\n}\n");
    repo_.write("src/other/Uses.java", "class Uses { Mailer m; void f() { helper.run(); } }\n");
    repo_.write("src/app/MailConfig.java",
                "@ConfigurationProperties(prefix = \"app.mail\")\n"
                "public class MailConfig {\n"
                "  private String hostName;\n"
                "  private int port = 25;\n"
                "}\n");
    repo_.write("src/app/Timeouts.java",
                "class Timeouts {\n"
                "  @Value(\"${app.timeout:30}\") int timeout;\n"
                "  void f(Env env) { env.getProperty(\"app.mail.host-name\"); }\n"
                "}\n");
    repo_.write("src/main/resources/application.yml", "app:\n  mail:\n    host-name: smtp\n  timeout: 5\n");
    repo_.write("tools/build.py", "def build():\n    pass\n\nclass Builder:\n    pass\n\nbuild()\nx = build\n");
    repo_.write("web/app.ts", "export async function render() {}\nconst handler = async () => {}\nrender();\n");
    repo_.write("go/main.go", "package main\ntype Server struct{}\nfunc (s *Server) Serve() {}\nfunc main() { s.Serve() }\n");
    repo_.write("node_modules/lib/Mailer.java", "public class Mailer {}\n");
    repo_.write("build/gen/Mailer.java", "public class Mailer {}\n");
    repo_.write("ignored/Mailer.java", "public class Mailer {}\n");
    repo_.write(".config/Hidden.java", "public class Mailer {}\n");
    root_ = fs::canonical(repo_.path());
  }

  WorkspaceRootLookup lookup() const {
    return [root = root_](const std::string& id) -> Result<std::string> {
      if (id != "w") return Err("Workspace not found");
      return root.string();
    };
  }
  std::vector<std::string> places(const std::vector<CodeIntelLocation>& found) const {
    std::vector<std::string> out;
    for (const auto& l : found)
      out.push_back(l.path + ":" + std::to_string(l.range.start.line) + ":" + std::to_string(l.range.start.character));
    return out;
  }
  std::vector<std::string> definition(std::string file, std::uint32_t line, std::uint32_t character) {
    auto answer = code_intel_definition({.workspace_id = "w", .file_path = file, .line = line, .character = character}, lookup());
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? places(answer->result) : std::vector<std::string>{};
  }
  std::vector<std::string> references(std::string file, std::uint32_t line, std::uint32_t character, bool declaration) {
    auto answer = code_intel_references(
        {.workspace_id = "w", .file_path = file, .line = line, .character = character, .include_declaration = declaration},
        lookup());
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    return answer ? places(answer->result) : std::vector<std::string>{};
  }

  testing::GitRepo repo_;
  fs::path root_;
};

TEST_F(CodeIntelRepoTest, Definitions) {
  using V = std::vector<std::string>;
  // The class, in the requested file's folder and a hidden folder; never in
  // node_modules, build or an ignored folder.
  EXPECT_EQ(definition("src/app/Main.java", 2, 20), (V{"src/app/Mailer.java:1:13", ".config/Hidden.java:0:13"}));
  // A call: the declaration after its return type, not the calls of run.
  EXPECT_EQ(definition("src/app/Main.java", 2, 62), (V{"src/app/Main.java:2:60", "src/app/Main.java:3:13"}))
      << "an assignment from a call counts, a return or a call on an object does not";
  EXPECT_EQ(definition("tools/build.py", 6, 0), (V{"tools/build.py:0:4"}));
  EXPECT_EQ(definition("tools/build.py", 3, 7), (V{"tools/build.py:3:6"}));
  EXPECT_EQ(definition("web/app.ts", 2, 1), (V{"web/app.ts:0:22"}));
  EXPECT_EQ(definition("web/app.ts", 1, 7), (V{"web/app.ts:1:6"}));
  EXPECT_EQ(definition("go/main.go", 3, 17), (V{"go/main.go:2:17"}));
  EXPECT_EQ(definition("go/main.go", 3, 0), (V{}));  // "func" is no symbol that is defined
  // A YAML key: the binding class's prefix, the class and the camel-case field.
  EXPECT_EQ(definition("src/main/resources/application.yml", 2, 6),
            (V{"src/app/MailConfig.java:0:35", "src/app/MailConfig.java:1:13", "src/app/MailConfig.java:2:17"}));
  // No binding class: the references stand in.
  EXPECT_EQ(definition("src/main/resources/application.yml", 3, 3), (V{"src/app/Timeouts.java:1:12"}));
}

TEST_F(CodeIntelRepoTest, References) {
  using V = std::vector<std::string>;
  // Calls only for a call-like symbol; the field of the same name is not one.
  EXPECT_EQ(references("src/app/Main.java", 4, 10, true), (V{"src/app/Main.java:4:9", "src/app/Main.java:4:52"}));
  EXPECT_EQ(references("src/app/Main.java", 4, 10, false), (V{"src/app/Main.java:4:52"}));
  // Without the declaration the class line drops out; with it, it stays.
  EXPECT_EQ(references("src/app/Main.java", 2, 20, false),
            (V{"src/app/Main.java:2:17", "src/app/Main.java:2:32", "src/other/Uses.java:0:13"}));
  EXPECT_EQ(references("src/app/Main.java", 2, 20, true),
            (V{"src/app/Main.java:2:17", "src/app/Main.java:2:32", "src/app/Mailer.java:1:13",
               ".config/Hidden.java:0:13", "src/other/Uses.java:0:13"}));
  // Python: every whole word, calls or not.
  EXPECT_EQ(references("tools/build.py", 6, 0, true), (V{"tools/build.py:0:4", "tools/build.py:6:0", "tools/build.py:7:4"}));
  // YAML: look-ups and @Value, the binding class unless declarations are excluded.
  EXPECT_EQ(references("src/main/resources/application.yml", 3, 3, false), (V{"src/app/Timeouts.java:1:12"}));
  EXPECT_EQ(references("src/main/resources/application.yml", 2, 6, false), (V{"src/app/Timeouts.java:2:37"}));
  EXPECT_EQ(references("src/main/resources/application.yml", 2, 6, true),
            (V{"src/app/MailConfig.java:0:35", "src/app/MailConfig.java:1:13", "src/app/MailConfig.java:2:17",
               "src/app/Timeouts.java:2:37"}));
}

TEST_F(CodeIntelRepoTest, DollarSymbolsAndIdentifierEdges) {
  repo_.write("web/scope.js", "x = $scope;\nfoo$bar();\nfoo();\n");
  using V = std::vector<std::string>;
  EXPECT_EQ(references("web/scope.js", 0, 5, true), (V{"web/scope.js:0:4"}));
  EXPECT_EQ(references("web/scope.js", 2, 0, true), (V{"web/scope.js:2:0"})) << "foo is not found inside foo$bar";
}

TEST_F(CodeIntelRepoTest, RequestErrors) {
  struct Case {
    std::string workspace, file;
    std::uint32_t line, character;
    std::string error;
  };
  repo_.write("big.py", std::string(kMaxFileBytes + 1, '#'));
  repo_.write("limit.py", std::string(kMaxFileBytes, '#'));
  const Case cases[] = {
      {"w", "notes.txt", 0, 0, "Code intelligence currently supports YAML, Python, TS/JS, Go, and Java files"},
      {"x", "a.py", 0, 0, "Workspace not found"},
      {"w", "../outside.py", 0, 0, "Invalid file path"},
      {"w", "missing.py", 0, 0, "Failed to open file: No such file or directory"},
      {"w", "big.py", 0, 0, "File is too large for code intelligence"},
      {"w", "limit.py", 0, 0, "No symbol under cursor"},
      {"w", "tools", 0, 0, "Code intelligence currently supports"},
      {"w", "tools/build.py", 2, 0, "No symbol under cursor"},
  };
  fs::path outside = root_.parent_path() / "outside.py";
  std::ofstream(outside) << "def outside(): pass\n";
  for (const auto& c : cases) {
    auto got = code_intel_definition({.workspace_id = c.workspace, .file_path = c.file, .line = c.line, .character = c.character}, lookup());
    ASSERT_FALSE(got) << c.file;
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.file << " -> " << got.error();
  }
  auto absolute = code_intel_definition({.workspace_id = "w", .file_path = outside.string()}, lookup());
  ASSERT_FALSE(absolute);
  EXPECT_EQ(absolute.error(), "Invalid file path") << "an absolute path outside the root";
  fs::remove(outside);
}

TEST(CodeIntelRanking, RelevanceOrder) {
  auto at = [](std::string path, std::uint32_t line) {
    return CodeIntelLocation{.path = std::move(path), .range = {.start = {line, 0}}};
  };
  std::vector<CodeIntelLocation> found{at("lib/z.java", 0), at("src/app/B.java", 4), at("other/Mailer.java", 1),
                                       at("src/app/Main.java", 9), at("src/app/B.java", 2), at("a.java", 0)};
  sort_locations_by_relevance(found, "src/app/Main.java", LanguageKind::Java, "Mailer", false);
  std::vector<std::string> order;
  for (const auto& l : found) order.push_back(l.path + ":" + std::to_string(l.range.start.line));
  EXPECT_EQ(order, (std::vector<std::string>{"src/app/Main.java:9", "other/Mailer.java:1", "src/app/B.java:2",
                                             "src/app/B.java:4", "a.java:0", "lib/z.java:0"}));
  auto twice = dedupe_locations({at("a", 1), at("a", 1), at("b", 1)});
  EXPECT_EQ(twice.size(), 2U);
}

TEST(CodeIntelLocations, UriAndCharacters) {
  auto loc = build_location("/r", "/r/src/x.java", "a\n\u00e9\u00e9 name", 7, 4);
  ASSERT_TRUE(loc);
  EXPECT_EQ(types::to_answer_form(*loc),
            R"({"uri":"file:///r/src/x.java","path":"src/x.java","range":{"start":{"line":1,"character":3},"end":{"line":1,"character":7}}})");
  EXPECT_FALSE(build_location("/r", "/elsewhere/x.java", "x", 0, 1));
}

TEST(CodeIntelCap, FiveHundredLocations) {
  testing::GitRepo repo;
  std::string text;
  for (int i = 0; i < 600; ++i) text += "x = item\n";
  repo.write("many.py", text);
  auto root = fs::canonical(repo.path());
  auto answer = code_intel_references({.workspace_id = "w", .file_path = "many.py", .line = 0, .character = 5},
                                      [&](const std::string&) -> Result<std::string> { return root.string(); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result.size(), kMaxLocations);
  EXPECT_EQ(answer->result.back().range.start.line, 499U) << "the cap keeps the most relevant";
}

}  // namespace
}  // namespace tolvex::assistant_resources::code_intel
