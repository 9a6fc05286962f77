/*
 * Converts the session attribution mode between JSON and its enum, and describes the unified-exec
 * status record. The codec's four functions work through untyped pointers, and both readers end in
 * session_attribution_mode_from_value, so text and parsed values are judged alike. Both writers go
 * through enum_string.
 */
#include "types/settings_enums.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "types/json_text_reader.h"
#include "types/json_writer.h"

namespace tolvex::types {

namespace {

using Mode = WorkspaceSessionAttributionMode;

// The out pointer must refer to a Mode; it is left untouched when parsing fails, because TRY
// returns first.
ReadStatus mode_read_text(const Codec&, TextReader& r, void* out) {
  // Any well-formed value is accepted; only its text can fail.
  nlohmann::json value;
  TRY(r.parse_any(value));
  *static_cast<Mode*>(out) = session_attribution_mode_from_value(value);
  return {};
}

ReadStatus mode_read_value(const Codec&, const nlohmann::json& v, void* out) {
  *static_cast<Mode*>(out) = session_attribution_mode_from_value(v);
  return {};
}

// Writing gives the canonical spelling: " workspace-only " is read as WorkspaceOnly and comes back
// without its spaces, while an unknown "foo" comes back as "related".
void mode_write(const Codec&, JsonWriter& w, const void* in) {
  w.string_value(enum_string(*static_cast<const Mode*>(in)));
}

void mode_to_value(const Codec&, const void* in, nlohmann::json& out) {
  out = std::string(enum_string(*static_cast<const Mode*>(in)));
}

}  // namespace

const Codec& CodecFor<WorkspaceSessionAttributionMode>::get() {
  static const Codec codec{"string", &mode_read_text, &mode_read_value, &mode_write, &mode_to_value};
  return codec;
}

std::string_view enum_string(WorkspaceSessionAttributionMode mode) {
  return mode == Mode::WorkspaceOnly ? "workspace-only" : "related";
}

WorkspaceSessionAttributionMode session_attribution_mode_from_value(const nlohmann::json& value) {
  // The is_string test has to come first, since get_ref throws on any other JSON kind.
  if (value.is_string() && unicode::trim(value.get_ref<const std::string&>()) == "workspace-only") {
    return Mode::WorkspaceOnly;
  }
  return Mode::Related;
}

}  // namespace tolvex::types

using namespace tolvex::types;

// The two flags must be present; the path and the explicit value may be absent, matching their
// optional members.
const RecordSchema& RecordTraits<CodexUnifiedExecExternalStatus>::schema() {
  using R = CodexUnifiedExecExternalStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "CodexUnifiedExecExternalStatus",
      {
          field<&R::config_path>("configPath"),
          field<&R::has_explicit_unified_exec>("hasExplicitUnifiedExec", Presence::Required),
          field<&R::explicit_unified_exec_value>("explicitUnifiedExecValue"),
          field<&R::official_default_enabled>("officialDefaultEnabled", Presence::Required),
      });
  return schema;
}
