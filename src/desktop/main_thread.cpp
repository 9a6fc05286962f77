/*
 * Remembers which thread runs the GTK loop and queues tasks onto it as one-shot idle sources;
 * until mark_main_thread has run, on_main_thread is false on any thread.
 */
#include "desktop/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

#include "core/log.h"

namespace tolvex::desktop {
namespace {

std::atomic<std::thread::id> g_main_thread{};

// An exception must not unwind through GLib's C frames, so it ends here as a warning. Removing the
// source then makes GLib call drop_posted.
gboolean run_posted(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (const std::exception& e) {
    log::warn("[desktop] task on the main loop failed: {}", e.what());
  } catch (...) {
    log::warn("[desktop] task on the main loop failed");
  }
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  // Always queued, also from the main thread, so callers never re-enter.
  auto* data = new std::function<void()>(std::move(fn));  // freed by drop_posted
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, data, drop_posted);
}

}  // namespace tolvex::desktop
