#pragma once
// The pool ledger file: what the pool persists after its changes, so that the
// next start can end the runtimes a crashed run left behind.
//
// Writes never make the pool's callers wait for the disk: LedgerWriter keeps
// one write going per pool and coalesces requests, so a change made during a
// write causes exactly one more, the file never goes back to an older state
// and the last change always reaches it. flush() waits.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.h"
#include "runtime/pool_types.h"

namespace tolvex::runtime::ledger {

inline constexpr std::string_view kLedgerFileName = "runtime-pool-ledger.json";
// The daemon's pool keeps a ledger of its own beside the desktop's, so neither
// program's start ends the other's runtimes.
inline constexpr std::string_view kDaemonLedgerFileName = "runtime-pool-ledger-daemon.json";

// Atomic replace through a temporary file in the same folder; creates the
// folder. "runtime ledger path has no parent: …" / "runtime ledger path has
// invalid filename: …", else the operating system's text.
Status write_json_atomically(const std::filesystem::path& path, std::string_view bytes);

// The pretty form of the file (two-space indent, no final line break).
std::string ledger_text(const PersistedRuntimeLedger& ledger);
Result<PersistedRuntimeLedger> parse_ledger(std::string_view text);
// A missing or unreadable file is an error like a parse failure.
Result<PersistedRuntimeLedger> read_ledger(const std::filesystem::path& path);

class LedgerWriter {
 public:
  // `build` produces the file's bytes from the pool's state at the moment it
  // is called, on the writer's thread.
  LedgerWriter(std::filesystem::path path, std::function<std::string()> build);
  // Writes what was asked and not yet written, then stops; `build` is not
  // called after this returns.
  ~LedgerWriter();
  LedgerWriter(const LedgerWriter&) = delete;
  LedgerWriter& operator=(const LedgerWriter&) = delete;

  const std::filesystem::path& path() const;
  // Asks for a write of the state as it is now or later; returns at once.
  void request();
  // Asks for a write and waits for it; the result of the write that covered it.
  Status flush();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tolvex::runtime::ledger
