#include "project_map_relations/relation_rules.h"

#include <map>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "project_map_relations/relation_resolution/calls.h"
#include "project_map_relations/relation_resolution/imports.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
using project_map_api_contracts::ScannedFile;
using namespace relation_resolution;

namespace {

constexpr std::size_t kMaxConfiguresPerManifest = 120;

bool in(std::string_view value, std::initializer_list<std::string_view> set) {
  for (auto v : set)
    if (value == v) return true;
  return false;
}

struct Tables {
  PathTable paths;
  std::map<std::string, std::string, std::less<>> basenames;
  JavaTypeIndex java_types;
  std::map<std::string, std::string, std::less<>> commands;
  SymbolIndex symbols;
};

class LineRules {
 public:
  LineRules(const fs::path& root, std::string_view started_at, const Tables& tables,
            const std::vector<RelationshipSymbol>& symbols, std::vector<FileRelation>& out)
      : root_(root), started_at_(started_at), t_(tables), symbols_(symbols), out_(out) {}

  void file(const ScannedFile& file, std::string_view text) {
    JavaCallContext java;
    if (file.language == "java") java = build_java_call_resolution_context(file, text, t_.java_types, symbols_);
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
      start = end == std::string_view::npos ? text.size() : end + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      apply(file, ++number, line, java);
    }
  }

 private:
  void relate(const ScannedFile& from, std::string_view type, const std::string& to, std::string_view confidence,
              std::uint64_t line, std::string_view observed) {
    push_relation(out_, type, from.id, to, confidence, evidence(from.path, line, observed, started_at_));
  }
  void relate_path(const ScannedFile& from, const std::optional<std::string>& rel, std::string_view confidence,
                   std::uint64_t line, std::string_view observed) {
    if (!rel) return;
    if (auto it = t_.paths.find(*rel); it != t_.paths.end()) relate(from, "imports", it->second, confidence, line, observed);
  }

  void apply(const ScannedFile& f, std::uint64_t n, std::string_view line, const JavaCallContext& java) {
    const std::string& lang = f.language;
    if (in(lang, {"typescript", "javascript", "vue", "svelte"})) {
      for (const auto& spec : import_specifiers(line))
        relate_path(f, resolve_relative_import(root_, f.path, spec, t_.paths), "high", n, line);
      if (unicode::trim_start(line).starts_with("export ")) relate(f, "exports", f.id, "medium", n, line);
      if (auto at = line.find("invoke("); at != std::string_view::npos) {
        std::string_view rest = line.substr(at + 7);
        rest = rest.substr(0, rest.find("invoke("));
        if (auto name = first_quoted_value(rest))
          if (auto it = t_.commands.find(*name); it != t_.commands.end())
            relate(f, "bridges_to", it->second, "medium", n, line);
      }
    } else if (lang == "python") {
      for (const auto& module : python_import_specifiers(line))
        relate_path(f, resolve_python_import(root_, f.path, module, t_.paths), "medium", n, line);
    } else if (lang == "c" || lang == "cpp") {
      std::string_view trimmed = unicode::trim(line);
      if (trimmed.size() > 7 && trimmed.starts_with("#include"))
        if (auto value = first_quoted_value(trimmed))
          relate_path(f, resolve_relative_import(root_, f.path, *value, t_.paths), "high", n, line);
    } else if (lang == "rust") {
      for (const auto& use : rust_use_roots(line))
        relate_path(f, resolve_rust_use(root_, f.path, use, t_.paths), "medium", n, line);
      if (auto name = rust_mod_specifier(line))
        relate_path(f, resolve_rust_mod(root_, f.path, *name, t_.paths), "high", n, line);
    } else if (lang == "java") {
      if (auto name = java_import_specifier(line))
        if (auto id = resolve_java_import(*name, t_.java_types)) relate(f, "imports", *id, "high", n, line);
    }
    if (!in(lang, {"xml", "json", "toml", "yaml", "text", "properties", "markdown"})) {
      for (const auto& candidate : call_candidates_for_line(line)) {
        auto id = lang == "java" ? resolve_java_call_target(candidate, f.id, java)
                                 : resolve_call_target(candidate, f.id, t_.symbols);
        if (id) relate(f, "calls", *id, "medium", n, "calls " + candidate);
      }
    }
    if (lang == "markdown") {
      for (const auto& mention : document_path_mentions(line)) {
        std::optional<std::string> id;
        if (auto it = t_.paths.find(mention); it != t_.paths.end()) id = it->second;
        else if (auto b = t_.basenames.find(core::ascii_lower(mention)); b != t_.basenames.end()) id = b->second;
        if (id && *id != f.id) relate(f, "documents", *id, "medium", n, line);
      }
    }
  }

