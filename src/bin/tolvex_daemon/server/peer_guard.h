#pragma once
// What the daemon remembers about a peer address across its connections:
// the back-off of failed "auth" attempts, and which refusals were logged.
//
// Every token is checked when it arrives, and a right one is accepted at
// once. Only the answer to a wrong one waits: after the answers to the
// address's earlier wrong tokens, each delayed longer, so a guesser that
// waits for its answers gets no more of them for opening more connections:
//
//   if (!token_ok) answer_at = guard.auth_failed(peer, now);
//
// A right token leaves the count as it is: every local process shares
// 127.0.0.1, so one client's success says nothing of another's guesses.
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

  // Counts a wrong token that arrived now; returns when to answer it.
  TimePoint auth_failed(const std::string& peer, TimePoint now);

  // Whether this refusal of this address is the first (and so to be logged).
  bool first_refusal(const std::string& peer, Refusal refusal);
  // Logs the refusal the first time for the address.
  void note_refusal(const std::string& peer, Refusal refusal);

  // Addresses with failures remembered (tests).
  std::size_t remembered() const { return auth_.size(); }

 private:
  struct AuthState {
    int failures = 0;
    TimePoint next_free{};  // when the last wrong token held is answered
  };
  AuthState& auth_state(const std::string& peer, TimePoint now);

  std::unordered_map<std::string, AuthState> auth_;
  std::unordered_map<std::string, std::uint32_t> refused_;  // bits of Refusal
};

// The failure's delay: the base doubled for each failure before it, capped.
core::Duration auth_retry_delay(int failures);

}  // namespace tolvex::daemon
