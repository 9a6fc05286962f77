#pragma once
// Every event the native side sends to the front end, with the shape of its
// payload, for the front end's generated types (tools/frontend_types.cpp).
// An event that a module starts to emit is added here.

#include <string_view>
#include <vector>

namespace tolvex::types {
struct Codec;
}

namespace tolvex::program {

enum class EventPayload {
  Typed,  // written by the record layer from `codec`
  Free,   // JSON the emitter builds itself
  Null,   // always null
};

struct EventEntry {
  std::string_view name;
  EventPayload payload = EventPayload::Null;
  const types::Codec& (*codec)() = nullptr;  // set for Typed
};

// Sorted by name, each name once.
std::vector<EventEntry> event_catalogue();

}  // namespace tolvex::program
