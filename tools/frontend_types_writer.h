#pragma once
// The front end's command and event types as TypeScript, from typed bindings
// and an event list (tools/frontend_types.cpp hands in the program's own).
//
// Records become interfaces named by their schema: the answer form (fields
// never written left out, fields skipped when none or empty optional) and the
// parameter form (only required fields required; aliases left out), the
// latter as <Name>Params where a record is used both ways and the forms
// differ. A command's own parameter record is written in place. Enumerations
// become unions of their strings named by their type, optionals `T | null`,
// lists `T[]`, maps `Record<string, T>`, a rest() member an index signature;
// free JSON, hand-written codecs and free answers `unknown`. Two records or
// enumerations of one name get distinct names (a number after the second).
//
// Every answer record also gets a reader, read<Name>, in a module of its own
// (readers/<Name>.generated.ts beside the types, its helpers in
// readers/fields.generated.ts): a store imports the readers it uses, so a
// reader only a lazily loaded store needs loads with that store, not with the
// first paint.

#include <string>
#include <string_view>
#include <vector>

#include "program/event_catalogue.h"

namespace tolvex::command_registry {
class Binder;
}

namespace tolvex::frontend_types {

inline constexpr std::string_view kRegenerate = "cmake --build build-asan --target frontend_types";

struct CommandEntry {
  std::string_view name;
  bool daemon = false;  // the daemon serves it
  bool sync = false;    // it answers inside the dispatch call
};

struct Input {
  const command_registry::Binder& binder;
  std::vector<CommandEntry> commands;  // in the order written
  std::vector<program::EventEntry> events;
  std::vector<std::string> plugin_commands;
};

struct ReaderFile {
  std::string name;  // in the readers' folder: "<Record>.generated.ts"
  std::string text;
};

inline constexpr std::string_view kReadersFolder = "readers";

struct Output {
  std::string text;
  std::vector<ReaderFile> readers;  // sorted by name
  int typed = 0;        // commands with typed parameters and answer
  int free_answer = 0;  // typed parameters, an answer of its own making
  int untyped = 0;      // no typed binding: parameters and answer unknown
};

Output write_frontend_types(const Input& input);

}  // namespace tolvex::frontend_types
