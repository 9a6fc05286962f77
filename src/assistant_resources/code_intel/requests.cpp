// The two commands: the symbol under the cursor, searched, de-duplicated,
// ordered by relevance and capped.

#include <system_error>
#include <unordered_set>

#include "assistant_resources/code_intel/code_intel.h"
#include "core/file_io.h"
#include "types/json_io.h"

namespace tolvex::assistant_resources::code_intel {

namespace {

// What both commands need once a request has passed its checks. `root` is canonical, and `symbol`
// owns its text, so the file snapshot need not outlive prepare.
struct Prepared {
  LanguageKind language;
  std::filesystem::path root;
  CursorSymbol symbol;
};

// Runs the checks from cheapest to dearest: the extension first, then the workspace look-up, and
// only then the disk. The first failure ends the request with its own message, so code after
// prepare can rely on a known language, an existing root and a symbol.
Result<Prepared> prepare(const CodeIntelRequest& request, const WorkspaceRootLookup& workspace_root) {
  auto language = LanguageKind::from_path(request.file_path);
  if (!language) return Err("Code intelligence currently supports YAML, Python, TS/JS, Go, and Java files");
  // Calling an empty std::function would throw, so a missing look-up is answered as an unknown
  // workspace.
  if (!workspace_root) return Err("Workspace not found");
  auto folder = TRY(workspace_root(request.workspace_id));
  std::error_code ec;
  // read_file_snapshot compares the file's canonical path with this one component by component; a
  // root still holding a link would make files inside it look foreign.
  auto root = std::filesystem::canonical(folder, ec);
  if (ec) return Err("Failed to resolve workspace root: " + core::os_error_text(ec));
  auto file = TRY(read_file_snapshot(root, request.file_path));
  auto symbol = symbol_at_cursor_for_language(file.text, request.line, request.character, *language);
  if (!symbol) return Err("No symbol under cursor");
  return Prepared{.language = *language, .root = std::move(root), .symbol = std::move(*symbol)};
}

// The order matters: duplicates go first so they take up no places, and sorting comes before the
// cut so that the least relevant entries are the ones dropped. With 700 found and 250 of them
// duplicates, 450 remain and nothing is cut.
std::vector<CodeIntelLocation> finish(std::vector<CodeIntelLocation> found, const CodeIntelRequest& request,
                                      const Prepared& prepared) {
  auto out = dedupe_locations(std::move(found));
  sort_locations_by_relevance(out, request.file_path, prepared.language, prepared.symbol.symbol,
                              prepared.symbol.looks_like_call);
  if (out.size() > kMaxLocations) out.resize(kMaxLocations);
  return out;
}

// Matches by location_key, so an entry goes when its key equals that of a definition, whichever
// search found it. The rest keep their order, and an empty `definitions` removes nothing.
void remove_keys_of(std::vector<CodeIntelLocation>& from, const std::vector<CodeIntelLocation>& definitions) {
  std::unordered_set<std::string> keys;
  for (const auto& d : definitions) keys.insert(location_key(d));
  std::erase_if(from, [&](const CodeIntelLocation& l) { return keys.contains(location_key(l)); });
}

}  // namespace

Result<CodeIntelDefinitionResponse> code_intel_definition(const CodeIntelRequest& request,
                                                          const WorkspaceRootLookup& workspace_root) {
  auto prepared = TRY(prepare(request, workspace_root));
  // For a YAML request these are the Java files, since the key is looked up in the code that binds
  // it.
  auto files = collect_language_files(prepared.root, prepared.language);
  std::vector<CodeIntelLocation> found;
  if (prepared.language == LanguageKind::Yaml) {
    auto matches = find_yaml_to_java(prepared.root, prepared.symbol.symbol, files);
    // A key that no binding class defines still leads somewhere: the places that read it are
    // offered instead. The two sets are not mixed.
    found = matches.definitions.empty() ? std::move(matches.references) : std::move(matches.definitions);
  } else {
    found = find_definitions(prepared.root, prepared.language, prepared.symbol, files);
  }
  // The request's position is echoed as it came in, not moved to the start of the symbol. An empty
  // `result` is a success, not an error.
  return CodeIntelDefinitionResponse{.file_path = request.file_path,
                                     .line = request.line,
                                     .character = request.character,
                                     .language = std::string(prepared.language.display_name()),
                                     .result = finish(std::move(found), request, prepared)};
}

Result<CodeIntelReferencesResponse> code_intel_references(const CodeIntelRequest& request,
                                                          const WorkspaceRootLookup& workspace_root) {
  auto prepared = TRY(prepare(request, workspace_root));
  // An absent flag means false, and the response reports this resolved value.
  bool include = request.include_declaration.value_or(false);
  auto files = collect_language_files(prepared.root, prepared.language);
  std::vector<CodeIntelLocation> found;
  if (prepared.language == LanguageKind::Yaml) {
    auto matches = find_yaml_to_java(prepared.root, prepared.symbol.symbol, files);
    // Both sets come from one pass over the Java files, so the definitions are at hand whether
    // they are to be added or taken out.
    auto definitions = dedupe_locations(std::move(matches.definitions));
    found = std::move(matches.references);
    // Adding may repeat a place that is already among the references; finish removes such repeats.
    // Without the flag, a place that is both a definition and a reference is left out.
    if (include)
      found.insert(found.end(), definitions.begin(), definitions.end());
    else
      remove_keys_of(found, definitions);
  } else {
    found = find_references(prepared.root, prepared.language, prepared.symbol, files);
    // The second search over the files runs only when definitions must be taken out. With the flag
    // set, the result of find_references is used as it is and no definitions are added to it.
    if (!include)
      remove_keys_of(found, dedupe_locations(find_definitions(prepared.root, prepared.language, prepared.symbol, files)));
  }
  return CodeIntelReferencesResponse{.file_path = request.file_path,
                                     .line = request.line,
                                     .character = request.character,
                                     .include_declaration = include,
                                     .language = std::string(prepared.language.display_name()),
                                     .result = finish(std::move(found), request, prepared)};
}

}  // namespace tolvex::assistant_resources::code_intel

