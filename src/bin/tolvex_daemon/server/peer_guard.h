#pragma once
// What the daemon remembers about a peer address across its connections:
// the back-off of failed "auth" attempts, and which refusals were logged.
//
// A peer with failed attempts has its next attempts checked one at a time,
// each after the previous one's delay, so more connections buy no more
// guesses:
//
//   auto slot = guard.auth_slot(peer, now);        // wait until slot.check_at
//   if (!token_ok) answer_at = guard.auth_failed(peer, slot, now);
//   else guard.auth_succeeded(peer);
//
// Socket thread only.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/deadline.h"

namespace tolvex::daemon {

// A failed "auth" is answered after this delay, doubled for each further
// failure from the same address (up to the maximum).
inline const core::NamedTimeout kAuthRetryDelay{"daemon.auth_retry_delay", std::chrono::milliseconds(200)};
inline const core::NamedTimeout kAuthRetryDelayMax{"daemon.auth_retry_delay_max", std::chrono::seconds(5)};
// An address's failures are forgotten once it has been quiet this long.
inline const core::NamedTimeout kAuthFailureMemory{"daemon.auth_failure_memory", std::chrono::minutes(15)};

// Refusals, each logged once per address.
enum class Refusal : std::uint8_t {
  RequestBeforeAuth,
  InvalidToken,
  AuthDeadline,
  TooManyAwaitingAuth,
  TooManyConnections,
  LongLine,
};

class PeerGuard {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct AuthSlot {
    TimePoint check_at;
    TimePoint answer_at;    // when a failure is answered; set for a reserved slot
    bool reserved = false;  // taken in the address's queue of attempts
  };

  // When an attempt that arrives now may be checked: at once while the
  // address has no failures, else after the attempts queued before it.
  AuthSlot auth_slot(const std::string& peer, TimePoint now);
  // Counts a failed attempt; returns when to answer it.
  TimePoint auth_failed(const std::string& peer, const AuthSlot& slot, TimePoint now);
  void auth_succeeded(const std::string& peer);

  // Whether this refusal of this address is the first (and so to be logged).
  bool first_refusal(const std::string& peer, Refusal refusal);
  // Logs the refusal the first time for the address.
  void note_refusal(const std::string& peer, Refusal refusal);

  // Addresses with failures remembered (tests).
  std::size_t remembered() const { return auth_.size(); }

 private:
  struct AuthState {
    int failures = 0;
    TimePoint next_free{};  // when the next attempt may be checked
  };
  AuthState& auth_state(const std::string& peer, TimePoint now);

  std::unordered_map<std::string, AuthState> auth_;
  std::unordered_map<std::string, std::uint32_t> refused_;  // bits of Refusal
};

// The failure's delay: the base doubled for each failure before it, capped.
core::Duration auth_retry_delay(int failures);

}  // namespace tolvex::daemon
