#include "support/hostile_repo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.h"
#include "support/build_paths.h"
#include "support/json_text.h"
#include "support/waits.h"

namespace tolvex::testing {

HostileRepo::HostileRepo() : dir_(OutsideRepository{}, "hostile") {
  auto out = process::run({.argv = {"/usr/bin/python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/hostile_repo.py",
                                    dir_.path().string()}},
                          hang_deadline());
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "hostile_repo.py failed: " << (out ? out->stderr_text : std::string(out.error()));
    return;
  }
  auto made = json_of(out->stdout_text);
  workspace_ = made.value("workspace", "");
  outside_ = made.value("outside", "");
  secret_ = made.value("secret", "");
  credential_ = made.value("credential", "");
  mark_ = made.value("mark", "");
  odd_folder_ = made.value("oddFolder", "");
  odd_file_ = made.value("oddFile", "");
  odd_branch_ = made.value("oddBranch", "");
  for (auto& [name, target] : made["links"].items()) links_[name] = target.get<std::string>();
}

}  // namespace tolvex::testing
