#pragma once
// Small fake programs on PATH, for tests of code that runs outside programs
// where the real one cannot run here.
//
//   FakeBin bin;
//   bin.add("gh", "echo '{\"ok\":true}'");   // a /bin/sh script body
//   ... code under test runs "gh" and finds the fake first ...

#include <filesystem>
#include <string_view>

#include "support/temp_dir.h"

namespace tolvex::testing {

class FakeBin {
 public:
  // Puts its folder first on PATH (an env override) until destroyed.
  FakeBin();
  ~FakeBin();
  FakeBin(const FakeBin&) = delete;
  FakeBin& operator=(const FakeBin&) = delete;

  std::filesystem::path add(std::string_view name, std::string_view sh_body) const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> saved_path_;
};

}  // namespace tolvex::testing
