#pragma once
// The downloadable whisper models, where their files live and the status the
// page shows for one of them.
//
//   auto id = resolve_model_id(catalogue, requested, settings_model_id);
//   auto path = TRY(model_path(catalogue, TRY(model_dir(data_dir)), id));

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::dictation {

inline constexpr std::string_view kDefaultModelId = "base";

enum class DictationModelState { Missing, Downloading, Ready, Error };

struct DictationDownloadProgress {
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;  // none when the server announced no length
};

struct DictationModelStatus {
  DictationModelState state = DictationModelState::Missing;
  std::string model_id;
  std::optional<DictationDownloadProgress> progress;
  std::optional<std::string> error;
  std::optional<std::string> path;

  bool operator==(const DictationModelStatus&) const = default;
};

struct DictationModelEntry {
  std::string id;
  std::string file_name;
  std::string url;
  std::string sha256;  // 64 lower-case hex digits of the whole file
};

using Catalogue = std::vector<DictationModelEntry>;

// The five models the program offers. A build with
// TOLVEX_DICTATION_TEST_CATALOGUE serves them from the test server instead
// (see catalogue.cpp); no setting changes where a model comes from.
std::shared_ptr<const Catalogue> builtin_catalogue();

// The row with exactly this id (case-sensitive), or null.
const DictationModelEntry* model_info(const Catalogue& catalogue, std::string_view id);

// "models/whisper" in the data folder. A data folder that could not be
// resolved is an error naming it: models never land in the working folder.
Result<std::filesystem::path> model_dir(const Result<std::filesystem::path>& data_dir);
// "Unknown dictation model: {}" for an id outside the catalogue.
Result<std::filesystem::path> model_path(const Catalogue& catalogue, const std::filesystem::path& dir,
                                         std::string_view id);
Result<std::filesystem::path> model_temp_path(const Catalogue& catalogue, const std::filesystem::path& dir,
                                              std::string_view id);

DictationModelStatus missing_status(std::string_view id);
DictationModelStatus ready_status(std::string_view id, const std::filesystem::path& path);
DictationModelStatus error_status(std::string_view id, std::string message);
DictationModelStatus downloading_status(std::string_view id, DictationDownloadProgress progress);

// The id a command means: the requested one when given (as given), else the
// setting when it is not blank (untrimmed), else "base"; an id outside the
// catalogue becomes "base".
std::string resolve_model_id(const Catalogue& catalogue, const std::optional<std::string>& requested,
                             std::string_view setting);

}  // namespace tolvex::dictation

namespace tolvex::types {
template <>
struct EnumTraits<dictation::DictationModelState> {
  static constexpr std::array<std::string_view, 4> names{"missing", "downloading", "ready", "error"};
};
}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::dictation::DictationDownloadProgress);
TOLVEX_DECLARE_RECORD(tolvex::dictation::DictationModelStatus);
