#pragma once
// One desktop program per data folder. The first start takes the folder's
// part of the folder's lock (storage/instance_lock.h, which a daemon started
// by hand on the folder takes too; released by the kernel however the
// program ends) and
// listens on a unix socket named after the folder; a later start finds the
// lock taken, hands its command line's paths to the running program through
// that socket (which shows and focuses its main window and opens them) and
// exits.
//
//   auto claim = TRY(InstanceClaim::claim(data_dir));
//   if (!claim) return hand_over(data_dir, paths, deadline);   // the other one has it
//   claim->serve([](std::vector<std::string> paths) { ... });  // on the claim's thread
//
// The socket lives in the abstract namespace (no file to go stale, no path
// length limit); both ends check that the other runs as the same user.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"
#include "storage/instance_lock.h"

namespace tolvex::desktop_app {

// How long a later start keeps trying to reach the running program (or to
// take the folder over once that one has ended): the running one may still
// be starting, or finishing its exit clean-up.
inline const core::NamedTimeout kInstanceHandOverWait{"desktop.instance_hand_over", std::chrono::seconds(20)};

class InstanceClaim {
 public:
  // The claim of the data folder (created when missing), or null when another
  // program holds it.
  static Result<std::unique_ptr<InstanceClaim>> claim(const std::filesystem::path& data_dir);
  ~InstanceClaim();
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

  // Calls `reopen` on a thread of the claim's with the paths of each later
  // start (none: just bring the window back). Once only.
  void serve(std::function<void(std::vector<std::string> paths)> reopen);
  // Stops answering later starts while the lock is still held (the program
  // is exiting): they wait for the lock and take the folder over.
  void stop_serving();

 private:
  explicit InstanceClaim(storage::InstanceLock lock);
  struct Server;
  storage::InstanceLock lock_;
  int listen_fd_ = -1;
  std::unique_ptr<Server> server_;
};

// The abstract socket name of a data folder (without the leading NUL).
std::string instance_socket_name(const std::filesystem::path& data_dir);

// Sends the paths to the program that holds the data folder and waits for it
// to take them.
Status hand_over(const std::filesystem::path& data_dir, const std::vector<std::string>& paths,
                 core::Deadline deadline);

// Why a start could not take the folder nor hand over to its holder, for a
// person to read in the page's language.
struct StartRefusal {
  enum class Kind { HeldByDaemon, HolderDoesNotAnswer, Other };
  Kind kind = Kind::Other;
  std::string pid;     // the holder's process, when known
  std::string listen;  // the daemon's address, when known
  std::string detail;  // the system's reason
};

// What a start does: takes the folder, or hands the paths over to the program
// that has it (then answers null). Retries until the deadline while the
// holder is starting or ending. A folder that a daemon started by hand holds
// is refused at once, naming that daemon. On an error `refusal` (when given)
// tells what it was.
Result<std::unique_ptr<InstanceClaim>> claim_or_hand_over(const std::filesystem::path& data_dir,
                                                          const std::vector<std::string>& paths,
                                                          core::Deadline deadline, StartRefusal* refusal = nullptr);

// Command-line arguments that name documents (not options), made absolute
// against the working folder; file URLs are kept as they are.
std::vector<std::string> opened_paths_from_arguments(int argc, char** argv);

}  // namespace tolvex::desktop_app
