// The read-only capture script on a generated page of many elements, beside
// a bare walk of the same page in the same web view (the body's text and
// every link's rectangle), with the WebKit settings the program makes for
// itself on this machine (webkit_env.h). Needs a display (run under Xvfb).
//
//   xvfb-run build-release/bench/browser_capture_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "browser_agent/capture.h"
#include "webkit_env.h"

namespace browser_capture_bench {
namespace {

// Sections of headings, paragraphs, links, buttons and a form field: about
// `elements` elements in all.
std::string generated_page(int elements) {
  std::string html = "<!doctype html><html lang=\"en\"><head><title>Generated</title></head><body><main>";
  for (int i = 0; i < elements / 10; ++i) {
    const std::string n = std::to_string(i);
    html += "<section><h2>Section " + n + "</h2><p>Paragraph " + n +
            " with enough words to read like content of a page that someone wrote.</p><ul><li><a href=\"/a/" + n +
            "\">link " + n + "</a></li><li><a href=\"/b/" + n + "\">other " + n + "</a></li></ul><div><button>Act " +
            n + "</button><input name=\"f" + n + "\" value=\"v\"></div></section>";
  }
  return html + "</main></body></html>";
}

struct View {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;

  explicit View(const std::string& html) {
    window = gtk_offscreen_window_new();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 900);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(view, html.c_str(), "http://127.0.0.1/");
    while (webkit_web_view_is_loading(view)) g_main_context_iteration(nullptr, TRUE);
  }
  ~View() { gtk_widget_destroy(window); }

  // Milliseconds the page reports for the body, or none.
  std::optional<double> time_ms(const std::string& body) {
    std::optional<double> out;
    bool done = false;
    struct Slot {
      std::optional<double>* out;
      bool* done;
    } slot{&out, &done};
    webkit_web_view_evaluate_javascript(
        view, body.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* s = static_cast<Slot*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value && jsc_value_is_number(value)) *s->out = jsc_value_to_double(value);
          if (value) g_object_unref(value);
          *s->done = true;
        },
        &slot);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    return out;
  }
};

const char* const kBareWalk =
    "(() => { const t = performance.now(); const text = document.body.innerText; let w = 0;"
    " for (const a of document.querySelectorAll('a[href]')) w += a.getBoundingClientRect().width;"
    " return performance.now() - t + (text.length + w) * 0; })()";

void run(benchmark::State& state, bool capture) {
  // The page draws as the program's windows do on this machine; the label
  // says how.
  static const std::string settings = [] {
    std::string text;
    for (const auto& s : tolvex::bench::apply_program_webkit_settings()) text += (text.empty() ? "" : " ") + s;
    return text.empty() ? std::string("WebKit defaults") : text;
  }();
  state.SetLabel(settings);
  if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) {
    state.SkipWithError("needs a display (run under Xvfb)");
    return;
  }
  View page(generated_page(static_cast<int>(state.range(0))));
  const std::string script =
      capture ? "(() => { const t = performance.now(); const facts = " +
                    std::string(tolvex::browser_agent::browser_capture_script()) +
                    "; JSON.stringify(facts); return performance.now() - t; })()"
              : std::string(kBareWalk);
  // One untimed run first, for both scripts: the first run on a freshly
  // loaded page also pays for its first layout queries and its script
  // wrappers. Without it the capture, which gets one or two iterations, is
  // timed cold while the walk's cold run is averaged over a dozen warm ones.
  if (!page.time_ms(script)) {
    state.SkipWithError("the script failed in the page");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    auto ms = page.time_ms(script);
    if (!ms) {
      state.SkipWithError("the script failed in the page");
      return;
    }
    total += *ms;
    state.SetIterationTime(*ms / 1000.0);
  }
  state.counters["page_ms"] = benchmark::Counter(total / static_cast<double>(state.iterations()));
}

void BM_CaptureScript(benchmark::State& state) { run(state, true); }
void BM_BareWalk(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_BareWalk)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureScript)->Arg(10000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace browser_capture_bench
