/*
 * Maps engine types to names and features, normalises text that users and clients supply, builds
 * model entries, and defines the JSON schemas of the engine records. Names are looked up in one
 * direction only: the parser trims and lowers the text, then compares it with each engine's wire
 * name. The name arrays follow the order of EngineType, so a new engine has to be added to each of
 * them, to the feature switch and to kAllEngines together. Apart from the schemas, which are built
 * on first use, nothing here keeps state.
 */
#include "engine/engine_types.h"

#include <filesystem>

#include "core/strings.h"
#include "core/unicode.h"
#include "types/json_codec.h"

namespace tolvex::engine {

std::string_view engine_wire_name(EngineType type) { return types::enum_string(type); }

std::string_view engine_display_name(EngineType type) {
  static constexpr std::array<std::string_view, 4> names{"Claude", "Codex", "Gemini", "OpenCode"};
  // The enumerator's value is the index, so EngineType::Gemini (2) gives names[2]. The access is
  // unchecked: the array must keep the enum's order and length.
  return names[static_cast<std::size_t>(type)];
}

std::string_view engine_product_name(EngineType type) {
  static constexpr std::array<std::string_view, 4> names{"Claude Code", "Codex", "Gemini", "OpenCode"};
  // Differs from the display name for Claude alone, and is indexed in the same way.
  return names[static_cast<std::size_t>(type)];
}

// Splits on white space only; quotes and backslashes have no special meaning. The text --name "a
// b" gives three words: --name, then "a, then b" with their quote marks kept.
std::vector<std::string> custom_arg_words(const std::optional<std::string>& custom_args) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  std::vector<std::string> words;
  if (!custom_args) return words;
  std::string_view rest = *custom_args;
  for (auto start = rest.find_first_not_of(kSpace); start != std::string_view::npos;
       start = rest.find_first_not_of(kSpace)) {
    // After this the text starts with a non-blank character, so the next blank is never at
    // position 0 and no empty word can be added.
    rest.remove_prefix(start);
    auto end = rest.find_first_of(kSpace);
    words.emplace_back(rest.substr(0, end));
    // The last word has no blank after it. substr(0, npos) above took the whole remainder, but
    // substr(npos) would throw, so the rest is emptied by hand, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return words;
}

std::optional<EngineType> engine_from_wire_name(std::string_view name) {
  for (EngineType type : kAllEngines) {
    if (engine_wire_name(type) == name) return type;
  }
  return std::nullopt;
}

std::optional<EngineType> parse_engine_type_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // " Claude " becomes "claude" and matches. Blank text becomes empty, which equals no wire name
  // and so gives none.
  return engine_from_wire_name(core::ascii_lower(core::trim(*text)));
}

// The values are positional, in the order EngineFeatures declares its fields: reasoning effort,
// collaboration mode, image input, session resume, tools control, streaming, MCP. Reordering those
// fields would silently change every row. Claude, for example, differs from Codex only in the
// second value, collaboration mode.
EngineFeatures standard_features(EngineType type) {
  switch (type) {
    case EngineType::Claude:
      return {true, false, true, true, true, true, true};
    case EngineType::Codex:
      return {true, true, true, true, true, true, true};
    case EngineType::Gemini:
      return {false, false, true, true, true, true, true};
    case EngineType::OpenCode:
      return {false, false, false, true, true, true, false};
  }
  // Only a value outside the enum gets here; it has no features at all.
  return {};
}

std::string default_model_source() { return "unknown"; }

// The id doubles as the runtime model until with_runtime_model replaces it. It must be copied
// before the move on the next line, which leaves `id` unspecified. The source keeps its default,
// "unknown".
ModelInfo ModelInfo::make(std::string id, std::string display_name) {
  ModelInfo info;
  info.model = id;
  info.id = std::move(id);
  info.display_name = std::move(display_name);
  return info;
}

// Runs on a temporary and moves it into the result, returned by value so that a chain leaves no
// dangling reference. The const overloads in the header copy the record first and then come here.
ModelInfo ModelInfo::with_runtime_model(std::string runtime_model) && {
  model = std::move(runtime_model);
  return std::move(*this);
}

ModelInfo ModelInfo::with_description(std::string text) && {
  description = std::move(text);
  return std::move(*this);
}

ModelInfo ModelInfo::with_provider(std::string name) && {
  provider = std::move(name);
  return std::move(*this);
}

ModelInfo ModelInfo::with_source(std::string text) && {
  // The trim serves only the test for blankness: " cli " is stored with its blanks, "  " becomes
  // "unknown".
  source = unicode::trim(text).empty() ? default_model_source() : std::move(text);
  return std::move(*this);
}

