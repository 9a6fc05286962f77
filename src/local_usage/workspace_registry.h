#pragma once
// The one thing the usage readers take from the application: its workspace
// registry, read under the registry's own lock so a folder's session roots are
// resolved against one consistent map.

#include "core/sync.h"
#include "storage/settings_store.h"

namespace tolvex::local_usage {

using WorkspaceRegistry = core::Synchronized<storage::WorkspaceMap>;

}  // namespace tolvex::local_usage
