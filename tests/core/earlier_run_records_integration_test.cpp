// What a start reads of the runs before it on its data folder: only records
// that are regular files of the records folder itself. A link there leads the
// read to a file of someone's choosing (another folder's record, anything at
// all), whose processes would be ended as if this folder's runs had left
// them: it is removed unread, and what it pointed at stays.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/process.h"
#include "core/process_leftovers.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;

TEST(EarlierRunRecords, OnlyARecordThatIsTheFoldersOwnFileIsRead) {
  enum class Kind { OwnFile, LinkToARecord, Fifo };
  struct Case {
    const char* what;
    Kind kind;
    bool read;
  };
  const Case cases[] = {
      {"a record of the folder's own", Kind::OwnFile, true},
      {"a link to a record elsewhere", Kind::LinkToARecord, false},
      {"a pipe in a record's place", Kind::Fifo, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir data{"tolvex-data"};
    TempDir elsewhere{"tolvex-elsewhere"};
    auto sleeper = process::Child::spawn({.argv = {"sleep", "3600"}});
    ASSERT_TRUE(sleeper);
    // A run of this pid that is gone: its start ticks are no process's.
    const std::string prefix = fmt::format("{}-1", ::getpid());
    const std::string record = fmt::format("boot {}\nprefix {}\ntoken \nseen {} {}\n", process::detail::boot_id(),
                                           prefix, (*sleeper)->pid(), (*sleeper)->identity().start_ticks);
    const fs::path folder = data.path() / "supervised";
    fs::create_directories(folder);
    const fs::path target = elsewhere.path() / prefix;
    switch (c.kind) {
      case Kind::OwnFile:
        ASSERT_TRUE(core::write_string_atomically(folder / prefix, record));
        break;
      case Kind::LinkToARecord:
        ASSERT_TRUE(core::write_string_atomically(target, record));
        fs::create_symlink(target, folder / prefix);
        break;
      case Kind::Fifo:
        ASSERT_EQ(::mkfifo((folder / prefix).c_str(), 0600), 0);
        break;
    }
    EXPECT_EQ(process::end_what_earlier_runs_left(data.path()), c.read ? 1u : 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / prefix))) << "the record stays after the start";
    if (c.read) {
      EXPECT_TRUE((*sleeper)->wait(hang_deadline()));
    } else {
      EXPECT_TRUE(process::pid_alive((*sleeper)->pid())) << "a process of a record not read was ended";
      (void)process::kill_tree(**sleeper);
    }
    if (c.kind == Kind::LinkToARecord) EXPECT_EQ(core::read_file_bytes(target).value_or(""), record);
  }
}

}  // namespace
}  // namespace tolvex::testing
