#pragma once
// One sender's change laid over what is held now: the keys (and nested
// fields) it changed against the copy it read land, the rest stays as held;
// a list it changed keeps what another sender added to it or removed from it
// since, because only the entries this sender added, removed, changed or
// moved land. So two pages saving from one copy never undo each other.
//   held = lay_changes_over(held, page_copy, page_sent);

#include <nlohmann/json_fwd.hpp>

namespace tolvex::types {

// `sent` where it differs from `base`, laid over `held`. Entries of a list
// are the same entry when they carry the same text "id" (else when they are
// equal); an entry this sender changed that another removed meanwhile is put
// back with the change, the newer word on it.
nlohmann::json lay_changes_over(nlohmann::json held, const nlohmann::json& base, const nlohmann::json& sent);

}  // namespace tolvex::types
