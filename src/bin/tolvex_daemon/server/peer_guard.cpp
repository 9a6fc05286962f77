/*
 * Works out how long the answer to a wrong token is held back for a peer address, and keeps
 * repeated refusals out of the log. auth_failed gets the address's state, counts the failure and
 * moves the answer time on, while note_refusal asks first_refusal before it logs. The two maps are
 * independent and both bounded.
 */
#include "bin/tolvex_daemon/server/peer_guard.h"

#include <algorithm>

#include "core/log.h"

namespace tolvex::daemon {

namespace {

// Bounds on what is remembered, so that many addresses cannot grow it.
constexpr std::size_t kPrunePeersFrom = 256;
constexpr std::size_t kMaxPeers = 4096;

std::string_view refusal_text(Refusal refusal) {
  switch (refusal) {
    case Refusal::RequestBeforeAuth: return "requests before auth";
    case Refusal::InvalidToken: return "invalid token";
    case Refusal::AuthDeadline: return "no auth before the deadline";
    case Refusal::TooManyAwaitingAuth: return "too many connections waiting for auth";
    case Refusal::TooManyConnections: return "too many connections";
    case Refusal::LongLine: return "request line over the cap";
  }
  return "refused";
}

}  // namespace

// With the default 200 ms and 5 s, failures 1 to 5 give 200, 400, 800, 1600 and 3200 ms, and the
// sixth is capped from 6400 to 5000. Doubling stops at the maximum, so a large count cannot
// overflow.
core::Duration auth_retry_delay(int failures) {
  auto delay = kAuthRetryDelay.get();
  auto max = kAuthRetryDelayMax.get();
  for (int i = 1; i < failures && delay < max; ++i) delay *= 2;
  return std::min(delay, max);
}

PeerGuard::AuthState& PeerGuard::auth_state(const std::string& peer, TimePoint now) {
  auto memory = kAuthFailureMemory.get();
  if (auto it = auth_.find(peer); it != auth_.end()) {
    // Quiet long enough: its next failure counts as a first one again.
    if (it->second.next_free + memory < now) it->second = AuthState{};
    return it->second;
  }
  if (auth_.size() >= kPrunePeersFrom)
    std::erase_if(auth_, [&](const auto& entry) { return entry.second.next_free + memory < now; });
  // Still full after pruning: the entry with the earliest next_free makes room, before the new one
  // is inserted.
  if (auth_.size() >= kMaxPeers) {
    auto quietest = std::min_element(auth_.begin(), auth_.end(), [](const auto& a, const auto& b) {
      return a.second.next_free < b.second.next_free;
    });
    auth_.erase(quietest);
  }
  return auth_[peer];
}

PeerGuard::TimePoint PeerGuard::auth_failed(const std::string& peer, TimePoint now) {
  AuthState& state = auth_state(peer, now);
  ++state.failures;
  // Delays add up: two wrong tokens at time 0 are answered at 200 and 600 ms.
  state.next_free = std::max(now, state.next_free) + auth_retry_delay(state.failures);
  return state.next_free;
}

bool PeerGuard::first_refusal(const std::string& peer, Refusal refusal) {
  // One bit per kind: AuthDeadline has value 2, so its bit is 4.
  auto bit = std::uint32_t{1} << static_cast<unsigned>(refusal);
  auto it = refused_.find(peer);
  if (it == refused_.end()) {
    // Forgetting all at once is fine: it only means logging an address again.
    if (refused_.size() >= kMaxPeers) refused_.clear();
    refused_.emplace(peer, bit);
    return true;
  }
  if (it->second & bit) return false;
  it->second |= bit;
  return true;
}

void PeerGuard::note_refusal(const std::string& peer, Refusal refusal) {
  if (first_refusal(peer, refusal))
    log::warn("[daemon] refused {}: {} (logged once per address)", peer, refusal_text(refusal));
}

}  // namespace tolvex::daemon