// The record's defaults say the rest: not installed, no version, no models. The features are still
// filled in. Claude and Codex get no error text, so a caller cannot rely on `error` to recognise a
// disabled engine.
EngineStatus disabled_engine_status(EngineType type) {
  EngineStatus status;
  status.engine_type = type;
  status.features = standard_features(type);
  if (type == EngineType::Gemini) status.error = std::string(kGeminiDisabledError);
  if (type == EngineType::OpenCode) status.error = std::string(kOpenCodeDisabledError);
  return status;
}

// Rejects rather than repairs: " ab-1 " gives "ab-1", but "a b" and "-x" give none. A leading '-'
// is refused since a command line could take such an id for an option.
std::optional<std::string> sanitize_prewarm_session_id(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  std::string_view trimmed = unicode::trim(*id);
  if (trimmed.empty() || trimmed.front() == '-') return std::nullopt;
  for (char c : trimmed) {
    // Plain range comparisons do not depend on the locale, and bytes of non-ASCII characters fail
    // them whether char is signed or not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return std::nullopt;
  }
  return std::string(trimmed);
}

// Ends with a blank line, so the result can be put directly before the prompt; an empty result
// leaves the prompt as it was.
std::string external_spec_root_block(const std::optional<std::string>& custom_spec_root) {
  if (!custom_spec_root) return {};
  auto root = unicode::trim(*custom_spec_root);
  // What counts as absolute follows the platform. "/srv/specs" passes on POSIX systems, whereas
  // "specs" gives no block.
  if (root.empty() || !std::filesystem::path(root).is_absolute()) return {};
  return "[External OpenSpec Root]\n- Path: " + std::string(root) +
         "\n- Treat this as the active spec root when checking or reading project specs.\n"
         "[/External OpenSpec Root]\n\n";
}

}  // namespace tolvex::engine

using namespace tolvex::types;
using tolvex::engine::EngineConfig;
using tolvex::engine::EngineFeatures;
using tolvex::engine::EngineStatus;
using tolvex::engine::ModelInfo;

// Every setting is nullable, so a configuration with nothing set is still a valid record. The
// quoted keys are the JSON form and may differ in spelling from the C++ fields.
const RecordSchema& RecordTraits<EngineConfig>::schema() {
  using R = EngineConfig;
  static const RecordSchema schema = make_record_schema<R>(
      "EngineConfig", {
                          field<&R::bin_path>("binPath", Presence::Nullable),
                          field<&R::home_dir>("homeDir", Presence::Nullable),
                          field<&R::custom_args>("customArgs", Presence::Nullable),
                          field<&R::default_model>("defaultModel", Presence::Nullable),
                      });
  return schema;
}

// All seven flags are required, so an object that leaves one out does not fall back to false.
const RecordSchema& RecordTraits<EngineFeatures>::schema() {
  using R = EngineFeatures;
  static const RecordSchema schema = make_record_schema<R>(
      "EngineFeatures", {
                            field<&R::reasoning_effort>("reasoningEffort", Presence::Required),
                            field<&R::collaboration_mode>("collaborationMode", Presence::Required),
                            field<&R::image_input>("imageInput", Presence::Required),
                            field<&R::session_resume>("sessionResume", Presence::Required),
                            field<&R::tools_control>("toolsControl", Presence::Required),
                            field<&R::streaming>("streaming", Presence::Required),
                            field<&R::mcp>("mcp", Presence::Required),
                        });
  return schema;
}

// `provider` can be read but is never written, so a model that goes through JSON and back loses it
// and may no longer compare equal.
const RecordSchema& RecordTraits<ModelInfo>::schema() {
  using R = ModelInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "ModelInfo", {
                       field<&R::id>("id", Presence::Required),
                       field<&R::model>("model"),
                       field<&R::display_name>("displayName", Presence::Required),
                       field<&R::is_default>("isDefault", Presence::Required),
                       field<&R::description>("description"),
                       field<&R::provider>("provider", Presence::Nullable, Emit::Never),
                       field<&R::source>("source"),
                   });
  return schema;
}

// Models and features are nested records with schemas of their own, above. The model list is
// required even when it is empty; what detection could not find is nullable.
const RecordSchema& RecordTraits<EngineStatus>::schema() {
  using R = EngineStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "EngineStatus", {
                          field<&R::engine_type>("engineType", Presence::Required),
                          field<&R::installed>("installed", Presence::Required),
                          field<&R::version>("version", Presence::Nullable),
                          field<&R::bin_path>("binPath", Presence::Nullable),
                          field<&R::home_dir>("homeDir", Presence::Nullable),
                          field<&R::models>("models", Presence::Required),
                          field<&R::default_model>("defaultModel", Presence::Nullable),
                          field<&R::features>("features", Presence::Required),
                          field<&R::error>("error", Presence::Nullable),
                      });
  return schema;
}
