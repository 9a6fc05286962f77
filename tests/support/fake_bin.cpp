/*
 * Puts a temporary folder of shell scripts ahead of the current PATH and restores the earlier
 * state on destruction. Nested instances must end in reverse order, since each restores the PATH
 * it found.
 */
#include "support/fake_bin.h"

namespace tolvex::testing {

FakeBin::FakeBin() : dir_("tolvex-bin"), saved_path_(env::get("PATH")) {
  env::set_override("PATH", dir_.path().string() + ":" + saved_path_.value_or("/usr/bin:/bin"));
}

FakeBin::~FakeBin() {
  if (saved_path_)
    env::set_override("PATH", *saved_path_);
  else
    env::clear_override("PATH");
}

std::filesystem::path FakeBin::add(std::string_view name, std::string_view sh_body) const {
  auto p = dir_.write(name, "#!/bin/sh\n" + std::string(sh_body) + "\n");
  // Without an execute bit the script could not be run as a program.
  std::filesystem::permissions(p, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                      std::filesystem::perms::group_exec);
  return p;
}

}  // namespace tolvex::testing
