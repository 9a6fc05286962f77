#pragma once
// export_diagnostics_bundle: one JSON file in "diagnostics" of the application
// home folder, a picture of the program at that moment with nothing secret in
// it (see sanitize.h).
//
//   auto result = TRY(export_diagnostics_bundle_core(deps));   // result.file_path

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "diagnostics_bundle/sanitize.h"
#include "types/json_codec.h"

namespace tolvex::types {
struct AppSettings;
}
namespace tolvex::runtime {
struct RuntimePoolSnapshot;
}

namespace tolvex::diagnostics_bundle {

inline constexpr std::size_t kMaxStoreKeys = 80;
inline constexpr std::size_t kMaxRendererLogEntries = 200;
inline constexpr std::size_t kMaxLabelScalars = 120;

struct DiagnosticsBundleExportResult {
  std::string file_path;
  std::string generated_at;
};

struct DiagnosticsExportDeps {
  // The application home folder; its error is the export's.
  std::function<Result<std::filesystem::path>()> home;
  std::function<types::AppSettings()> settings;
  std::function<runtime::RuntimePoolSnapshot(const types::AppSettings&)> runtime_pool;
  std::function<std::int64_t()> now_ms;
};

// Null for a missing file; {"diagnosticReadError": ...} for one that cannot
// be read or parsed.
nlohmann::json read_json_file_best_effort(const std::filesystem::path& path);

nlohmann::json collect_environment_summary(const Sanitizer& sanitizer, bool home_resolved);
nlohmann::json collect_client_store_summary(const Sanitizer& sanitizer, const std::filesystem::path& home);
nlohmann::json collect_renderer_diagnostics(const Sanitizer& sanitizer, const Result<std::filesystem::path>& home,
                                            const nlohmann::json& client_store_summary);
nlohmann::json sanitize_renderer_diagnostic_entry(const Sanitizer& sanitizer, const nlohmann::json& element);

Result<DiagnosticsBundleExportResult> export_diagnostics_bundle_core(const DiagnosticsExportDeps& deps);

}  // namespace tolvex::diagnostics_bundle

TOLVEX_DECLARE_RECORD(tolvex::diagnostics_bundle::DiagnosticsBundleExportResult);
