#pragma once
// A whisper model of random weights in the smallest shape (about 8 MB),
// written by the tests' generator: it loads and runs every step of a
// transcription. Its text is noise, or, given a word, that word whatever the
// audio, so a test can count on a transcript.
//
//   auto model = testing::micro_whisper_model(dir / "ggml-base.bin");
//   auto says = testing::micro_whisper_model(dir / "ggml-base.bin", "hello");

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/build_paths.h"
#include "support/waits.h"

namespace tolvex::testing {

inline std::filesystem::path micro_whisper_model(const std::filesystem::path& path, const std::string& says = "") {
  std::vector<std::string> argv = {"python3", std::string(TOLVEX_SOURCE_DIR) + "/tests/support/make_whisper_model.py",
                                   path.string(), "--state", "64", "--layers", "1", "--text-ctx", "16"};
  if (!says.empty()) argv.insert(argv.end(), {"--say", says});
  auto made = process::run({.argv = std::move(argv)}, hang_deadline());
  EXPECT_TRUE(made && made->status.success()) << (made ? made->stderr_text : made.error());
  return path;
}

}  // namespace tolvex::testing
