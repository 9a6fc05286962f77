#pragma once
// Hands the memory the allocator holds free back to the system.
//
//   core::return_free_memory();   // after a large read's buffers are gone

namespace tolvex::core {

// One call at a time, from any thread; it walks every arena, so it belongs
// after an answer, not before it.
void return_free_memory();

}  // namespace tolvex::core
