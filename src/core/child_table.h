#pragma once
// The children a part of the program holds by name while they run (an agent
// session's turns, by turn id). Every holder uses this one table, so each
// child is stopped the same way (SIGTERM to its whole tree, a grace, then
// SIGKILL), is named with its holder in the program's registry of live
// children (which the exit ends, both programs alike), and is refused once
// its holder has closed.
//
//   process::ChildTable turns("gemini ws-1");
//   if (!turns.add("turn-1", std::move(child))) return Err("Session stopped.");
//   ...                                           // the turn reads its output
//   if (auto own = turns.take("turn-1")) status = own->wait();
//   bool stopped = turns.take_stopped("turn-1");  // an interrupt took it
//
// Any number of threads may use one table; its lock is never held while a
// child is being ended.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"

namespace tolvex::process {

// How long a held child's tree has after SIGTERM before SIGKILL.
inline constexpr core::NamedTimeout kChildStopGrace{"process.child_stop_grace", std::chrono::milliseconds(150)};

// How a table's children are stopped: SIGTERM to the tree, the grace, then
// SIGKILL; or SIGKILL to the whole tree at once, for an agent that is to get
// no chance to go on with its turn (gemini).
enum class StopWith : std::uint8_t { TermThenKill, KillAtOnce };

class ChildTable {
 public:
  // `owner` names the holder in the registry of live children ("claude ws-1").
  explicit ChildTable(std::string owner, StopWith stop_with = StopWith::TermThenKill);
  // Ends every child still held, at once.
  ~ChildTable();
  ChildTable(const ChildTable&) = delete;
  ChildTable& operator=(const ChildTable&) = delete;

  const std::string& owner() const { return owner_; }

  // While it lives, a turn under its key is starting (see begin()).
  class Starting {
   public:
    Starting(ChildTable& table, std::string key) : table_(&table), key_(std::move(key)) {}
    ~Starting() { table_->end_start(key_); }
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;

   private:
    ChildTable* table_;
    std::string key_;
  };
  // A turn under `key` begins: the stop mark an earlier turn of that key left
  // is dropped, and until the turn's child is held (or the Starting ends) a
  // stop asked for is kept for it, so add() refuses that child: a Stop pressed
  // while a loaded machine still starts the program is not lost.
  [[nodiscard]] Starting begin(const std::string& key);
  // The turn under `key`, begun before, starts another child (a resume after
  // a person's answer): as begin(), but a stop mark the turn has already is
  // kept and refuses that child too, as does a stop that ends the child held
  // now, so a Stop pressed between the two children is not lost.
  [[nodiscard]] Starting begin_next(const std::string& key);
  // Holds the child under `key`; a child held under the same key before is
  // ended. Once the table is closed, or when the key was stopped between its
  // begin() and this, the child is ended instead, and false.
  bool add(const std::string& key, std::unique_ptr<Child> child);
  // The key's child, out of the table (none when a stop took it).
  std::unique_ptr<Child> take(const std::string& key);
  // Ends the key's child and marks the key stopped; for a key begun and not
  // yet holding its child only the mark; nothing (and no mark) otherwise.
  Status stop(const std::string& key);
  // Ends every child, marking each key; all are tried, the first failure is answered.
  Status stop_all();
  // Refuses every add from now on; what is held stays.
  void refuse_new();
  // refuse_new(), then stop_all().
  Status close();
  bool closed() const;

  // Whether the key was stopped since its mark was last cleared; clears it.
  bool take_stopped(const std::string& key);
  // The same without clearing it.
  bool is_stopped(const std::string& key) const;

  struct Entry {
    std::string key;
    pid_t pid = 0;
    std::uint64_t age_ms = 0;  // since it was added
  };
  // What is held, by key, with ages at `at_ms` (ms since the epoch).
  std::vector<Entry> entries(std::uint64_t at_ms) const;
  std::vector<pid_t> pids() const;
  // Children held plus stopped marks not read yet.
  std::size_t size() const;

  // The one way a held child ends: SIGTERM to its whole tree, the grace,
  // SIGKILL to what is left, and it is reaped. `what` names it in the error.
  static Status end(Child& child, std::string_view what);

 private:
  void end_start(const std::string& key);
  // end(), or SIGKILL to the whole tree at once, as the table stops its children.
  Status end_held(Child& child, std::string_view what) const;

  struct Held {
    std::unique_ptr<Child> child;
    std::uint64_t added_at_ms = 0;
  };
  const std::string owner_;
  const StopWith stop_with_;
  mutable std::mutex mutex_;
  std::map<std::string, Held> held_;
  std::set<std::string> stopped_;
  // Keys begun whose child is not held yet; true once a stop came for it.
  std::map<std::string, bool> starting_;
  bool closed_ = false;
};

}  // namespace tolvex::process
