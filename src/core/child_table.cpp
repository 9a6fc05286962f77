/*
 * Keeps running children under string keys, with three pieces of state behind one mutex: the
 * children held, the marks of stopped keys, and the keys whose start is under way. A turn goes
 * through begin(), add() and take(), and take_stopped() then tells it whether a stop came in
 * between. The stopping methods move children out of the map under the lock and end them after
 * releasing it, so a child belongs to whoever removed it from the map.
 */
#include "core/child_table.h"

#include <thread>

#include "core/log.h"

namespace tolvex::process {

namespace {

// A reading below zero becomes 0: casting -1 to the unsigned type would give the largest 64-bit
// value, and entries() would then report an age of 0 for that child.
std::uint64_t epoch_ms() {
  auto ms = core::Clock::real().now_ms();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

ChildTable::ChildTable(std::string owner, StopWith stop_with) : owner_(std::move(owner)), stop_with_(stop_with) {}

// Uses kill_tree() whatever stop_with_ says, so no SIGTERM grace is given here; a failure has no
// caller to go to and is dropped.
ChildTable::~ChildTable() {
  std::map<std::string, Held> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(held_);
  }
  for (auto& [key, held] : left) {
    if (!held.child) continue;
    log::info("[process] {} dropped with its child of {} (pid {}) still held; ending it", owner_, key,
              held.child->pid());
    (void)kill_tree(*held.child);
  }
}

Status ChildTable::end(Child& child, std::string_view what) {
  if (child.exited()) return {};
  // Tools run in sessions of their own and may have lost their parent; the
  // tree's run marker still finds them.
  auto ended = terminate_tree(child, kChildStopGrace.get());
  if (!ended.all_gone && !child.exited()) {
    log::warn("[process] the process tree of {} (pid {}) outlived SIGKILL", what, child.pid());
    return Errf("Failed to kill process: the process tree of {} outlived SIGKILL", what);
  }
  return {};
}

Status ChildTable::end_held(Child& child, std::string_view what) const {
  if (stop_with_ == StopWith::TermThenKill) return end(child, what);
  if (child.exited()) return {};
  auto ended = kill_tree(child);
  if (!ended.all_gone && !child.exited()) {
    log::warn("[process] the process tree of {} (pid {}) outlived SIGKILL", what, child.pid());
    return Errf("Failed to kill process: the process tree of {} outlived SIGKILL", what);
  }
  return {};
}

bool ChildTable::add(const std::string& key, std::unique_ptr<Child> child) {
  // Without a child the answer only tells whether the table is open, and a start noted by begin()
  // stays noted.
  if (!child) return !closed();
  std::unique_ptr<Child> displaced;
  bool refused = false;
  // Read before the lock because child is moved from below, while the pid is still needed for the
  // registry.
  pid_t pid = child->pid();
  {
    std::lock_guard lock(mutex_);
    auto starting = starting_.find(key);
    bool stopped_while_starting = starting != starting_.end() && starting->second;
    // The start ends here whether the child is held or refused; the Starting's own end_start()
    // then normally finds nothing left to erase.
    if (starting != starting_.end()) starting_.erase(starting);
    if (closed_ || stopped_while_starting) {
      refused = true;
      displaced = std::move(child);
    } else {
      auto& slot = held_[key];
      // The earlier child is moved out first, since assigning over the slot would destroy it under
      // the lock instead of leaving it for end_held().
      displaced = std::move(slot.child);
      slot = Held{std::move(child), epoch_ms()};
    }
  }
  if (!refused) name_live_child(pid, owner_ + " " + key);
  // This is either the refused new child or the one previously held under the key; how its ending
  // went does not change the answer.
  if (displaced) (void)end_held(*displaced, owner_ + " " + key);
  return !refused;
}

// Leaves no stop mark. The caller owns the child from here on, and stop() on this key no longer
// reaches it.
std::unique_ptr<Child> ChildTable::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(key);
  if (it == held_.end()) return nullptr;
  auto child = std::move(it->second.child);
  held_.erase(it);
  return child;
}

Status ChildTable::stop(const std::string& key) {
  std::unique_ptr<Child> child;
  {
    std::lock_guard lock(mutex_);
    auto it = held_.find(key);
    if (it == held_.end()) {
      if (auto starting = starting_.find(key); starting != starting_.end()) {
        starting->second = true;
        stopped_.insert(key);
      }
      return {};
    }
    child = std::move(it->second.child);
    held_.erase(it);
    // Marked under the same lock as the removal, so a turn that gets nullptr from take() because
    // of this stop already finds its mark.
    stopped_.insert(key);
    // A next child the turn is starting meanwhile is refused too.
    if (auto starting = starting_.find(key); starting != starting_.end()) starting->second = true;
  }
  if (!child) return {};
  return end_held(*child, owner_ + " " + key);
}

Status ChildTable::stop_all() {
  std::map<std::string, Held> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(held_);
    for (const auto& [key, held] : taken) stopped_.insert(key);
    for (auto& [key, stopped] : starting_) {
      stopped = true;
      stopped_.insert(key);
    }
  }
  // All trees at once: one grace for all, not one after another.
  std::vector<std::string> failures(taken.size());
  std::vector<std::thread> enders;
  std::size_t i = 0;
  for (auto& [key, held] : taken) {
    if (held.child) {
      // The slot and the name are copied because the loop moves on; the raw pointer stays valid
      // because taken outlives the joins.
      enders.emplace_back([&, slot = i, what = owner_ + " " + key, child = held.child.get()] {
        if (auto ended = end_held(*child, what); !ended) failures[slot] = ended.error();
      });
    }
    // Counts entries without a child too, which keeps slots in key order: the failure returned is
    // the first by key, not by time.
    ++i;
  }
  for (auto& t : enders) t.join();
  for (const auto& failure : failures)
    if (!failure.empty()) return Err(failure);
  return {};
}

