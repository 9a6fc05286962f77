#pragma once
// A real keyring daemon (gnome-keyring's Secret Service) for the tests that
// run inside a private D-Bus session (the dbus and gui kinds).
//
//   testing::KeyringDaemon keyring;
//   if (!keyring.skip_reason().empty()) GTEST_SKIP() << keyring.skip_reason();
//   ASSERT_TRUE(keyring.ready()) << keyring.failure();

#include <memory>
#include <string>

#include "core/process.h"
#include "support/temp_dir.h"

namespace tolvex::testing {

// Whether something owns the Secret Service's name on the session bus (a
// call to it may have started one through bus activation).
bool secret_service_owned();

class KeyringDaemon {
 public:
  // Starts the daemon unlocked in a home of its own and waits until it owns
  // the Secret Service's bus name, so that no call makes the bus start a
  // second, locked daemon.
  KeyringDaemon();
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Set when this machine cannot run one (no session bus, no daemon).
  const std::string& skip_reason() const { return skip_reason_; }
  bool ready() const { return ready_; }
  const std::string& failure() const { return failure_; }

 private:
  TempDir home_{"keyring-home"};
  std::unique_ptr<process::Child> daemon_;
  std::string skip_reason_, failure_;
  bool ready_ = false;
};

}  // namespace tolvex::testing
