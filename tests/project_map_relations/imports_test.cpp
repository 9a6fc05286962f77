/*
 * Covers the two steps that turn an import into a link between files. Extractors read a line or a
 * whole source text and return the specifiers it names; resolvers combine a specifier with the
 * importing file and look the result up in a table of known paths. An import that leads to no
 * known project file ends as nullopt, not as an error. The last test covers the separate index
 * that finds a file by a symbol's name.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project_map_relations/relation_resolution/imports.h"

namespace tolvex::project_map_relations::relation_resolution {
namespace {

using Strings = std::vector<std::string>;

// Script lines are read one at a time, so the closing line of a multi-line import yields nothing,
// while a line with two imports yields both in order.
TEST(ImportResolution, Extractors) {
  struct Case {
    std::string line;
    Strings specifiers;
  } script[] = {
      {"import { a } from './a'", {"./a"}},
      {"import x from 'react'", {"react"}},
      {"import './styles.css';", {"./styles.css"}},
      {"} from './later'", {}},
      {"const m = await import('./lazy')", {"./lazy"}},
      {"import a from './a'; const b = import('./b')", {"./a", "./b"}},
      {"import a from 'x from y'", {}},
      {"export * from \"./all\"", {"./all"}},
  };
  for (const auto& c : script) EXPECT_EQ(import_specifiers(c.line), c.specifiers) << c.line;
  EXPECT_EQ(python_import_specifiers("from .models import X"), Strings{".models"});
  EXPECT_EQ(python_import_specifiers("import os, sys as system"), (Strings{"os", "sys"}));
  EXPECT_EQ(python_import_specifiers("x = 1"), Strings{});
  EXPECT_EQ(java_import_specifier("import static org.example.Util.format;"), "org.example.Util.format");
  // A wildcard names a package and no single type, so there is nothing to resolve.
  EXPECT_EQ(java_import_specifier("import java.util.*;"), std::nullopt);
  EXPECT_EQ(java_package_name("// x\npackage com.acme.app;\nclass A {}"), "com.acme.app");
  EXPECT_EQ(java_declared_type("/**\n * Utility class for parsing\n */\npublic class Parser {}"), "for");
  EXPECT_EQ(java_declared_type("@Ann(Foo.class)\nclass Bar {}"), std::nullopt);
  EXPECT_EQ(rust_mod_specifier("mod parser;"), "parser");
  EXPECT_EQ(rust_mod_specifier("pub mod tests {"), std::nullopt);
  EXPECT_EQ(rust_use_roots("use crate::models::User;"), Strings{"crate::models"});
  EXPECT_EQ(rust_use_roots("use crate::{a, b};"), Strings{});
  EXPECT_EQ(rust_use_roots("use super::*;"), Strings{});
  EXPECT_EQ(rust_use_roots("use serde::Serialize;"), Strings{});
  // Punctuation is trimmed from both ends of a word, which is why "./build.sh." becomes
  // "/build.sh". A mention is only a candidate by shape: "v1.2" passes although it is no file.
  EXPECT_EQ(document_path_mentions("See docs/setup.md, then run ./build.sh. a.b x/y v1.2"),
            (Strings{"docs/setup.md", "/build.sh", "v1.2"}));
}

TEST(ImportResolution, Resolvers) {
  const std::filesystem::path root = "/work/ws";
  PathTable paths;
  // Three entries compete for "./a", so the first relative case also pins that a.ts beats a.tsx
  // and a/index.ts. The values are ids, but the resolvers answer with the key, the path.
  for (const char* p : {"src/a.ts", "src/a.tsx", "src/a/index.ts", "src/styles.css", "src/user.ts", "pkg/models.py",
                        "pkg/core/__init__.py", "src/parser/mod.rs", "src/util.rs", "src/net/client.rs"})
    paths[p] = std::string("id-") + p;
  struct Case {
    std::string importer, specifier;
    std::optional<std::string> target;
  } relative[] = {
      {"src/app.ts", "./a", "src/a.ts"},
      {"src/app.ts", "./styles.css", "src/styles.css"},
      {"src/app.ts", "./user.service", "src/user.ts"},
      {"src/app.ts", "react", std::nullopt},
      {"src/app.ts", "../../outside", std::nullopt},
  };
  for (const auto& c : relative)
    EXPECT_EQ(resolve_relative_import(root, c.importer, c.specifier, paths), c.target) << c.specifier;
  EXPECT_EQ(resolve_python_import(root, "pkg/api.py", ".models", paths), "pkg/models.py");
  // The first dot is the importer's folder, pkg/sub, and the second goes up to pkg; core is a
  // folder there, so its __init__.py is the target.
  EXPECT_EQ(resolve_python_import(root, "pkg/sub/a.py", "..core", paths), "pkg/core/__init__.py");
  EXPECT_EQ(resolve_python_import(root, "pkg/api.py", ".", paths), std::nullopt);
  EXPECT_EQ(resolve_rust_mod(root, "src/lib.rs", "parser", paths), "src/parser/mod.rs");
  EXPECT_EQ(resolve_rust_use(root, "src/net/client.rs", "super::util", paths), "src/util.rs");
  EXPECT_EQ(resolve_rust_use(root, "src/net/client.rs", "crate::client", paths), "src/net/client.rs");
  EXPECT_EQ(rust_crate_root("src-tauri/src/a/b.rs"), "src-tauri/src");
  EXPECT_EQ(normalized_candidate(root, "../ws/src/a.ts"), "src/a.ts");
  // Joined to /work/ws this becomes /work/other/a.ts, outside the root; the line before leaves the
  // root too but comes back into it.
  EXPECT_EQ(normalized_candidate(root, "../other/a.ts"), std::nullopt);
}

TEST(ImportResolution, SymbolIndexPrefersFilesThenEarlierEntries) {
  std::vector<project_map_api_contracts::ScannedFile> files{
      {.id = "f1", .basename = "index.ts"},
      {.id = "f2", .basename = "index.ts"},
      {.id = "f3", .basename = "OrderServiceImpl.java"},
  };
  std::vector<RelationshipSymbol> symbols{{.file_id = "f2", .name = "Index"}, {.file_id = "f2", .name = "Run_It"}};
  auto index = build_symbol_file_index(files, symbols);
  // Three entries claim this key: f1 and f2 by file name and f2 again by its symbol "Index". The
  // first file wins.
  EXPECT_EQ(index["index"], "f1");
  EXPECT_EQ(index["indexts"], "f1");
  // The key comes from the stem "OrderServiceImpl", lower-cased and without its "Impl" ending.
  EXPECT_EQ(index["orderservice"], "f3");
  EXPECT_EQ(index["run_it"], "f2");
  EXPECT_EQ(project_file_stem(".env"), "");
  EXPECT_EQ(canonical_symbol_key("Order-Service.Impl"), "orderserviceimpl");
}

}  // namespace
}  // namespace tolvex::project_map_relations::relation_resolution
