#pragma once
// The page's notice that a store's file could not be used while the program
// ran (it did not parse, or it held a value no save may store) and was kept
// aside before the store wrote what the program holds; and the notice of the
// settings file as the program last found it, at its start or when the file
// changed while it ran.
//
//   (void)event_sink::emit_record(emitter, kFileSetAsideEvent, FileSetAside{file, kept});
//   (void)event_sink::emit_record(emitter, kSettingsFileNoticeEvent, SettingsFileNotice{file, problem});

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "types/json_codec.h"

namespace tolvex::storage {

inline constexpr std::string_view kFileSetAsideEvent = "storage-file-set-aside";

// Why the file went aside: it was not a JSON object of the store's records
// (or not text), or it was, but held a value the program cannot use.
enum class SetAsideReason { Malformed, Unusable };

struct FileSetAside {
  std::string file;     // the store's file, as the program names it
  std::string kept_as;  // where its text now is
  SetAsideReason reason = SetAsideReason::Malformed;
};

inline constexpr std::string_view kSettingsFileNoticeEvent = "settings-file-notice";

// Whether the settings file can be used: the file, and why not (none: it can).
struct SettingsFileNotice {
  std::string file;
  std::optional<std::string> problem;
};

}  // namespace tolvex::storage

template <>
struct tolvex::types::EnumTraits<tolvex::storage::SetAsideReason> {
  static constexpr std::array<std::string_view, 2> names{"malformed", "unusable"};
};

TOLVEX_DECLARE_RECORD(tolvex::storage::FileSetAside);
TOLVEX_DECLARE_RECORD(tolvex::storage::SettingsFileNotice);
