/*
 * Pins how a project-relative path is sorted into a language, a layer, a role and a module label,
 * and whether it counts as a manifest or as ignored. The tests are tables of calls on plain
 * strings, and the paths in them need not exist on disk. The language table spells out the
 * extension argument by hand, while the layer and role table derives it through extension_of.
 * Several rows come in near-identical pairs, so a change in rule order or matching flips one of
 * them.
 */
#include <gtest/gtest.h>

#include <string>

#include "project_map_relations/file_classification/file_classification.h"

namespace tolvex::project_map_relations::file_classification {
namespace {

// The extension as the scan derives it: after the last "." of the last
// component, lower-cased.
std::string extension_of(const std::string& path) {
  auto base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  auto dot = base.rfind('.');
  // A dot at the front starts a hidden name, not an extension: ".env" gives "", while
  // "app.test.js" gives "js".
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = base.substr(dot + 1);
  // tolower is undefined for negative values, so the bytes of a non-ASCII name pass through
  // unsigned char first.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The file name outranks the extension: "CMakeLists.txt" is cmake where "notes.txt" is text. The
// extension is compared as given, so "TS" stays unknown; lower-casing is the caller's part.
TEST(FileClassification, Languages) {
  struct Case {
    std::string path, ext, language;
  } cases[] = {
      {"Dockerfile", "", "dockerfile"},       {"docker/Dockerfile.prod", "prod", "dockerfile"},
      {"dockerfile.yml", "yml", "dockerfile"}, {"Makefile", "", "makefile"},
      {"makefile.am", "am", "makefile"},      {"GNUmakefile", "", "unknown"},
      {"CMakeLists.txt", "txt", "cmake"},     {"notes.txt", "txt", "text"},
      {"include/a.h", "h", "cpp"},            {"x.mjs", "mjs", "javascript"},
      {"bin/tool", "", "unknown"},            {"A.TS", "TS", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(language_for_project_file(c.path, c.ext), c.language) << c.path;
}

TEST(FileClassification, Manifests) {
  for (const char* yes : {"Cargo.toml", "web/package.json", "requirements-dev.txt", "App.csproj", "infra/main.tf",
                          "Dockerfile.dev"})
    EXPECT_TRUE(is_manifest_path(yes)) << yes;
  // "requirements.md" begins like the accepted "requirements-dev.txt", so a matching start alone
  // is not enough.
  for (const char* no : {"package-lock.json", "tsconfig.json", "ab", "requirements.md"})
    EXPECT_FALSE(is_manifest_path(no)) << no;
}

TEST(FileClassification, LayersAndRoles) {
  // Position matters for some folders: "app/server/index.ts" is backend, "server/index.ts" is
  // frontend. Rule order matters too: a .tsx file under hooks is a component, and "src/Dockerfile"
  // takes its layer from src but stays a manifest by role.
  struct Case {
    std::string path, layer, role;
  } cases[] = {
      {"src/tests/a.rs", "test", "module"},
      {"tests/test_api.py", "backend", "unknown"},
      {"src/app.test.js", "frontend", "unknown"},
      {"src/config.json", "frontend", "config"},
      {"src/styles/app.scss", "style", "style"},
      {"README.md", "docs", "document"},
      {"docs/guide.txt", "docs", "unknown"},
      {"server/index.ts", "frontend", "unknown"},
      {"app/server/index.ts", "backend", "unknown"},
      {"src/main/java/App.kt", "backend", "unknown"},
      {"lib/x.go", "backend", "unknown"},
      {"infra/main.tf", "config", "manifest"},
      {"assets/logo.png", "unknown", "unknown"},
      {"src/users/list.ts", "frontend", "hook"},
      {"src/hooks/useAuth.tsx", "frontend", "component"},
      {"src/prototypes.ts", "frontend", "type"},
      {"src/api/routes/index.ts", "backend", "route"},
      {"src/api/routes/user.ts", "backend", "hook"},
      {"db/migrations/001.rb", "backend", "migration"},
      {"schema.sql", "config", "migration"},
      {"infra/vars.hcl", "config", "infra"},
      {"src/model/order.ts", "frontend", "entity"},
      {"src/lib.rs", "backend", "module"},
      {"Dockerfile", "config", "manifest"},
      {"src/Dockerfile", "frontend", "manifest"},
  };
  for (const auto& c : cases) {
    auto ext = extension_of(c.path);
    EXPECT_EQ(classify_layer(c.path, ext), c.layer) << c.path;
    EXPECT_EQ(classify_role(c.path, ext), c.role) << c.path;
  }
}

TEST(FileClassification, IgnoredFoldersAndModules) {
  for (const char* yes : {"a/node_modules/x.js", "target/debug/a", ".git/config", "dist"})
    EXPECT_TRUE(is_builtin_ignored_path(yes)) << yes;
  // Whole components are compared, with case: "distance.ts" does not match "dist", nor "Build" the
  // ignored folder.
  for (const char* no : {"Build/a.ts", "builds/a.ts", "src/distance.ts"}) EXPECT_FALSE(is_builtin_ignored_path(no)) << no;

  const std::string native = "src-tauri/src/";
  // Without a feature or native module to name, the label falls back to the first component, as
  // "src/features" gives "src".
  struct Case {
    std::string path, label;
  } cases[] = {{"README.md", "README.md"},
               {"src/app.ts", "src"},
               {"src/features/auth/Login.tsx", "frontend:auth"},
               {"src/features/x", "frontend:x"},
               {"src/features", "src"},
               {native + "commands.rs", "backend:commands"},
               {native + "project_map/mod.rs", "backend:project_map"},
               {native + "a.rs.rs", "backend:a"},
               {"Src/features/a/b.ts", "Src"}};
  for (const auto& c : cases) EXPECT_EQ(module_label(c.path), c.label) << c.path;
}

}  // namespace
}  // namespace tolvex::project_map_relations::file_classification
