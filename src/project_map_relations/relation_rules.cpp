/*
 * Derives the relations between scanned files and notes repeated findings as duplicates.
 * derive_relations first fills lookup tables from the files and their texts, then runs the line
 * rules over each text. Their findings wait in per-batch lists and enter one RelationSink in file
 * order, because the sink keeps the first of each key and so the order decides whose evidence
 * survives. Rules on file names, manifest folders and shared stems follow, and the indexes are
 * built last. append_duplicate_repair_issue turns a kept relation and a source file into the JSON
 * of one repair issue.
 */
#include "project_map_relations/relation_rules.h"

#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "project_map_relations/relation_resolution/calls.h"
#include "project_map_relations/relation_resolution/imports.h"
#include "project_map_relations/runs.h"
#include "types/json_writer.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
using project_map_api_contracts::ScannedFile;
using namespace relation_resolution;

namespace {

// Bounds the configures relations of one manifest, so that one at the root of a large tree does
// not add a relation for each file. The contains relations have no such bound.
constexpr std::size_t kMaxConfiguresPerManifest = 120;

bool in(std::string_view value, std::initializer_list<std::string_view> set) {
  for (auto v : set)
    if (value == v) return true;
  return false;
}

// Filled before the rules that use them run and only read afterwards, so batches can share them
// without locks. Where two files claim the same path, basename, Java type or command, the later
// one replaces the earlier.
struct Tables {
  PathTable paths;
  // Keyed by lower-cased basename, so lookups must be lower case too; folders play no part.
  std::map<std::string, std::string, std::less<>> basenames;
  JavaTypeIndex java_types;
  std::map<std::string, std::string, std::less<>> commands;
  SymbolIndex symbols;
};

// Ids as small numbers: the first file index that carries each id (two paths
// that differ only in letter case share one id).
class IdKeys {
 public:
  explicit IdKeys(const std::vector<ScannedFile>& files) {
    keys_.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) keys_.try_emplace(files[i].id, static_cast<std::uint32_t>(i));
  }
  // An id that no file carries gets a number from 2^31 up, which cannot meet a file index while
  // there are fewer than 2^31 files. The map grows with each such id, so the numbers differ: with
  // 10 known ids the first unknown one gets 2^31 + 10, the next 2^31 + 11.
  std::uint32_t of(std::string_view id) {
    if (auto it = keys_.find(id); it != keys_.end()) return it->second;
    return keys_.try_emplace(std::string(id), static_cast<std::uint32_t>(keys_.size() + (1u << 31))).first->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    // Hashing a view, together with the transparent equal_to, lets of() look up an id without
    // building a string.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> keys_;
};

// Keeps the first finding of each (source id, type, target id) as a relation
// and notes every later one as a duplicate of it.
class RelationSink {
 public:
  // The sink holds references and a view, so files, stage and the text behind started_at must
  // outlive it.
  RelationSink(const std::vector<ScannedFile>& files, std::string_view started_at, RelationStage& stage)
      : files_(files), started_at_(started_at), stage_(stage), ids_(files) {
    source_keys_.reserve(files.size());
    for (const auto& f : files) source_keys_.push_back(ids_.of(f.id));
  }

  // The observed text of the evidence is `prefix` followed by `observed`.
  void add(std::size_t source, std::string_view type, std::string_view target_id, std::string_view confidence,
           std::uint64_t line, std::string_view observed, std::string_view prefix = {}) {
    Key key{source_keys_[source], ids_.of(target_id), type};
    // The stored value is the position the new relation is about to take in stage_.relations. It
    // stays right only while that list is appended to and not reordered.
    auto [it, added] = seen_.try_emplace(key, static_cast<std::uint32_t>(stage_.relations.size()));
    if (!added) {
      // Pairs the file that repeated the finding with the position of the kept relation. When two
      // files share an id, this file need not be the one named in the kept evidence.
      stage_.duplicates.push_back({static_cast<std::uint32_t>(source), it->second});
      return;
    }
    const ScannedFile& from = files_[source];
    // Declared outside the branch because observed becomes a view of it and must stay valid until
    // evidence() has run.
    std::string joined;
    if (!prefix.empty()) {
      joined.reserve(prefix.size() + observed.size());
      joined.append(prefix).append(observed);
      observed = joined;
    }
    push_relation(stage_.relations, type, from.id, target_id, confidence,
                  evidence(from.path, line, observed, started_at_));
  }

