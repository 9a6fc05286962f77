#pragma once
// The one URL policy for every page the browser agent shows or navigates to:
// http and https with a host, no local or private-network targets except
// loopback inside a workspace. Purely textual: nothing is resolved.
//
//   auto verdict = validate_browser_url_for_workspace(" https://example.com ", "ws-1");
//   if (!verdict.allowed) show(verdict.diagnostic->message);

#include <optional>
#include <string>
#include <string_view>

#include "browser_agent/types.h"

namespace tolvex::browser_agent {

BrowserUrlValidationResult validate_browser_url_for_workspace(std::string_view url,
                                                              const std::optional<std::string>& workspace_id);

// The refusal record for a reason code and its message.
BrowserUrlValidationResult blocked_url(std::string_view url, std::string reason_code, std::string message);

// The host of a URL, lower-cased, without user information, port or brackets.
std::optional<std::string> host_from_normalized_url(std::string_view url);

// Scheme, "://" and the authority as written.
std::optional<std::string> origin_from_normalized_url(std::string_view url);

// A to Z lower-cased, every other byte kept.
std::string ascii_lower(std::string_view text);

// How a host is treated as a network target: an ordinary name or public
// address, a loopback target, or a local or private one. Numeric forms the
// loader accepts (decimal, octal, hex, short dotted, percent-encoded,
// full-width, IPv4-mapped IPv6) count as the address they denote.
enum class HostClass { Public, Loopback, Private };
HostClass classify_host(std::string_view host);

}  // namespace tolvex::browser_agent
