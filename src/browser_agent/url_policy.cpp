/*
 * Decides whether a page URL may be opened by reading its text the way the page loader would and
 * sorting its host into public, loopback or private. validate_browser_url_for_workspace drives the
 * path: it cleans the text, checks the scheme, takes the host through host_from_normalized_url and
 * hands it to classify_host. That function undoes encodings first, then tries literal prefixes,
 * IPv6 and IPv4 in turn, down to range checks on the binary address. The functions share no state.
 */
#include "browser_agent/url_policy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/unicode.h"

namespace tolvex::browser_agent {

namespace {

// The loader drops tab, LF and CR anywhere in a URL before parsing it.
std::string without_tab_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// The authority after "://", up to the first "/", "?", "#" or "\" (the loader
// ends it at a backslash too), trimmed.
std::optional<std::pair<std::size_t, std::string_view>> authority_of(std::string_view url) {
  // The separator's offset is returned too because origin_from_normalized_url needs the scheme in
  // front of it. The returned view points into `url`, which must outlive it.
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  std::size_t end = rest.find_first_of("/?#\\");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return std::pair{sep, unicode::trim(rest)};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or malformed escape stays as written, such as "%7" or "%zz". Decoding is a
    // single pass: "%2531" gives "%31", not "1".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_digit(text[i + 1]);
      int lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Full-width ASCII forms and the ideographic full stops become their ASCII
// counterparts, as host mapping does before the address is read.
std::string fold_full_width(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xEF && i + 2 < text.size()) {
      // Rebuilds the code point from a three-byte UTF-8 sequence. The full-width digit one is EF
      // BC 91, which gives 0xFF11; subtracting 0xFEE0 below leaves 0x31, the ASCII "1".
      unsigned cp = ((byte & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                    (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      if (cp >= 0xFF01 && cp <= 0xFF5E) {
        out.push_back(static_cast<char>(cp - 0xFEE0));
        i += 3;
        continue;
      }
      if (cp == 0xFF61) {
        out.push_back('.');
        i += 3;
        continue;
      }
    }
    if (byte == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) == 0x82) {  // U+3002
      out.push_back('.');
      i += 3;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// Reads one dotted part with its base taken from the prefix: "0x7f" is 127, "010" is 8 and "10" is
// 10. "08" is refused, since 8 is no octal digit. A lone "0" stays decimal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    // A bare "0x" counts as zero rather than as an error.
    if (part.empty()) return 0;
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int d = hex_digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Checking after each digit keeps the value below 2^32 before the next multiplication, so 64
    // bits cannot overflow however long the part is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

// The address a host denotes under the loader's IPv4 rules, or none.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // One trailing dot is tolerated, so "127.0.0.1." still has four parts. An empty part anywhere
  // else fails in ipv4_number.
  if (!parts.empty() && parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.empty() || parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  std::size_t last = parts.size() - 1;
  for (std::size_t i = 0; i < last; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills the bytes that the earlier parts leave over. With two parts its limit is
  // 2^24, with four it is 256, and a lone part may use all 32 bits.
  if (numbers[last] >= (1ull << (8 * (5 - parts.size())))) return std::nullopt;
  std::uint64_t address = numbers[last];
  // Earlier parts take the high bytes from the left. For "127.1" this is 1 + (127 << 24), or
  // 0x7F000001, the same address as 127.0.0.1.
  for (std::size_t i = 0; i < last; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

HostClass classify_ipv4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  if (in(0x7F000000u, 8)) return HostClass::Loopback;
  if (in(0x00000000u, 8) || in(0x0A000000u, 8) || in(0x64400000u, 10) || in(0xA9FE0000u, 16) ||
      in(0xAC100000u, 12) || in(0xC0A80000u, 16))
    return HostClass::Private;
  return HostClass::Public;
}

std::optional<HostClass> classify_ipv6(const std::string& host) {
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET6, host.c_str(), b.data()) != 1) return std::nullopt;
  bool zero_prefix = true;
  for (int i = 0; i < 10; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix && b[10] == 0xFF && b[11] == 0xFF)
    return classify_ipv4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) |
                         b[15]);
  bool all_zero_but_last = zero_prefix && b[10] == 0 && b[11] == 0 && b[12] == 0 && b[13] == 0 && b[14] == 0;
  if (all_zero_but_last && b[15] == 1) return HostClass::Loopback;
  if (all_zero_but_last && b[15] == 0) return HostClass::Private;
  // The mask drops the lowest bit, so both fc and fd match: the unique local range fc00::/7. The
  // next test covers link-local fe80::/10, from fe80 to febf.
  if ((b[0] & 0xFE) == 0xFC) return HostClass::Private;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return HostClass::Private;
  return HostClass::Public;
}

bool starts_with_172_private(std::string_view host) {
  if (!host.starts_with("172.")) return false;
  std::string_view rest = host.substr(4);
  std::size_t dot = rest.find('.');
  // One to three characters are allowed between the dots, which also keeps `n` at 999 or less.
  if (dot == std::string_view::npos || dot == 0 || dot > 3) return false;
  int n = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 16 && n <= 31;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

HostClass classify_host(std::string_view raw_host) {
  // The order matters. Percent-decoding comes first because a full-width character may arrive as
  // "%EF%BC%91" and can be folded only once its bytes exist. Lower-casing comes last because
  // folding can yield capital letters.
  std::string host = ascii_lower(fold_full_width(percent_decode(raw_host)));
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost" || host == "::1" || host.starts_with("127.")) return HostClass::Loopback;
  if (host == "0.0.0.0" || host.starts_with("10.") || host.starts_with("192.168.") || starts_with_172_private(host))
    return HostClass::Private;
  if (host.find(':') != std::string::npos) return classify_ipv6(host).value_or(HostClass::Public);
  // Catches spellings that the prefixes above miss, such as "2130706433" or "0x7f.1", which are
  // both loopback. An ordinary name fails to parse as a number and falls through to public.
  if (auto v4 = parse_ipv4(host)) return classify_ipv4(*v4);
  return HostClass::Public;
}

std::optional<std::string> host_from_normalized_url(std::string_view url) {
  auto authority = authority_of(url);
  if (!authority) return std::nullopt;
  std::string_view host = authority->second;
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  // An IPv6 address contains colons, so inside brackets the host ends at "]" rather than at the
  // first colon: "[::1]:80" gives "::1".
  if (host.starts_with('[')) {
    while (host.starts_with('[')) host.remove_prefix(1);
    host = host.substr(0, host.find(']'));
  } else {
    host = host.substr(0, host.find(':'));
  }
  host = unicode::trim(host);
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  return ascii_lower(host);
}

std::optional<std::string> origin_from_normalized_url(std::string_view url) {
  auto authority = authority_of(url);
  if (!authority || authority->second.empty()) return std::nullopt;
  // User information, port and letter case all stay, so two spellings of one origin give different
  // texts.
  return std::string(url.substr(0, authority->first)) + "://" + std::string(authority->second);
}

BrowserUrlValidationResult blocked_url(std::string_view url, std::string reason_code, std::string message) {
  return BrowserUrlValidationResult{
      .raw_url = std::string(url),
      .normalized_url = std::nullopt,
      .allowed = false,
      .blocked_reason = std::move(reason_code),
      .diagnostic = browser_diagnostic("browser-url-blocked", "security_warning", "warning", std::move(message)),
      .workspace_local_allowed = false};
}

BrowserUrlValidationResult validate_browser_url_for_workspace(std::string_view url,
                                                              const std::optional<std::string>& workspace_id) {
  // The cleaned text is what gets checked and also what is returned as normalized_url, so the
  // verdict applies to the URL the caller receives. Refusals carry the untouched input as raw_url.
  std::string trimmed = without_tab_and_newlines(unicode::trim(url));
  if (unicode::trim(trimmed).empty()) return blocked_url(url, "empty_url", "Browser Agent URL cannot be empty.");
  std::string lower = ascii_lower(trimmed);
  std::size_t sep = lower.find("://");
  if (sep == std::string::npos)
    return blocked_url(url, "missing_scheme", "Browser Agent URL must include an http:// or https:// scheme.");
  // The scheme is everything before the first "://", compared whole, so a text with anything in
  // front of "http" is refused.
  std::string_view scheme = std::string_view(lower).substr(0, sep);
  if (scheme != "http" && scheme != "https")
    return blocked_url(url, "blocked_scheme", "Browser Agent MVP only allows http:// and https:// pages.");
  auto host = host_from_normalized_url(trimmed);
  if (!host) return blocked_url(url, "missing_host", "Browser Agent URL must include a host.");
  HostClass target = classify_host(*host);
  bool in_workspace = workspace_id && !unicode::trim(*workspace_id).empty();
  // A workspace opens loopback only; private targets stay blocked with or without one. The flag is
  // true just when this exception applied, not for a public page opened inside a workspace.
  bool local_allowed = in_workspace && target == HostClass::Loopback;
  if (target != HostClass::Public && !local_allowed)
    return blocked_url(url, "blocked_local_host", "Browser Agent MVP blocks localhost and private network targets.");
  return BrowserUrlValidationResult{.raw_url = std::string(url),
                                    .normalized_url = trimmed,
                                    .allowed = true,
                                    .blocked_reason = std::nullopt,
                                    .diagnostic = std::nullopt,
                                    .workspace_local_allowed = local_allowed};
}

}  // namespace tolvex::browser_agent
