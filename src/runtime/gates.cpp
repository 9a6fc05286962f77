// The pool's gates: one caller at a time starts a runtime (the others wait
// for it, or take over a leader gone stale), one replacement at a time per
// workspace, and the back-off and quarantine of failed starts.

#include <algorithm>
#include <limits>
#include <thread>

#include "core/crypto.h"
#include "runtime/runtime_manager.h"
#include "runtime/runtime_manager_entries.h"

namespace tolvex::runtime {
using identity::normalize_engine;
using identity::runtime_key;

Status RuntimeManager::ensure_recovery_ready(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  auto now_ms = now();
  return recovery_.with([&](auto& map) -> Status {
    auto it = map.find(key);
    if (it == map.end() || !it->second.quarantined_until_ms) return {};
    if (*it->second.quarantined_until_ms <= now_ms) {
      map.erase(it);
      return {};
    }
    auto remaining = *it->second.quarantined_until_ms - now_ms;
    return Errf(
        "[RUNTIME_RECOVERY_QUARANTINED] Runtime recovery paused for workspace {} (engine {}) after repeated "
        "failures. Retry after {}s. Last error: {}",
        workspace_id, normalize_engine(engine), (remaining + 999) / 1000,
        it->second.last_error.value_or("unknown runtime failure"));
  });
}

Status RuntimeManager::record_recovery_failure_with_backoff(std::string_view engine, std::string_view workspace_id,
                                                            std::string_view source, std::string_view error) {
  auto key = runtime_key(engine, workspace_id);
  auto now_ms = now();
  auto count = recovery_.with([&](auto& map) {
    auto& r = map[key];
    r.consecutive_failures = std::min<std::uint8_t>(r.consecutive_failures + 1, kQuarantineAfterFailures);
    r.last_failure_at_ms = now_ms;
    r.last_error = std::string(error);
    if (r.consecutive_failures < kQuarantineAfterFailures) r.quarantined_until_ms.reset();
    return r.consecutive_failures;
  });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_guard_state = "cooldown";
    e.recovery.last_probe_failure = std::string(error);
    e.recovery.last_probe_failure_source = std::string(source);
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.startup_state = RuntimeStartupState::Cooldown;
  });
  if (count < kQuarantineAfterFailures) {
    std::this_thread::sleep_for(kRecoveryBackoff.get());
    return {};
  }
  auto until = now_ms > std::numeric_limits<std::uint64_t>::max() - kQuarantineMs ? std::numeric_limits<std::uint64_t>::max()
                                                                                 : now_ms + kQuarantineMs;
  recovery_.with([&](auto& map) { map[key].quarantined_until_ms = until; });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_guard_state = "quarantined";
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.startup_state = RuntimeStartupState::Quarantined;
  });
  return Errf(
      "[RUNTIME_RECOVERY_QUARANTINED] Runtime recovery paused for workspace {} (engine {}) after {} consecutive "
      "failures. Retry after {}s. Last error: {}",
      workspace_id, normalize_engine(engine), count, kQuarantineMs / 1000, error);
}

void RuntimeManager::record_recovery_success(std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  recovery_.with([&](auto& map) { map.erase(key); });
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_guard_state = "recovered";
    if (!e.starting && !e.error) e.recovery.startup_state = RuntimeStartupState::Ready;
  });
  persist_ledger();
}

