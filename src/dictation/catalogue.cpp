/*
 * Turns a model id into a catalogue row, the row into file paths, and a model's condition into the
 * status record sent to the page. Callers first settle the id with resolve_model_id, get the
 * folder from model_dir and then ask for the final or the temporary path. The functions keep no
 * state of their own besides the schemas and, outside the test build, one catalogue built on first
 * use. Failures travel as Result errors with a readable text.
 */
#include "dictation/catalogue.h"

#include <system_error>

#include "core/crypto.h"
#include "core/env.h"
#include "core/unicode.h"

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::dictation::DictationDownloadProgress>::schema() {
  using R = tolvex::dictation::DictationDownloadProgress;
  // Built once, on the first call; the initialisation of a local static is thread-safe, so
  // concurrent first callers get the same schema.
  static const RecordSchema schema = make_record_schema<R>(
      "DictationDownloadProgress",
      {field<&R::downloaded_bytes>("downloadedBytes"), field<&R::total_bytes>("totalBytes", Presence::Nullable)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<tolvex::dictation::DictationModelStatus>::schema() {
  using R = tolvex::dictation::DictationModelStatus;
  // The three nullable fields are the optional ones: which of them are filled depends on the
  // state, as the *_status functions below show.
  static const RecordSchema schema = make_record_schema<R>(
      "DictationModelStatus",
      {field<&R::state>("state"), field<&R::model_id>("modelId"), field<&R::progress>("progress", Presence::Nullable),
       field<&R::error>("error", Presence::Nullable), field<&R::path>("path", Presence::Nullable)});
  return schema;
}

namespace tolvex::dictation {

namespace {

// Ends in a slash because the file name is appended to it directly.
constexpr std::string_view kModelHost = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

#ifdef TOLVEX_DICTATION_TEST_CATALOGUE
// The test build: every model is "<id> model bytes" on the tests' server.
Catalogue make_builtin() {
  std::string base = env::get_or("TOLVEX_TEST_DICTATION_URL", "http://127.0.0.1:9");
  Catalogue catalogue;
  for (const char* id : {"tiny", "base", "small", "medium", "large-v3"}) {
    std::string file = std::string("ggml-") + id + ".bin";
    // The digest is computed from the text the test server has to serve, for "tiny" the bytes
    // "tiny model bytes", so no table needs upkeep here.
    catalogue.push_back({id, file, base + "/" + file, crypto::sha256_hex(std::string(id) + " model bytes")});
  }
  return catalogue;
}
#else
Catalogue make_builtin() {
  struct Row {
    std::string_view id, file_name, sha256;
  };
  // The digests are those of the files the host serves under these names.
  static constexpr Row rows[] = {
      {"tiny", "ggml-tiny.bin", "be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21"},
      {"base", "ggml-base.bin", "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe"},
      {"small", "ggml-small.bin", "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"},
      {"medium", "ggml-medium.bin", "6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208"},
      {"large-v3", "ggml-large-v3.bin", "64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2"},
  };
  Catalogue catalogue;
  // The rows are views into constant text; the entries own copies, so a Catalogue can be passed
  // around freely.
  for (const auto& row : rows)
    catalogue.push_back({std::string(row.id), std::string(row.file_name),
                         std::string(kModelHost) + std::string(row.file_name), std::string(row.sha256)});
  return catalogue;
}
#endif

}  // namespace

std::shared_ptr<const Catalogue> builtin_catalogue() {
#ifdef TOLVEX_DICTATION_TEST_CATALOGUE
  return std::make_shared<const Catalogue>(make_builtin());  // each program of a test reads its server anew
#else
  // Later calls share this one immutable object, so entry pointers from model_info into it stay
  // valid while the program runs.
  static const auto catalogue = std::make_shared<const Catalogue>(make_builtin());
  return catalogue;
#endif
}

// The result points into the vector: it is valid only as long as the catalogue lives and is not
// changed.
const DictationModelEntry* model_info(const Catalogue& catalogue, std::string_view id) {
  for (const auto& entry : catalogue)
    if (entry.id == id) return &entry;
  return nullptr;
}

Result<std::filesystem::path> model_dir(const Result<std::filesystem::path>& data_dir) {
  if (!data_dir)
    return std::unexpected(std::string("Dictation models need the application data folder: ") + data_dir.error());
  // An empty folder would make the result the relative path "models/whisper", which resolves
  // against the working folder.
  if (data_dir->empty()) return std::unexpected(std::string("Dictation models need the application data folder"));
  return *data_dir / "models" / "whisper";
}

Result<std::filesystem::path> model_path(const Catalogue& catalogue, const std::filesystem::path& dir,
                                         std::string_view id) {
  const auto* entry = model_info(catalogue, id);
  if (!entry) return std::unexpected("Unknown dictation model: " + std::string(id));
  // The path is built from the row's file name and never from the id's text, so an id can only
  // select a known file.
  return dir / entry->file_name;
}

Result<std::filesystem::path> model_temp_path(const Catalogue& catalogue, const std::filesystem::path& dir,
                                              std::string_view id) {
  const auto* entry = model_info(catalogue, id);
  if (!entry) return std::unexpected("Unknown dictation model: " + std::string(id));
  // Same folder, different name: "base" gives "ggml-base.bin.partial" beside "ggml-base.bin".
  return dir / (entry->file_name + ".partial");
}

DictationModelStatus missing_status(std::string_view id) {
  return {.state = DictationModelState::Missing, .model_id = std::string(id)};
}

// Native path bytes need not be valid UTF-8, but the text of a JSON string must be. The converted
// text can therefore differ from the real path; use model_path to open the file.
DictationModelStatus ready_status(std::string_view id, const std::filesystem::path& path) {
  return {.state = DictationModelState::Ready,
          .model_id = std::string(id),
          .path = unicode::to_valid_utf8(path.native())};
}

DictationModelStatus error_status(std::string_view id, std::string message) {
  return {.state = DictationModelState::Error, .model_id = std::string(id), .error = std::move(message)};
}

DictationModelStatus downloading_status(std::string_view id, DictationDownloadProgress progress) {
  return {.state = DictationModelState::Downloading, .model_id = std::string(id), .progress = progress};
}

std::string resolve_model_id(const Catalogue& catalogue, const std::optional<std::string>& requested,
                             std::string_view setting) {
  std::string candidate;
  // A given id wins even when it is empty: "" is not in the catalogue and ends as "base", without
  // a look at the setting.
  if (requested)
    candidate = *requested;
  else if (!unicode::trim(setting).empty())
    candidate = std::string(setting);
  else
    candidate = std::string(kDefaultModelId);
  // The default itself is not looked up, so a catalogue without "base" makes model_path report an
  // unknown model later.
  if (!model_info(catalogue, candidate)) return std::string(kDefaultModelId);
  return candidate;
}

}  // namespace tolvex::dictation
