/*
 * Turns a project-relative path and its extension into fixed labels by plain string rules. The
 * path is lower-cased and tested against fragments, prefixes and endings, while the extension is
 * compared exactly as passed, so it has to arrive in lower case and without a dot. The layer and
 * role rules share the manifest, test-suffix and style checks, and their order carries meaning,
 * since one path can fit several rules. The ignore check and the module label instead split the
 * path at "/" and keep its letter case.
 */
#include "project_map_relations/file_classification/file_classification.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "core/unicode.h"
#include "project_map_api_contracts/text_helpers.h"

namespace tolvex::project_map_relations::file_classification {

namespace {

using project_map_api_contracts::kDesktopShellFolder;

bool any_of(std::string_view value, std::initializer_list<std::string_view> set) {
  for (auto v : set)
    if (value == v) return true;
  return false;
}
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}
bool ends_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (auto e : endings)
    if (text.ends_with(e)) return true;
  return false;
}

// The result is a view into the argument, so the caller's lower-cased string has to outlive it.
std::string_view base_name(std::string_view lower) {
  auto slash = lower.rfind('/');
  return slash == std::string_view::npos ? lower : lower.substr(slash + 1);
}

bool has_test_suffix(std::string_view lower) {
  return ends_any(lower, {".test.ts", ".spec.ts", ".test.tsx", ".spec.tsx", "test.java", "tests.java", "_test.rs"});
}

bool is_style_extension(std::string_view ext) { return any_of(ext, {"css", "scss", "sass", "less"}); }

// Keys are extensions without the dot. The array has more slots than pairs listed, and the
// remaining ones hold two empty strings, which the lookup has to step over.
constexpr std::array<std::pair<std::string_view, std::string_view>, 66> kLanguages = {{
    {"c", "c"},           {"h", "cpp"},         {"cc", "cpp"},        {"hh", "cpp"},         {"cpp", "cpp"},
    {"cxx", "cpp"},       {"hpp", "cpp"},       {"cs", "csharp"},     {"css", "css"},        {"scss", "css"},
    {"sass", "css"},      {"less", "css"},      {"dart", "dart"},     {"go", "go"},          {"gradle", "gradle"},
    {"htm", "html"},      {"html", "html"},     {"java", "java"},     {"js", "javascript"},  {"jsx", "javascript"},
    {"mjs", "javascript"}, {"cjs", "javascript"}, {"json", "json"},   {"kt", "kotlin"},      {"kts", "kotlin"},
    {"md", "markdown"},   {"mdx", "markdown"},  {"php", "php"},       {"properties", "properties"},
    {"py", "python"},     {"rb", "ruby"},       {"rs", "rust"},       {"sh", "shell"},       {"zsh", "shell"},
    {"bash", "shell"},    {"sql", "sql"},       {"svelte", "svelte"}, {"swift", "swift"},    {"tf", "terraform"},
    {"hcl", "terraform"}, {"txt", "text"},      {"toml", "toml"},     {"ts", "typescript"},  {"tsx", "typescript"},
    {"vue", "vue"},       {"xml", "xml"},       {"yml", "yaml"},      {"yaml", "yaml"},
}};

}  // namespace

std::string_view language_for_project_file(std::string_view relative_path, std::string_view extension) {
  std::string lower = core::ascii_lower(relative_path);
  std::string_view base = base_name(lower);
  // Names are tested before the extension, so "Dockerfile.dev" is "dockerfile" whatever its
  // extension, and "CMakeLists.txt" is "cmake" rather than "text".
  if (base.starts_with("dockerfile")) return "dockerfile";
  if (base.starts_with("makefile")) return "makefile";
  if (base == "cmakelists.txt") return "cmake";
  // Without the empty check, a file with no extension would match an unfilled slot and get an
  // empty label instead of "unknown".
  for (const auto& [ext, label] : kLanguages)
    if (!ext.empty() && ext == extension) return label;
  return "unknown";
}

bool is_manifest_path(std::string_view path) {
  std::string lower = core::ascii_lower(path);
  std::string_view base = base_name(lower);
  // The shortest name that can still match is a bare ".tf", three characters, so nothing is lost
  // by stopping here.
  if (base.size() < 3) return false;
  if (any_of(base, {"go.mod", "pom.xml", "gemfile", "cargo.toml", "package.json", "build.gradle", "pubspec.yaml",
                    "pubspec.yml", "composer.json", "package.swift", "pyproject.toml", "cmakelists.txt",
                    "settings.gradle", "build.gradle.kts", "requirements.txt", "docker-compose.yml",
                    "settings.gradle.kts", "docker-compose.yaml"}))
    return true;
  if (base.starts_with("dockerfile") || base.starts_with("makefile")) return true;
  if (base.starts_with("requirements") && base.ends_with(".txt")) return true;
  return ends_any(base, {".csproj", ".sln", ".tf"});
}