 private:
  struct Key {
    std::uint32_t source;
    std::uint32_t target;
    // A view, so the type given to add() must outlive the sink; the rules pass string literals.
    std::string_view type;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<std::string_view>{}(k.type);
      // Source and target fill the two halves of one 64-bit value, so source 3 and target 7 give 3
      // * 2^32 + 7 and the reverse relation a different number. The shift needs a 64-bit size_t.
      h ^= (static_cast<std::size_t>(k.source) << 32 | k.target) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      return h;
    }
  };

  const std::vector<ScannedFile>& files_;
  std::string_view started_at_;
  RelationStage& stage_;
  IdKeys ids_;
  std::vector<std::uint32_t> source_keys_;
  std::unordered_map<Key, std::uint32_t, KeyHash> seen_;
};

// A finding of the per-line rules, kept until the findings before it have
// gone into the sink. Its texts point into the file's text or the tables,
// which outlive it, unless it owns them.
struct Finding {
  std::uint32_t source = 0;
  std::string_view type;
  std::string_view confidence;
  std::uint64_t line = 0;
  std::string_view target;
  std::string_view observed;
  // Owned texts are marked by flags instead of being viewed through target and observed: a view of
  // a short string inside the Finding would dangle when the growing vector moves it.
  std::string owned_target;
  std::string owned_observed;
  bool owns_target = false;
  bool owns_observed = false;
  bool calls = false;  // the observed text follows "calls "
};

// Collects one batch's findings without touching the sink, so batches can run side by side. into()
// replays them in the order they were added.
class Findings {
 public:
  void add(std::size_t source, std::string_view type, std::string_view target, std::string_view confidence,
           std::uint64_t line, std::string_view observed) {
    list_.push_back(Finding{.source = static_cast<std::uint32_t>(source),
                            .type = type,
                            .confidence = confidence,
                            .line = line,
                            .target = target,
                            .observed = observed});
  }
  // A target the finder made (not a table's text).
  void add_owned_target(std::size_t source, std::string_view type, std::string target, std::string_view confidence,
                        std::uint64_t line, std::string_view observed) {
    add(source, type, {}, confidence, line, observed);
    list_.back().owned_target = std::move(target);
    list_.back().owns_target = true;
  }
  // A call: the target and the candidate's text are the finder's own.
  void add_call(std::size_t source, std::string target, std::string candidate, std::uint64_t line) {
    Finding f{.source = static_cast<std::uint32_t>(source), .type = "calls", .confidence = "medium", .line = line};
    f.owned_target = std::move(target);
    f.owned_observed = std::move(candidate);
    f.owns_target = f.owns_observed = f.calls = true;
    list_.push_back(std::move(f));
  }
  void into(RelationSink& sink) const {
    for (const auto& f : list_)
      sink.add(f.source, f.type, f.owns_target ? std::string_view(f.owned_target) : f.target, f.confidence, f.line,
               f.owns_observed ? std::string_view(f.owned_observed) : f.observed, f.calls ? "calls " : "");
  }

 private:
  std::vector<Finding> list_;
};

// Applies the per-line rules to one file after another. It holds only references, so the root,
// tables, symbols and output list must outlive it.
class LineRules {
 public:
  LineRules(const fs::path& root, const Tables& tables, const std::vector<RelationshipSymbol>& symbols,
            Findings& out)
      : root_(root), t_(tables), symbols_(symbols), out_(out) {}

