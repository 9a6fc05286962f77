#pragma once
// Java and Kotlin source indexes (declared class, collaborator fields, method
// bodies) and the static call chains resolved from a handler through them.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project_map_api_contracts/types.h"

namespace tolvex::project_map_api_contracts {

// Path to text; looked up by path only, so hashed.
using FileContents = std::unordered_map<std::string, std::string_view>;

// One (path, index) pair per Java or Kotlin file, in scan order.
std::vector<std::pair<std::string, JavaSourceIndex>> build_java_source_indexes(
    std::span<const ScannedFileText> files);
JavaSourceIndex build_java_source_index(const ScannedFile& file, std::string_view content);

// The indexes by file path, and the indexed methods by name and by the class
// names a call's target type can match (the class itself, the name before an
// "Impl" ending and each of its suffixes, each part after a "."), each list in
// the order a search over the files in byte order of their paths (methods in
// file order) meets them. A call site finds its first match in a few lookups
// instead of a walk over every method of every file.
struct JavaSourceIndexes {
  std::map<std::string, JavaSourceIndex> by_path;
  std::unordered_map<std::string_view, const JavaSourceIndex*> by_path_hashed;
  struct Entry {
    std::size_t order = 0;
    const JavaIndexedMethod* method = nullptr;
  };
  std::unordered_map<std::string, std::vector<Entry>> lookup;

  JavaSourceIndexes() = default;
  JavaSourceIndexes(const JavaSourceIndexes&) = delete;
  JavaSourceIndexes& operator=(const JavaSourceIndexes&) = delete;
  JavaSourceIndexes(JavaSourceIndexes&&) = default;
  JavaSourceIndexes& operator=(JavaSourceIndexes&&) = default;

  const JavaSourceIndex* index_of(std::string_view path) const {
    auto it = by_path_hashed.find(path);
    return it == by_path_hashed.end() ? nullptr : it->second;
  }
  // The first indexed method named `name` whose class matches `target_type`.
  const JavaIndexedMethod* find(std::string_view name, std::string_view target_type) const;
};
JavaSourceIndexes index_java_sources(std::vector<std::pair<std::string, JavaSourceIndex>> pairs);

std::optional<ApiCallChain> extract_java_resolved_api_call_chain(const std::string& endpoint_id,
                                                                 const ApiRouteCandidate& route,
                                                                 const FileContents& contents,
                                                                 const JavaSourceIndexes& indexes,
                                                                 std::string_view observed_at);

}  // namespace tolvex::project_map_api_contracts
