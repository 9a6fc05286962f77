#pragma once
// Shared pieces of the pool's tests: workspaces, real children standing in for
// `codex app-server`, sessions around them, and waits on conditions.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "backend/app_server/session.h"
#include "core/deadline.h"
#include "core/process.h"
#include "runtime/process_diagnostics.h"
#include "support/temp_dir.h"
#include "types/workspace.h"
#include "support/waits.h"

namespace tolvex::runtime::testing {

inline types::WorkspaceEntry workspace(const std::string& id) {
  types::WorkspaceEntry w;
  w.id = id;
  w.name = "Workspace " + id;
  w.path = "/tmp/" + id;
  return w;
}

// Polls until pred() holds or only a hang could still be waiting; answers pred().
inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = tolvex::testing::kHangBound.get()) {
  auto deadline = core::Deadline::after(limit);
  while (!pred()) {
    if (deadline.expired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether a child that goes on SIGTERM was forced depends on how soon a loaded
// machine lets it end, so a test that says it was not gives it a grace only a
// hang outlasts (a child that goes ends the wait at once). One that ignores
// SIGTERM is forced at any grace, and keeps the shipped one.
inline core::ScopedTimeoutOverride patient_terminate_grace() {
  return core::ScopedTimeoutOverride(process_diagnostics::kTerminateGrace.name(), tolvex::testing::kHangBound.get());
}

// A script named `codex` run as `codex app-server`, in a group of its own. It
// keeps a grandchild; with ignore_term both ignore SIGTERM.
class FakeCodex {
 public:
  FakeCodex() { write(false); write(true); }

  std::unique_ptr<process::Child> spawn(bool ignore_term = false) const {
    auto child = process::Child::spawn({.argv = {(dir_ / (ignore_term ? "stubborn/codex" : "plain/codex")).string(),
                                                 "app-server"},
                                        .stdout_mode = process::Stdio::Null,
                                        .stderr_mode = process::Stdio::Null});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    if (!child) return nullptr;
    // The script has set its trap once its grandchild runs.
    pid_t pid = (*child)->pid();
    EXPECT_TRUE(wait_until([pid] { return !process::list_descendants(pid).empty(); }));
    return std::move(*child);
  }

  std::shared_ptr<backend::app_server::WorkspaceSession> session(const std::string& workspace_id, bool ignore_term = false,
                                                     std::uint64_t started_at_ms = 0) const {
    return std::make_shared<backend::app_server::WorkspaceSession>(workspace(workspace_id), spawn(ignore_term), "direct",
                                                       "/usr/bin/codex", started_at_ms);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  void write(bool ignore_term) {
    std::string trap = ignore_term ? "trap '' TERM\n" : "";
    auto path = dir_.write(std::string(ignore_term ? "stubborn" : "plain") + "/codex",
                           "#!/bin/sh\n" + trap + "sh -c 'while :; do sleep 1; done' &\nwhile :; do sleep 1; done\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  ::tolvex::testing::TempDir dir_;
};

// No live process is left in the group `pgid`.
inline bool group_gone(pid_t pgid) {
  for (const auto& p : process::list_processes())
    if (p.pgid == pgid) return false;
  return true;
}

}  // namespace tolvex::runtime::testing
