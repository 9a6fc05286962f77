#pragma once
// The Secret Service (libsecret) as a keyring for a data folder's secrets.
// Entries carry the folder and a name as attributes, so programs sharing a
// data folder share them. The fallback file for when no keyring answers is
// the credential store's (storage/credential_store.h).

#include <optional>
#include <string>
#include <string_view>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::platform {

// Whether there is a session bus to ask. Without one libsecret would try to
// start a bus, and nobody would answer.
bool session_bus_present();

// How long one keyring call may take, unlock prompt included. After it the
// call is cancelled and answers "the Secret Service did not answer within N ms".
inline constexpr core::NamedTimeout kSecretServiceWait{"platform.secret_service", std::chrono::seconds(5)};

// Once a call has not answered in time, calls answer at once with an error
// for this long instead of each waiting kSecretServiceWait again (a keyring
// behind an unlock prompt nobody sees stays there); the first call after it
// asks the keyring again.
inline constexpr core::NamedTimeout kSecretServiceRetryDelay{"platform.secret_service_retry",
                                                             std::chrono::minutes(5)};

// Each answers an error text when the keyring failed or did not answer in
// time; none blocks longer than kSecretServiceWait (and a short grace for the
// cancellation), and none holds a lock while it waits.
Status secret_store(std::string_view folder, std::string_view name, std::string_view secret);
// nullopt when the keyring has no such entry.
Result<std::optional<std::string>> secret_lookup(std::string_view folder, std::string_view name);
Status secret_clear(std::string_view folder, std::string_view name);

// Forgets that the keyring did not answer, so the next call asks it at once
// (a keyring known to be back; tests).
void forget_secret_service_silence();

}  // namespace tolvex::platform