  // The index is the file's place in the full file list, not among the sources, because the sink
  // looks the source up there. Lines keep their indentation and are numbered from 1.
  void file(std::size_t index, const ScannedFile& file, std::string_view text) {
    JavaCallContext java;
    // Built once per file, since it needs the whole text; each line's calls are then resolved
    // against it.
    if (file.language == "java") java = build_java_call_resolution_context(file, text, t_.java_types, symbols_);
    const Rules rules = rules_for(file.language);
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
      start = end == std::string_view::npos ? text.size() : end + 1;
      if (line.ends_with('\r')) line.remove_suffix(1);
      apply(index, file, rules, ++number, line, java);
    }
  }

 private:
  enum class Family : std::uint8_t { Other, Script, Python, CFamily, Rust, Java };
  struct Rules {
    Family family = Family::Other;
    bool calls = false;
    bool markdown = false;
  };
  static Rules rules_for(std::string_view lang) {
    Rules r;
    if (in(lang, {"typescript", "javascript", "vue", "svelte"})) r.family = Family::Script;
    else if (lang == "python") r.family = Family::Python;
    else if (lang == "c" || lang == "cpp") r.family = Family::CFamily;
    else if (lang == "rust") r.family = Family::Rust;
    else if (lang == "java") r.family = Family::Java;
    // Chosen by exclusion, so a language without a family, such as go, is still searched for
    // calls.
    r.calls = !in(lang, {"xml", "json", "toml", "yaml", "text", "properties", "markdown"});
    r.markdown = lang == "markdown";
    return r;
  }

  // Turns a resolved path into a file id; a path that is not among the scanned files gives no
  // finding. An empty result from a resolver is accepted, so callers need no test of their own.
  void relate_path(std::size_t from, const std::optional<std::string>& rel, std::string_view confidence,
                   std::uint64_t line, std::string_view observed) {
    if (!rel) return;
    if (auto it = t_.paths.find(*rel); it != t_.paths.end())
      out_.add(from, "imports", it->second, confidence, line, observed);
  }

  void apply(std::size_t i, const ScannedFile& f, const Rules& rules, std::uint64_t n, std::string_view line,
             const JavaCallContext& java) {
    switch (rules.family) {
      case Family::Script: {
        for (const auto& spec : import_specifiers(line))
          relate_path(i, resolve_relative_import(root_, f.path, spec, t_.paths), "high", n, line);
        // The relation runs from the file to itself, so its first export line is kept and later
        // ones reach the sink as duplicates.
        if (unicode::trim_start(line).starts_with("export ")) out_.add(i, "exports", f.id, "medium", n, line);
        if (auto at = line.find("invoke("); at != std::string_view::npos) {
          // The 7 is the length of invoke( itself. Cutting the rest at a second invoke( ties the
          // quoted name to the first call: in invoke(name); invoke("load") the search does not
          // reach load.
          std::string_view rest = line.substr(at + 7);
          rest = rest.substr(0, rest.find("invoke("));
          if (auto name = first_quoted_value(rest))
            if (auto it = t_.commands.find(*name); it != t_.commands.end())
              out_.add(i, "bridges_to", it->second, "medium", n, line);
        }
        break;
      }
      case Family::Python:
        for (const auto& module : python_import_specifiers(line))
          relate_path(i, resolve_python_import(root_, f.path, module, t_.paths), "medium", n, line);
        break;
      case Family::CFamily: {
        std::string_view trimmed = unicode::trim(line);
        if (trimmed.size() > 7 && trimmed.starts_with("#include"))
          if (auto value = first_quoted_value(trimmed))
            relate_path(i, resolve_relative_import(root_, f.path, *value, t_.paths), "high", n, line);
        break;
      }
      case Family::Rust:
        for (const auto& use : rust_use_roots(line))
          relate_path(i, resolve_rust_use(root_, f.path, use, t_.paths), "medium", n, line);
        if (auto name = rust_mod_specifier(line))
          relate_path(i, resolve_rust_mod(root_, f.path, *name, t_.paths), "high", n, line);
        break;
      case Family::Java:
        // The Java resolver yields a file id rather than a path, so the path table is not
        // consulted. The id is a string of its own and moves into the finding.
        if (auto name = java_import_specifier(line))
          if (auto id = resolve_java_import(*name, t_.java_types))
            out_.add_owned_target(i, "imports", std::move(*id), "high", n, line);
        break;
      case Family::Other:
        break;
    }
    if (rules.calls) {
      for (auto& candidate : call_candidates_for_line(line)) {
        // Resolved before the candidate is moved into the finding as its evidence text. Java uses
        // the context of its file, other languages the project-wide symbol index.
        auto id = rules.family == Family::Java ? resolve_java_call_target(candidate, f.id, java)
                                               : resolve_call_target(candidate, f.id, t_.symbols);
        if (id) out_.add_call(i, std::move(*id), std::move(candidate), n);
      }
    }
    if (rules.markdown) {
      for (const auto& mention : document_path_mentions(line)) {
        // An exact path wins over a basename. The fallback looks up the whole mention in lower
        // case, so README.md can find docs/Readme.md; if several files have that basename, the
        // last one listed is taken.
        const std::string* id = nullptr;
        if (auto it = t_.paths.find(mention); it != t_.paths.end()) id = &it->second;
        else if (auto b = t_.basenames.find(core::ascii_lower(mention)); b != t_.basenames.end()) id = &b->second;
        if (id && *id != f.id) out_.add(i, "documents", *id, "medium", n, line);
      }
    }
  }

  const fs::path& root_;
  const Tables& t_;
  const std::vector<RelationshipSymbol>& symbols_;
  Findings& out_;
};