namespace ci = tolvex::assistant_resources::code_intel;
using tolvex::types::field;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;

// The schema is a function-local static: built on the first call, thread-safe under the C++ rules,
// and valid for later callers by reference. The other schemas below work the same way.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelPosition>::schema() {
  using R = ci::CodeIntelPosition;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelPosition", {field<&R::line>("line", Presence::Required), field<&R::character>("character", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelRange>::schema() {
  using R = ci::CodeIntelRange;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelRange", {field<&R::start>("start", Presence::Required), field<&R::end>("end", Presence::Required)});
  return schema;
}

// `uri` and `path` are separate required members, so whoever builds a location must fill both.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelLocation>::schema() {
  using R = ci::CodeIntelLocation;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelLocation", {field<&R::uri>("uri", Presence::Required), field<&R::path>("path", Presence::Required),
                            field<&R::range>("range", Presence::Required)});
  return schema;
}

// The JSON names are camelCase while the members are not, so renaming a member leaves the wire
// format alone, but changing a string here breaks callers. Only includeDeclaration is not marked
// required, matching its std::optional member.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelRequest>::schema() {
  using R = ci::CodeIntelRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelRequest",
      {field<&R::workspace_id>("workspaceId", Presence::Required), field<&R::file_path>("filePath", Presence::Required),
       field<&R::line>("line", Presence::Required), field<&R::character>("character", Presence::Required),
       field<&R::include_declaration>("includeDeclaration")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelDefinitionResponse>::schema() {
  using R = ci::CodeIntelDefinitionResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelDefinitionResponse",
      {field<&R::file_path>("filePath"), field<&R::line>("line"), field<&R::character>("character"),
       field<&R::language>("language"), field<&R::result>("result")});
  return schema;
}

// Differs from the definition response by includeDeclaration, which carries the value actually
// applied, so a caller that left it out sees false.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<ci::CodeIntelReferencesResponse>::schema() {
  using R = ci::CodeIntelReferencesResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "CodeIntelReferencesResponse",
      {field<&R::file_path>("filePath"), field<&R::line>("line"), field<&R::character>("character"),
       field<&R::include_declaration>("includeDeclaration"), field<&R::language>("language"),
       field<&R::result>("result")});
  return schema;
}
