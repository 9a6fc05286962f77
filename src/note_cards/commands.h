#pragma once
// The seven note-card commands. They need nothing handed in: the workspace's
// id, name and folder come with each call, and the cards live in the home
// folder of the program that answers (the desktop's own, in remote mode too).

#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::note_cards {

Status register_note_cards(command_registry::Binder& binder);

namespace test_hooks {
// The next note-card command throws inside its body, as a fault would.
void throw_in_next_command();
}  // namespace test_hooks

}  // namespace tolvex::note_cards