Result<RuntimeAcquireOutcome> RuntimeManager::begin_runtime_acquire_or_retry(std::string_view engine,
                                                                             std::string_view workspace_id,
                                                                             std::string_view source,
                                                                             std::string_view timeout_error,
                                                                             bool automatic_recovery) {
  auto key = runtime_key(engine, workspace_id);
  if (automatic_recovery) {
    if (auto ready = ensure_recovery_ready(engine, workspace_id); !ready) {
      note_guard_event(workspace_id, engine, source, "quarantined");
      return Err(ready.error());
    }
  } else {
    recovery_.with([&](auto& map) { map.erase(key); });
    existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
      e.recovery.last_recovery_source = std::string(source);
      e.recovery.last_guard_state = "explicit-reset";
      if (!e.error) e.recovery.startup_state = RuntimeStartupState::Ready;
    });
    persist_ledger();
  }

  std::shared_ptr<core::Latch> wakeup;
  std::optional<RuntimeAcquireLease> lease;
  auto now_ms = now();
  acquire_gates_.with([&](auto& gates) {
    if (auto it = gates.find(key); it != gates.end()) {
      wakeup = it->second.wakeup;
      return;
    }
    AcquireGate gate{key, crypto::uuid_v4(), std::make_shared<core::Latch>(), now_ms};
    lease = RuntimeAcquireLease{gate.runtime_key, gate.acquire_id};
    gates.emplace(key, std::move(gate));
  });
  if (lease) {
    note_guard_event(workspace_id, engine, source, "leader");
    return RuntimeAcquireOutcome(std::move(*lease));
  }

  if (wakeup->wait(core::Deadline::after(kAcquireWait.get()))) {
    note_guard_event(workspace_id, engine, source, "retry");
    return RuntimeAcquireOutcome(RuntimeAcquireRetry{});
  }
  // A slow but healthy start is no failed start: the wait's end does not
  // count towards quarantine; the row shows it and the caller backs off.
  existing(engine, workspace_id, [&](RuntimeEntry& e, std::uint64_t) {
    e.recovery.last_guard_state = "cooldown";
    e.recovery.last_probe_failure = std::string(timeout_error);
    e.recovery.last_probe_failure_source = std::string(source);
    e.recovery.last_recovery_source = std::string(source);
    e.recovery.startup_state = RuntimeStartupState::Cooldown;
  });
  std::this_thread::sleep_for(kRecoveryBackoff.get());

  std::shared_ptr<core::Latch> superseded;
  now_ms = now();
  auto stale_ms = static_cast<std::uint64_t>(kAcquireStaleAfter.get().count());
  acquire_gates_.with([&](auto& gates) {
    auto it = gates.find(key);
    if (it == gates.end() || it->second.wakeup != wakeup) return;
    auto started = it->second.started_at_ms;
    auto elapsed = now_ms > started ? now_ms - started : 0;
    if (elapsed < stale_ms) return;
    superseded = it->second.wakeup;
    it->second = AcquireGate{key, crypto::uuid_v4(), std::make_shared<core::Latch>(), now_ms};
    lease = RuntimeAcquireLease{it->second.runtime_key, it->second.acquire_id};
  });
  if (lease) {
    superseded->notify();
    note_guard_event(workspace_id, engine, source, "leader");
    return RuntimeAcquireOutcome(std::move(*lease));
  }
  note_guard_event(workspace_id, engine, source, "cooldown");
  return RuntimeAcquireOutcome(RuntimeAcquireRetry{});
}

void RuntimeManager::finish_runtime_acquire(const RuntimeAcquireLease& lease) {
  std::shared_ptr<core::Latch> wakeup;
  acquire_gates_.with([&](auto& gates) {
    auto it = gates.find(lease.runtime_key);
    if (it == gates.end() || it->second.acquire_id != lease.acquire_id) return;
    wakeup = it->second.wakeup;
    gates.erase(it);
  });
  if (wakeup) wakeup->notify();
}

bool RuntimeManager::acquire_in_flight(std::string_view engine) {
  auto prefix = normalize_engine(engine) + "::";
  return acquire_gates_.with([&](const auto& gates) {
    return std::ranges::any_of(gates, [&](const auto& kv) { return kv.first.starts_with(prefix); });
  });
}

std::variant<RuntimeReplacementToken, std::shared_ptr<core::Latch>> RuntimeManager::begin_replacement(
    std::string_view engine, std::string_view workspace_id) {
  auto key = runtime_key(engine, workspace_id);
  return replacement_gates_.with(
      [&](auto& gates) -> std::variant<RuntimeReplacementToken, std::shared_ptr<core::Latch>> {
        if (auto it = gates.find(key); it != gates.end()) return it->second.wakeup;
        ReplacementGate gate{RuntimeReplacementToken{key, crypto::uuid_v4()}, std::make_shared<core::Latch>()};
        auto token = gate.token;
        gates.emplace(key, std::move(gate));
        return token;
      });
}

void RuntimeManager::finish_replacement(const RuntimeReplacementToken& token) {
  std::shared_ptr<core::Latch> wakeup;
  replacement_gates_.with([&](auto& gates) {
    auto it = gates.find(token.runtime_key);
    if (it == gates.end() || it->second.token.replacement_id != token.replacement_id) return;
    wakeup = it->second.wakeup;
    gates.erase(it);
  });
  if (wakeup) wakeup->notify();
}

}  // namespace tolvex::runtime
