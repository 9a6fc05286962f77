#pragma once
// The canvas index "index.json": rebuilt from the documents when an import
// finds none, and the list of documents to keep when the root is compacted.
//
//   TRY(storage::with_storage_lock(root / "index.json", [&] { return compact_project_canvas_root(root); }));

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::project_canvas {

// An orphan document younger than this may be one the page is creating (it
// writes the document, then the index), so compaction leaves it alone.
inline const core::NamedTimeout kOrphanGrace{"project_canvas.orphan_grace", std::chrono::seconds(60)};

struct ProjectCanvasCompactResponse {
  std::uint64_t deleted_documents = 0;
  std::uint64_t deleted_temp_files = 0;
};

// The member's trimmed text when it is a non-empty string.
std::optional<std::string> value_string(const nlohmann::json& object, std::string_view key);

// Builds and writes "index.json" from the documents when none exists.
Status synthesize_index_from_canvas_documents(const std::filesystem::path& root);

// Deletes leftover index temporaries and documents no index entry names.
// Called with the lock of the root's "index.json" held.
Result<ProjectCanvasCompactResponse> compact_project_canvas_root(const std::filesystem::path& root);

}  // namespace tolvex::project_canvas

TOLVEX_DECLARE_RECORD(tolvex::project_canvas::ProjectCanvasCompactResponse);
