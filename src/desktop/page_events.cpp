// The native side's events on their way to the pages: one queue, dealt out
// to each window's page in runs of one script each.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_context/origin.h"
#include "core/deadline.h"
#include "desktop/main_thread.h"
#include "desktop/shell_impl.h"
#include "event_sink/event_sink.h"
#include "types/json_writer.h"

namespace tolvex::desktop {

namespace {

// The payload travels as a string literal that the page parses, so no text
// given to emit can become script.
void append_call(std::string& out, std::string_view event, std::string_view payload_json) {
  out += '[';
  types::append_json_string(out, event);
  out += ',';
  types::append_json_string(out, payload_json);
  out += ']';
}

// One script per page for a run of events, each handed over in turn.
constexpr std::string_view kDispatchHead =
    "(function(b,l){if(!b)return;if(b.__dispatchAll)b.__dispatchAll(l);"
    "else l.forEach(function(e){b.__dispatch(e[0],e[1]);});})(window.__TOLVEX_IPC__,[";
constexpr std::string_view kDispatchTail = "]);";
// A run's script stays below this (a longer event goes alone); the rest waits
// for the next run. A page takes a script as one task and draws what it
// brought before it takes the next, so a run only fills when the stream is
// faster than the page: then a run of this size (about a thousand streamed
// text deltas) spreads each frame's own cost over more of them while the
// script and the frame after it stay well under 50 ms.
constexpr std::size_t kDispatchScriptBytes = 1024 * 1024;

// How long a page's run of events may take before its next run goes anyway.
const core::NamedTimeout kEventRunStall{"desktop.event_run_stall", std::chrono::seconds(2)};

// Events of the native side reach the pages through the shell, in the order
// they were emitted: they wait in one queue, which a task of the main thread
// deals out to the windows they are for. Each page gets its events as runs,
// one script each; its next run goes once it has run the last one (or
// kEventRunStall has passed), so a stream faster than a page waits here, not
// as scripts piled up in the web process that would leave it no time to
// draw. A page that is slow or stopped holds up only its own events; nothing
// is dropped.
class ShellEmitter final : public event_sink::FrontendEmitter, public std::enable_shared_from_this<ShellEmitter> {
 public:
  explicit ShellEmitter(std::weak_ptr<Shell::Impl> impl) : impl_(std::move(impl)) {}
  Status emit(std::string_view event, std::string_view payload_json) override {
    queue({}, event, payload_json);
    return {};
  }
  // To one window only (none: every window).
  void emit_to(std::string target, std::string_view event, std::string_view payload_json) {
    queue(std::move(target), event, payload_json);
  }
  void watch(Shell::EventWatcher watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = watcher ? std::make_shared<const Shell::EventWatcher>(std::move(watcher)) : nullptr;
  }

 private:
  struct Pending {
    std::string target;
    std::shared_ptr<const std::string> call;
  };

  void queue(std::string target, std::string_view event, std::string_view payload_json) {
    auto call = std::make_shared<std::string>();
    append_call(*call, event, payload_json);
    Pending item{std::move(target), std::move(call)};
    bool first = false;
    std::shared_ptr<const Shell::EventWatcher> watcher;
    {
      std::lock_guard lock(mutex_);
      first = pending_.empty();
      pending_.push_back(std::move(item));
      watcher = watcher_;
    }
    if (watcher) (*watcher)(event, payload_json);
    if (first) post_to_main([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->deal();
      });
  }

  // Main thread: what waits, to the windows it is for; then each page that
  // runs nothing gets its next run.
  void deal() {
    std::vector<Pending> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
    }
    auto impl = impl_.lock();
    if (!impl) return;
    for (auto& item : batch) {
      if (item.target.empty()) {
        for (auto& [label, rec] : impl->windows)
          if (takes_events(*rec)) rec->events.push_back(item.call);
      } else if (auto* rec = impl->find(item.target); rec && takes_events(*rec)) {
        rec->events.push_back(std::move(item.call));
      }
    }
    for (auto& [label, rec] : impl->windows)
      if (!rec->events_run) next_run(*rec);
  }