void file_name_conventions(const std::vector<ScannedFile>& files, const Tables& t, RelationSink& out) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ScannedFile& f = files[i];
    if (f.role == "test") continue;
    std::string stem = project_file_stem(f.basename);
    auto link = [&](std::string_view suffix, std::string_view type, std::string_view observed) {
      if (auto it = t.basenames.find(stem + std::string(suffix)); it != t.basenames.end())
        out.add(i, type, it->second, "medium", 1, observed);
    };
    for (std::string_view s : {".test.ts", ".test.tsx", ".spec.ts", ".spec.tsx", "test.java", "tests.java", "_test.rs"})
      link(s, "tested_by", "matched by test filename convention");
    for (std::string_view s : {".css", ".scss"}) link(s, "styled_by", "matched by style filename convention");
  }
}

void manifest_layout(const std::vector<ScannedFile>& files, RelationSink& out) {
  for (std::size_t mi = 0; mi < files.size(); ++mi) {
    const ScannedFile& m = files[mi];
    if (m.role != "manifest") continue;
    auto slash = m.path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : m.path.substr(0, slash);
    std::size_t configures = 0;
    for (const auto& f : files) {
      if (f.id == m.id) continue;
      // An empty folder means a manifest at the root, which covers all files. Otherwise the slash
      // test keeps folder app from taking apple/main.ts, and the size test keeps the index before
      // it in range.
      bool under = folder.empty() ||
                   (f.path.size() > folder.size() && f.path.starts_with(folder) && f.path[folder.size()] == '/');
      if (!under) continue;
      if (f.role == "manifest") out.add(mi, "contains", f.id, "medium", 1, "nested manifest discovered by project layout");
      if (configures < kMaxConfiguresPerManifest) {
        // Counts files offered to the sink, duplicates included, so the file order decides which
        // 120 are linked.
        ++configures;
        out.add(mi, "configures", f.id, "medium", 1, "manifest configures files in the same module");
      }
    }
  }
}

// Pairs files of equal stem once each, from the earlier file to the later. Groups above 8 members
// are skipped whole, which limits one stem to 28 relations (8 * 7 / 2), and stems under 3
// characters form no group.
void same_stem(const std::vector<ScannedFile>& files, RelationSink& out) {
  // An ordered map, so the relations come out in the same stem order on each run.
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (auto stem = project_file_stem(files[i].basename); stem.size() >= 3) groups[stem].push_back(i);
  for (const auto& [stem, members] : groups) {
    if (members.size() < 2 || members.size() > 8) continue;
    for (std::size_t a = 0; a < members.size(); ++a)
      for (std::size_t b = a + 1; b < members.size(); ++b)
        if (files[members[a]].id != files[members[b]].id)
          out.add(members[a], "related", files[members[b]].id, "low", 1, "same-stem project convention");
  }
}

}  // namespace