  const fs::path& root_;
  std::string_view started_at_;
  const Tables& t_;
  const std::vector<RelationshipSymbol>& symbols_;
  std::vector<FileRelation>& out_;
};

void file_name_conventions(const std::vector<ScannedFile>& files, const Tables& t, std::string_view started_at,
                           std::vector<FileRelation>& out) {
  for (const auto& f : files) {
    if (f.role == "test") continue;
    std::string stem = project_file_stem(f.basename);
    auto link = [&](std::string_view suffix, std::string_view type, std::string_view observed) {
      if (auto it = t.basenames.find(stem + std::string(suffix)); it != t.basenames.end())
        push_relation(out, type, f.id, it->second, "medium", evidence(f.path, 1, observed, started_at));
    };
    for (std::string_view s : {".test.ts", ".test.tsx", ".spec.ts", ".spec.tsx", "test.java", "tests.java", "_test.rs"})
      link(s, "tested_by", "matched by test filename convention");
    for (std::string_view s : {".css", ".scss"}) link(s, "styled_by", "matched by style filename convention");
  }
}

void manifest_layout(const std::vector<ScannedFile>& files, std::string_view started_at,
                     std::vector<FileRelation>& out) {
  for (const auto& m : files) {
    if (m.role != "manifest") continue;
    auto slash = m.path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : m.path.substr(0, slash);
    std::size_t configures = 0;
    for (const auto& f : files) {
      if (f.id == m.id) continue;
      bool under = folder.empty() ||
                   (f.path.size() > folder.size() && f.path.starts_with(folder) && f.path[folder.size()] == '/');
      if (!under) continue;
      if (f.role == "manifest")
        push_relation(out, "contains", m.id, f.id, "medium",
                      evidence(m.path, 1, "nested manifest discovered by project layout", started_at));
      if (configures < kMaxConfiguresPerManifest) {
        ++configures;
        push_relation(out, "configures", m.id, f.id, "medium",
                      evidence(m.path, 1, "manifest configures files in the same module", started_at));
      }
    }
  }
}

void same_stem(const std::vector<ScannedFile>& files, std::string_view started_at, std::vector<FileRelation>& out) {
  std::map<std::string, std::vector<const ScannedFile*>> groups;
  for (const auto& f : files)
    if (auto stem = project_file_stem(f.basename); stem.size() >= 3) groups[stem].push_back(&f);
  for (const auto& [stem, members] : groups) {
    if (members.size() < 2 || members.size() > 8) continue;
    for (std::size_t a = 0; a < members.size(); ++a)
      for (std::size_t b = a + 1; b < members.size(); ++b)
        if (members[a]->id != members[b]->id)
          push_relation(out, "related", members[a]->id, members[b]->id, "low",
                        evidence(members[a]->path, 1, "same-stem project convention", started_at));
  }
}

}  // namespace

RelationStage derive_relations(const fs::path& scan_root, std::string_view started_at,
                               const std::vector<ScannedFile>& files,
                               const std::vector<project_map_api_contracts::ScannedFileText>& sources) {
  RelationStage stage;
  Tables t;
  for (const auto& f : files) {
    t.paths[f.path] = f.id;
    t.basenames[core::ascii_lower(f.basename)] = f.id;
  }
  for (const auto& [file, text] : sources) {
    if (file.language == "java") {
      if (auto type = java_declared_type(text)) {
        t.java_types[*type] = file.id;
        if (auto package = java_package_name(text)) t.java_types[*package + "." + *type] = file.id;
      }
    }
    if (file.language == "rust")
      for (const auto& name : command_handler_names(text)) t.commands[name] = file.id;
    auto symbols = relationship_symbols_for_file(file, text);
    stage.symbols.insert(stage.symbols.end(), std::make_move_iterator(symbols.begin()),
                         std::make_move_iterator(symbols.end()));
  }
  t.symbols = build_symbol_file_index(files, stage.symbols);

  std::vector<FileRelation> found;
  LineRules rules(scan_root, started_at, t, stage.symbols, found);
  for (const auto& [file, text] : sources) rules.file(file, text);
  file_name_conventions(files, t, started_at, found);
  manifest_layout(files, started_at, found);
  same_stem(files, started_at, found);

  auto [kept, repairs] = dedupe_relations(std::move(found));
  stage.indexes = build_indexes(files, kept);
  stage.relations = std::move(kept);
  stage.repair_issues = std::move(repairs);
  return stage;
}

}  // namespace tolvex::project_map_relations
