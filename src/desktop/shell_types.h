#pragma once
// What the webview shell exchanges with the rest of the program: invocations
// from pages, the one-shot reply to each, and the front end it serves.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/origin.h"
#include "core/result.h"

namespace tolvex::desktop {

// The application's own pages live under this origin; only they get the
// command bridge.
using app_context::kAppHost;
using app_context::kAppScheme;
inline constexpr std::string_view kAppOrigin = "tolvex://localhost";
// Local files within the allowed roots.
inline constexpr std::string_view kAssetScheme = "asset";

// The answer to one invocation. Copies share one slot: the first answer goes
// to the page, later ones are dropped, and when the last copy goes away
// unanswered the page gets an error instead of a promise that never settles.
class Reply {
 public:
  using Sink = std::function<void(Result<nlohmann::json>)>;
  Reply() = default;
  explicit Reply(Sink sink);

  void operator()(Result<nlohmann::json> answer) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One call of a named command by a page.
struct Invocation {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  std::string origin;  // scheme://host[:port] of the calling page
  Reply reply;
};

// Hands an invocation to its command; false when no command has that name
// (the invocation is then still unanswered and the shell answers it).
using CommandHandler = std::function<bool(Invocation&)>;

// The embedded front end as the application scheme serves it.
struct FrontendAssets {
  // Decompressed bytes of a file by key ("/index.html"), or nothing.
  std::function<std::optional<std::string>(std::string_view key)> read;
  // Script hash sources ("'sha256-…'") that apply to an HTML document.
  std::function<std::vector<std::string>(std::string_view document_key)> script_hashes;
  // The content security policy sent with every HTML document.
  std::string csp;
};

// May a page of this window call this "plugin:" command? `local` is whether
// the page is one of the application's own.
using PluginAccess =
    std::function<bool(std::string_view command_key, std::string_view window_label, bool local)>;

}  // namespace tolvex::desktop
