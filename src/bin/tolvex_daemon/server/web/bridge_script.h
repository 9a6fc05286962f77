#pragma once
// The script the web service puts into the front end's page in place of the
// desktop shell's bridge: the same window.__TOLVEX_IPC__ (invoke, listen,
// emit), with commands sent as POST /api/rpc and events fed from /ws, and the
// shell's plug-in commands answered in the page. The web access token is kept
// in local storage under kWebTokenStorageKey and never written into the page.

#include <string>
#include <string_view>

namespace tolvex::daemon::web {

inline constexpr std::string_view kWebTokenStorageKey = "ravik_web_token";

// The script text (no <script> element around it).
const std::string& web_bridge_script();

// The storage key as a JSON string literal, as every page embeds it.
std::string storage_key_literal();

}  // namespace tolvex::daemon::web