std::string_view classify_layer(std::string_view relative_path, std::string_view ext) {
  std::string lower = core::ascii_lower(relative_path);
  const std::string native_prefix = std::string(kDesktopShellFolder) + "/";
  // Tests come first so that "app/tests/login.rs" is "test" and not "backend". Both folder
  // patterns start with a slash, so they match a folder below another one.
  if (contains_any(lower, {"/tests/", "/test/"}) || has_test_suffix(lower)) return "test";
  if (is_style_extension(ext)) return "style";
  if (lower.starts_with("openspec/") || contains_any(lower, {"/openspec/"})) return "spec";
  if (lower.starts_with("docs/") || any_of(ext, {"md", "mdx"})) return "docs";
  // Has to stand before the "src/" rule below, which would otherwise label
  // "src/main/java/view.html" as "frontend".
  if (lower.starts_with(native_prefix) || lower.starts_with("src/main/java/")) return "backend";
  if (contains_any(lower, {"/server/", "/api/"})) return "backend";
  if (any_of(ext, {"rs", "kt", "py", "go", "cs", "rb", "kts", "php", "java"})) return "backend";
  // Server-side extensions have returned by now, so "src/main.go" was "backend" above. What is
  // left under "src/" is "frontend", even "src/data.json".
  if (lower.starts_with("src/")) return "frontend";
  if (any_of(ext, {"ts", "js", "tsx", "jsx", "vue", "htm", "html", "svelte"})) return "frontend";
  // Catches manifests whose extension is in no list here, such as "infra/main.tf" or "Gemfile".
  if (is_manifest_path(relative_path)) return "config";
  if (any_of(ext, {"xml", "yml", "hcl", "sql", "json", "toml", "yaml", "gradle", "properties"})) return "config";
  return "unknown";
}

std::string_view classify_role(std::string_view relative_path, std::string_view ext) {
  std::string lower = core::ascii_lower(relative_path);
  // Placed first so that "package.json" does not end as "config", nor "Package.swift" as
  // "unknown".
  if (is_manifest_path(relative_path)) return "manifest";
  if (contains_any(lower, {"/migrations/"}) || ext == "sql") return "migration";
  if (ext == "hcl") return "infra";
  if (has_test_suffix(lower)) return "test";
  // The ending ".tsx" decides before the folder rules below, so "src/services/Panel.tsx" is a
  // "component" and not a "service", while "Panel.test.tsx" has already been taken as a test.
  if (contains_any(lower, {"/components/"}) || lower.ends_with(".tsx")) return "component";
  if (contains_any(lower, {"/hooks/", "/use"})) return "hook";
  if (contains_any(lower, {"/services/", "/service/"})) return "service";
  if (contains_any(lower, {"/controller/", "/controllers/"})) return "controller";
  if (contains_any(lower, {"/repository/", "/repositories/"})) return "repository";
  if (contains_any(lower, {"/entity/", "/entities/", "/model/"})) return "entity";
  if (ends_any(lower, {"types.ts", "/types.rs"})) return "type";
  if (is_style_extension(ext)) return "style";
  if (contains_any(lower, {"commands.rs", "command_registry.rs"})) return "command";
  if (lower.starts_with("openspec/")) return "spec";
  if (contains_any(lower, {"/routes/", "/router/"})) return "route";
  if (any_of(ext, {"md", "mdx"})) return "document";
  if (ext == "rs") return "module";
  if (any_of(ext, {"xml", "yml", "json", "toml", "yaml", "gradle", "properties"})) return "config";
  return "unknown";
}

bool is_builtin_ignored_path(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    // With no slash left, find gives npos and substr takes the whole remainder as the last
    // component. Whole components are compared, so "a/build/b.ts" is ignored while "builder/a.ts"
    // is not.
    std::string_view part = rest.substr(0, slash);
    if (unicode::is_valid_utf8(part) &&
        any_of(part, {".git", ".hg", ".svn", "node_modules", "target", "dist", "build", "out", ".next", ".turbo",
                      ".vite", ".cache", ".tolvex", ".ravik", ".tovarine"}))
      return true;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return false;
}

std::string module_label(std::string_view relative_path) {
  std::vector<std::string_view> segments;
  std::string_view rest = relative_path;
  // Runs at least once, so even an empty path yields one empty segment and segments[0] below
  // exists.
  while (true) {
    auto slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // "src/features/chat/view.ts" becomes "frontend:chat". Shorter paths and other folders fall
  // through to their first segment, so "docs/a.md" becomes "docs".
  if (segments.size() >= 3) {
    if (segments[0] == "src" && segments[1] == "features") return "frontend:" + std::string(segments[2]);
    if (segments[0] == kDesktopShellFolder && segments[1] == "src") {
      // A module can be a folder or a single file at this level: "git/" and "git.rs" both give
      // "backend:git".
      std::string_view third = segments[2];
      while (third.ends_with(".rs")) third.remove_suffix(3);
      return "backend:" + std::string(third);
    }
  }
  return std::string(segments[0]);
}

}  // namespace tolvex::project_map_relations::file_classification
