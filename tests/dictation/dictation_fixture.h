/*
 * Registers the dictation commands with dependencies the test can alter and sends calls through
 * the resulting dispatcher. Settings and data folder are read through callables that point back
 * into the fixture, so it must stay in place while commands or their tasks can run. The catalogue
 * helpers compute digests from short made-up contents, so downloads can be verified without real
 * models.
 */
#pragma once
// The dictation commands behind a dispatcher of their own, over a temporary
// data folder and a catalogue the test chooses (a loopback server's URLs).

#include <filesystem>
#include <memory>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_registry/binder.h"
#include "command_registry/dispatcher.h"
#include "core/crypto.h"
#include "dictation/commands.h"
#include "event_sink/recording_emitter.h"
#include "support/commands.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::testing {

// Every catalogue id, served below url_base; each file is expected to hold
// "<id> model bytes" unless the test says otherwise (expect()).
inline dictation::Catalogue test_catalogue(const std::string& url_base) {
  dictation::Catalogue catalogue;
  auto builtin = dictation::builtin_catalogue();
  // Ids and file names follow the built-in list, so tests meet the program's own names; only URL
  // and digest are made up.
  for (const auto& row : *builtin)
    catalogue.push_back(
        {row.id, row.file_name, url_base + "/" + row.file_name, crypto::sha256_hex(row.id + " model bytes")});
  return catalogue;
}

// Works on its own copy and returns it, so calls can be nested for several ids. An id that is not
// in the catalogue changes nothing.
inline dictation::Catalogue expect(dictation::Catalogue catalogue, const std::string& id, std::string_view bytes) {
  for (auto& row : catalogue)
    if (row.id == id) row.sha256 = crypto::sha256_hex(bytes);
  return catalogue;
}

struct DictationFixture {
  // Declared first and so destroyed last, after the dispatcher and the fixture's hold on the
  // dictation object.
  TempDir data{"dictation"};
  std::shared_ptr<event_sink::RecordingEmitter> emitter = std::make_shared<event_sink::RecordingEmitter>();
  std::shared_ptr<dictation::Dictation> dictation = std::make_shared<dictation::Dictation>();
  // Copied each time the settings callable runs, so a test can change it between calls.
  types::AppSettings settings;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;

  explicit DictationFixture(dictation::Catalogue catalogue = test_catalogue("http://127.0.0.1:9"),
                            const std::function<void(dictation::DictationDeps&)>& adjust = {}) {
    command_registry::CommandRegistry registry;
    command_registry::Binder binder;
    dictation::DictationDeps deps{.dictation = dictation,
                                  .settings = [this]() -> Result<types::AppSettings> { return settings; },
                                  .emitter = emitter,
                                  .data_dir = [this]() -> Result<std::filesystem::path> { return data.path(); },
                                  .catalogue = std::make_shared<const dictation::Catalogue>(std::move(catalogue))};
    // The defaults are in place and nothing is bound yet, so a test can replace any of them here;
    // afterwards deps is moved away.
    if (adjust) adjust(deps);
    EXPECT_TRUE(dictation::register_dictation(binder, std::move(deps)));
    EXPECT_TRUE(registry.add_bindings(binder));
    dispatcher = std::make_unique<command_registry::Dispatcher>(std::move(registry), command_registry::CommandServices{},
                                                                app_origin_options());
  }

  // Runs before any member is destroyed, so no task can reach settings or data through the
  // captured this once they are gone. The deadline turns a stuck task into a failed test.
  ~DictationFixture() { EXPECT_TRUE(dictation->wait_tasks_ended(hang_deadline())); }

  std::filesystem::path models() const { return data.path() / "models" / "whisper"; }

  command_registry::CommandAnswer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    return call_command(*dispatcher, command, args);
  }
};

}  // namespace tolvex::testing
