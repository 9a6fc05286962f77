#pragma once
// The operating system's error texts live in core/file_io.h; these names stay
// for the store modules that spell them storage::.

#include "core/file_io.h"

namespace tolvex::storage {

using core::last_os_error;
using core::os_error_text;

}  // namespace tolvex::storage
