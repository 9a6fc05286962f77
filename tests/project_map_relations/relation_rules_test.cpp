/*
 * Runs the relation rules end to end over a small project in several languages, written to a
 * temporary folder. The scan walk supplies the files and their sources, derive_relations turns
 * them into relations, duplicates and indexes, and the test maps the file ids back to paths to
 * compare readable edges. The expected edges are a subset, so rules may add others without failing
 * the test, apart from the few that are ruled out by name.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <tuple>

#include "project_map_relations/relation_resolution/calls.h"
#include "project_map_relations/relation_rules.h"
#include "project_map_relations/scan.h"
#include "support/temp_dir.h"

namespace tolvex::project_map_relations {
namespace {

// (source path, type, target path, confidence) of every kept relation.
using Edge = std::tuple<std::string, std::string, std::string, std::string>;

TEST(RelationRules, MultiLanguageFixture) {
  testing::TempDir dir("tolvex-rules");
  // The constant stops before the closing bracket, which is why the fixture adds "]" itself.
  const std::string attr(relation_resolution::kNativeCommandAttribute);
  dir.write("package.json", "{}");
  // "BUTTON.CSS" has to find src/Button.css, so a mention matches without regard to case and
  // without its folder.
  dir.write("README.md", "See src/app.ts and BUTTON.CSS, not README.md.");
  // Only "list_items" has a native function of that name in commands.rs, and the bridges_to edge
  // comes from that pair.
  dir.write("src/app.ts",
            "import { a } from './lib/a'\nexport const x = 1;\nawait invoke('list_items'); invoke('other')\n");
  dir.write("src/lib/a.ts", "export function helper() {}\n");
  dir.write("src/Button.tsx", "export default function Button() {}\n");
  dir.write("src/Button.test.tsx", "test\n");
  dir.write("src/Button.css", ".b {}\n");
  dir.write("src-tauri/src/commands.rs", attr + "]\npub fn list_items() {}\n");
  dir.write("src-tauri/src/lib.rs", "mod commands;\nuse crate::commands;\n");
  dir.write("native/x.c", "#include \"./x.h\"\n#include \"x.h\"\n#include <stdio.h>\n");
  dir.write("native/x.h", "int x(void);\n");
  dir.write("py/pkg/api.py", "from .models import User\n");
  dir.write("py/pkg/models.py", "class User:\n    pass\n");
  // The file is Repo.java but the class is UserRepository, so the import and the call in
  // Service.java can't be matched by file name; they need the declared package and type.
  dir.write("java/Repo.java", "package com.acme;\npublic class UserRepository {\n  public void findAll() {\n  }\n}\n");
  dir.write("java/Service.java",
            "package com.acme;\nimport com.acme.UserRepository;\npublic class UserService {\n"
            "  private final UserRepository repo;\n  void run() { repo.findAll(); }\n}\n");

  auto walk = walk_scan_files(dir.path(), {});
  // Stops the test here on a failed walk, since the lines below dereference the result.
  ASSERT_TRUE(walk) << walk.error();
  auto stage = derive_relations(dir.path(), "2026-01-01T00:00:00+00:00", walk->files, walk->sources);
  std::map<std::string, std::string> path_of;
  // Ids mean little in a failure message, so edges are compared by path. An id that belongs to no
  // walked file would give an empty path and so a missing edge.
  for (const auto& f : walk->files) path_of[f.id] = f.path;
  std::set<Edge> edges;
  for (const auto& r : stage.relations)
    edges.emplace(path_of[r.source_file_id], r.relation_type, path_of[r.target_file_id], r.confidence);

  // A relation may point back at its own file, as the exports edge of app.ts and the styled_by
  // edge of Button.css do.
  std::set<Edge> expected_subset = {
      {"src/app.ts", "imports", "src/lib/a.ts", "high"},
      {"src/app.ts", "exports", "src/app.ts", "medium"},
      {"src/app.ts", "bridges_to", "src-tauri/src/commands.rs", "medium"},
      {"src/Button.tsx", "tested_by", "src/Button.test.tsx", "medium"},
      {"src/Button.tsx", "styled_by", "src/Button.css", "medium"},
      {"src/Button.css", "styled_by", "src/Button.css", "medium"},
      {"src/Button.test.tsx", "related", "src/Button.tsx", "low"},  // walk order: .css, .test.tsx, .tsx
      {"src-tauri/src/lib.rs", "imports", "src-tauri/src/commands.rs", "high"},
      {"native/x.c", "imports", "native/x.h", "high"},
      {"py/pkg/api.py", "imports", "py/pkg/models.py", "medium"},
      {"java/Service.java", "imports", "java/Repo.java", "high"},
      {"java/Service.java", "calls", "java/Repo.java", "medium"},
      {"README.md", "documents", "src/app.ts", "medium"},
      {"README.md", "documents", "src/Button.css", "medium"},
      {"package.json", "configures", "README.md", "medium"},
  };
  for (const auto& e : expected_subset)
    EXPECT_TRUE(edges.contains(e)) << std::get<0>(e) << " " << std::get<1>(e) << " " << std::get<2>(e);
  // The test file makes no file-name relation of its own, and a markdown
  // file never documents itself.
  for (const auto& [from, type, to, confidence] : edges) {
    EXPECT_FALSE(from == "src/Button.test.tsx" && (type == "tested_by" || type == "styled_by"));
    EXPECT_FALSE(from == "README.md" && type == "documents" && to == "README.md");
  }
  // The Rust module is imported twice (mod, then use): the fingerprint
  // leaves confidence out, so the first finding stays and the second is a
  // repair issue.
  ASSERT_FALSE(stage.duplicates.empty());
  const auto& repeat = stage.duplicates[0];
  EXPECT_EQ(walk->files[repeat.source_file].path, "src-tauri/src/lib.rs");
  EXPECT_EQ(path_of[stage.relations[repeat.kept].target_file_id], "src-tauri/src/commands.rs");
  EXPECT_EQ(stage.relations[repeat.kept].evidence[0].line, 1u);
  // Files without relations get an index entry too.
  EXPECT_EQ(stage.indexes.by_file.size(), walk->files.size());
}

}  // namespace
}  // namespace tolvex::project_map_relations