  // Only pages of the application's own origin get events.
  static bool takes_events(const WindowRec& rec) {
    if (rec.foreign) return false;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(rec.webview));
    return app_context::is_app_origin(uri ? uri : "");
  }

  struct Token {
    std::weak_ptr<ShellEmitter> self;
    std::string label;
    std::uint64_t run;
  };

  // Main thread: the page's next run, its events up to kDispatchScriptBytes
  // (a longer one alone).
  void next_run(WindowRec& rec) {
    rec.events_run = 0;
    if (rec.events.empty()) return;
    if (!takes_events(rec)) {
      rec.events.clear();  // it left the application's pages
      return;
    }
    std::string script;
    script.reserve(kDispatchScriptBytes + kDispatchHead.size() + 8);
    script += kDispatchHead;
    std::size_t bytes = 0;
    bool any = false;
    while (!rec.events.empty() && (!any || bytes + rec.events.front()->size() <= kDispatchScriptBytes)) {
      const auto& call = *rec.events.front();
      if (any) script += ',';
      script += call;
      bytes += call.size();
      any = true;
      rec.events.pop_front();
    }
    script += kDispatchTail;
    rec.events_run = ++runs_;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(rec.webview), script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, on_ran, new Token{weak_from_this(), rec.label, rec.events_run});
    // A page that never answers (its web process stopped) gets its next run
    // after a while all the same.
    if (rec.events_stall) g_source_remove(rec.events_stall);
    rec.events_stall = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(kEventRunStall.get().count()), on_stall,
                                          new Token{weak_from_this(), rec.label, rec.events_run},
                                          [](gpointer data) { delete static_cast<Token*>(data); });
  }

  // The window of a token whose run is still the window's own.
  static WindowRec* running(const Token& token, std::shared_ptr<ShellEmitter>& self) {
    self = token.self.lock();
    if (!self) return nullptr;
    auto impl = self->impl_.lock();
    auto* rec = impl ? impl->find(token.label) : nullptr;
    return rec && rec->events_run == token.run ? rec : nullptr;
  }

  static void on_ran(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Token> token(static_cast<Token*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
      g_object_unref(value);
    if (error) g_error_free(error);
    std::shared_ptr<ShellEmitter> self;
    if (auto* rec = running(*token, self)) {
      if (rec->events_stall) g_source_remove(rec->events_stall);
      rec->events_stall = 0;
      self->next_run(*rec);
    }
  }

  static gboolean on_stall(gpointer data) {
    const auto& token = *static_cast<Token*>(data);
    std::shared_ptr<ShellEmitter> self;
    if (auto* rec = running(token, self)) {
      rec->events_stall = 0;  // this source ends as it returns
      self->next_run(*rec);
    }
    return G_SOURCE_REMOVE;
  }

  std::weak_ptr<Shell::Impl> impl_;
  std::mutex mutex_;
  std::vector<Pending> pending_;  // under mutex_
  std::shared_ptr<const Shell::EventWatcher> watcher_;  // under mutex_
  std::uint64_t runs_ = 0;  // main thread: the last run's number
};

}  // namespace

std::shared_ptr<event_sink::FrontendEmitter> make_page_event_queue(std::weak_ptr<Shell::Impl> impl) {
  return std::make_shared<ShellEmitter>(std::move(impl));
}

std::shared_ptr<event_sink::FrontendEmitter> Shell::emitter() { return impl_->emitter; }

void Shell::emit_text(std::string_view event, std::string_view payload_json) {
  (void)impl_->emitter->emit(event, payload_json);
}

void Shell::emit_text_to(const std::string& target, std::string_view event, std::string_view payload_json) {
  // Through the same queue as every other event, so it keeps its place.
  static_cast<ShellEmitter&>(*impl_->emitter).emit_to(target, event, payload_json);
}

void Shell::watch_events(EventWatcher watcher) {
  static_cast<ShellEmitter&>(*impl_->emitter).watch(std::move(watcher));
}

}  // namespace tolvex::desktop
