#pragma once
// The page's notice that a store's file did not parse while the program ran
// and was kept aside before the store wrote what the program holds.
//
//   (void)event_sink::emit_record(emitter, kFileSetAsideEvent, FileSetAside{file, kept});

#include <string>
#include <string_view>

#include "types/json_codec.h"

namespace tolvex::storage {

inline constexpr std::string_view kFileSetAsideEvent = "storage-file-set-aside";

struct FileSetAside {
  std::string file;     // the store's file, as the program names it
  std::string kept_as;  // where its unreadable text now is
};

}  // namespace tolvex::storage

TOLVEX_DECLARE_RECORD(tolvex::storage::FileSetAside);