void ChildTable::refuse_new() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

Status ChildTable::close() {
  // Must come first: an add() running after stop_all() had emptied the map could otherwise leave a
  // child held in a closed table.
  refuse_new();
  return stop_all();
}

bool ChildTable::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool ChildTable::take_stopped(const std::string& key) {
  std::lock_guard lock(mutex_);
  return stopped_.erase(key) > 0;
}

bool ChildTable::is_stopped(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return stopped_.contains(key);
}

ChildTable::Starting ChildTable::begin(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    stopped_.erase(key);
    starting_[key] = false;
  }
  return Starting(*this, key);
}

ChildTable::Starting ChildTable::begin_next(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    // With a mark present the entry starts out true, so the following add() refuses its child
    // without a further stop.
    starting_[key] = stopped_.contains(key);
  }
  return Starting(*this, key);
}

void ChildTable::end_start(const std::string& key) {
  std::lock_guard lock(mutex_);
  starting_.erase(key);
}

std::vector<ChildTable::Entry> ChildTable::entries(std::uint64_t at_ms) const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  for (const auto& [key, held] : held_) {
    if (!held.child) continue;
    // The subtraction is unsigned, so a clock that went back is caught: added at 1000 and asked at
    // 900 gives 0, not a wrapped huge age.
    out.push_back({key, held.child->pid(), at_ms >= held.added_at_ms ? at_ms - held.added_at_ms : 0});
  }
  return out;
}

// Unlike entries(), leaves out children that have exited but are still held.
std::vector<pid_t> ChildTable::pids() const {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> out;
  for (const auto& [key, held] : held_)
    if (held.child && !held.child->exited()) out.push_back(held.child->pid());
  return out;
}

std::size_t ChildTable::size() const {
  std::lock_guard lock(mutex_);
  // A key that is both held and marked counts twice.
  return held_.size() + stopped_.size();
}

}  // namespace tolvex::process
