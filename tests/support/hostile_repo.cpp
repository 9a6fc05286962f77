#include "support/hostile_repo.h"

#include <sys/stat.h>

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

const std::string& HostileRepo::hook_text() {
  static const std::string text = "#!/bin/sh\nexit 0\n";
  return text;
}

std::filesystem::path HostileRepo::plant_hook() const {
  auto hook = hooks() / "post-checkout";
  write_file(hook, hook_text());
  std::filesystem::permissions(hook, std::filesystem::perms(0755));
  return hook;
}

std::map<std::string, std::string> HostileRepo::guarded_facts() const {
  const std::string ws = workspace_.filename().string() + "/";
  const std::string git = ws + ".git/";
  auto facts = tree_facts(workspace_.parent_path());
  std::erase_if(facts, [&](const auto& entry) {
    const std::string& name = entry.first;
    if (!name.starts_with(ws)) return false;
    if (!name.starts_with(git)) return name + "/" != git;
    return name == git + "index" || name == git + "index.lock";
  });
  return facts;
}

std::map<std::string, std::string> tree_facts(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::string facts = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) facts += ":" + read_file(it->path());
    if (S_ISLNK(st.st_mode)) facts += "->" + fs::read_symlink(it->path(), ec).string();
    out[it->path().lexically_relative(folder).string()] = facts;
  }
  return out;
}

}  // namespace tolvex::testing