RelationStage derive_relations(const fs::path& scan_root, std::string_view started_at,
                               const std::vector<ScannedFile>& files,
                               const std::vector<project_map_api_contracts::ScannedFileText>& sources) {
  RelationStage stage;
  Tables t;
  for (const auto& f : files) {
    // Filled from all files, whether or not their text was read, so a relation can also point at a
    // file without a source.
    t.paths[f.path] = f.id;
    t.basenames[core::ascii_lower(f.basename)] = f.id;
  }
  // The per-file passes run side by side over runs of about even text size;
  // their results are taken in file order, as one pass would make them.
  std::vector<std::uint64_t> weights;
  weights.reserve(sources.size());
  for (const auto& source : sources) weights.push_back(source.second.size());

  struct FileFacts {
    std::optional<std::string> java_type;
    std::optional<std::string> java_package;
    std::vector<std::string> commands;
    std::vector<RelationshipSymbol> symbols;
  };
  // Batches of texts this size keep what waits to be merged small.
  constexpr std::uint64_t kBatchBytes = 8u << 20;
  // Position of the next source to merge. It relies on runs coming back in source order with one
  // entry per file.
  std::size_t merged = 0;
  in_batches<std::vector<FileFacts>>(
      weights, kBatchBytes,
      [&](std::size_t begin, std::size_t end) {
        // The work step must keep to its own list: t and stage are filled by the merge step, which
        // may run at the same time.
        std::vector<FileFacts> out(end - begin);
        for (std::size_t k = begin; k < end; ++k) {
          const auto& [file, text] = sources[k];
          auto& f = out[k - begin];
          if (file.language == "java") {
            f.java_type = java_declared_type(text);
            if (f.java_type) f.java_package = java_package_name(text);
          }
          if (file.language == "rust") f.commands = command_handler_names(text);
          f.symbols = relationship_symbols_for_file(file, text);
        }
        return out;
      },
      [&](std::vector<FileFacts> run) {
        for (auto& f : run) {
          const auto& file = sources[merged++].first;
          if (f.java_type) {
            t.java_types[*f.java_type] = file.id;
            // Both names lead to the file: type C in package a.b is found as C and as a.b.C.
            if (f.java_package) t.java_types[*f.java_package + "." + *f.java_type] = file.id;
          }
          for (const auto& name : f.commands) t.commands[name] = file.id;
          stage.symbols.insert(stage.symbols.end(), std::make_move_iterator(f.symbols.begin()),
                               std::make_move_iterator(f.symbols.end()));
        }
      });
  // Waits for the symbols of all sources, so a call can be resolved to a file that comes later in
  // the list.
  t.symbols = build_symbol_file_index(files, stage.symbols);

  RelationSink sink(files, started_at, stage);
  // The sources are the read files, in walk order, so each one's index in the
  // file list is found by moving forward through it.
  std::vector<std::size_t> file_index;
  file_index.reserve(sources.size());
  {
    // With files a, b, c and sources a, c the indexes become 0 and 2. This works only while the
    // sources keep the order of the file list.
    std::size_t at = 0;
    for (const auto& [file, text] : sources) {
      while (at < files.size() && files[at].path != file.path) ++at;
      // A source without a match ends the mapping, and it and those after it get no line rules.
      // read_weights is cut to the same length, which keeps file_index[k] in range below.
      if (at == files.size()) break;
      file_index.push_back(at);
    }
  }
  // The sink takes one batch's findings while the next is being found.
  std::vector<std::uint64_t> read_weights(weights.begin(), weights.begin() + static_cast<std::ptrdiff_t>(file_index.size()));
  in_batches<Findings>(
      read_weights, kBatchBytes,
      [&](std::size_t begin, std::size_t end) {
        // The rules read t and stage.symbols while the merge step appends to stage.relations and
        // stage.duplicates, so the first two must not change during this pass.
        Findings out;
        LineRules rules(scan_root, t, stage.symbols, out);
        for (std::size_t k = begin; k < end; ++k) rules.file(file_index[k], sources[k].first, sources[k].second);
        return out;
      },
      [&](Findings found) { found.into(sink); });
  // These passes use relation types that the line rules never use, so their place here shapes the
  // order of the relations but not which ones are kept.
  file_name_conventions(files, t, sink);
  manifest_layout(files, sink);
  same_stem(files, sink);

  // Comes after the last finding, so that the indexes cover all kept relations.
  stage.indexes = build_indexes(files, stage.relations);
  return stage;
}

void append_duplicate_repair_issue(std::string& out, const FileRelation& kept, const ScannedFile& source) {
  // Hundreds of thousands of these, alike but for three ids and a path: the
  // constant parts are copied whole, laid out as the file writer lays out an
  // object two levels down (members at six spaces, its brace at four).
  // The kept relation's id is "rel-" and the hash of the shared fingerprint;
  // the issue's id is the same hash after "repair-".
  std::string_view hash = std::string_view(kept.id).substr(4);
  // Starts at the brace and ends at the closing one: the indent before the object and the comma
  // between objects are left to the caller.
  out += "{\n      \"action\": \"quarantined\",\n      \"fileId\": ";
  types::append_json_string(out, kept.source_file_id);
  out += ",\n      \"id\": ";
  std::string id;
  id.reserve(7 + hash.size());
  id.append("repair-").append(hash);
  types::append_json_string(out, id);
  out += ",\n      \"kind\": \"duplicate-relation\",\n      \"message\": "
         "\"Duplicate deterministic relationship was quarantined.\",\n      \"path\": ";
  types::append_json_string(out, source.path);
  out += ",\n      \"relationId\": ";
  types::append_json_string(out, kept.id);
  out += ",\n      \"severity\": \"info\"\n    }";
}

}  // namespace tolvex::project_map_relations
