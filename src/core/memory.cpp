#include "core/memory.h"

#include <malloc.h>

#include <mutex>

namespace tolvex::core {

void return_free_memory() {
  // The first trim may be the one that sets up the C library's heap (where a
  // sanitizer's allocator stands in for it, nothing else ever does), and a
  // second trim walking it meanwhile finds its bins half made and crashes.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  ::malloc_trim(0);
}

}  // namespace tolvex::core
