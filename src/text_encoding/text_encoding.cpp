#include "text_encoding/text_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <fmt/format.h>

#include "core/unicode.h"

namespace tolvex::text_encoding {

namespace {

Result<std::string> binary(std::string_view label) { return Errf("{} appears to be binary", label); }
Result<std::string> not_text(std::string_view label) { return Errf("{} is not valid text", label); }

// The detector names charsets by its own labels; the decoders follow the
// WHATWG Encoding Standard, where Latin-1 means windows-1252.
std::string whatwg_name(std::string_view icu_name) {
  std::string n(icu_name);
  if (n == "ISO-8859-1" || n == "US-ASCII") return "windows-1252";
  if (n == "ISO-8859-9") return "windows-1254";
  if (n.starts_with("IBM420") || n.starts_with("IBM424")) return "windows-1252";
  if (n == "UTF-32BE" || n == "UTF-32LE") return "windows-1252";
  return n;
}

// windows-1252 as WHATWG defines it: bytes 0x80..0x9F that the code page
// leaves undefined decode to the C1 control of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_windows_1252(std::string_view bytes) {
  icu::UnicodeString out;
  for (unsigned char b : bytes) {
    out.append(static_cast<char16_t>(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b));
  }
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// Decodes strictly; nullopt when the input holds a malformed sequence.
std::optional<std::string> decode_strict(std::string_view bytes, const std::string& encoding) {
  if (encoding == "windows-1252") return decode_windows_1252(bytes);
  if (encoding == "UTF-8") {
    if (!unicode::is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  if ((encoding == "UTF-16LE" || encoding == "UTF-16BE") && bytes.size() % 2 != 0) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(encoding.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  const char* src = bytes.data();
  const char* end = bytes.data() + bytes.size();
  std::vector<UChar> buffer(std::max<size_t>(bytes.size() * 2 + 16, 64));
  while (true) {
    UChar* target = buffer.data();
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, buffer.data() + buffer.size(), &src, end, nullptr, true, &status);
    out.append(buffer.data(), static_cast<int32_t>(target - buffer.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return std::nullopt;
    break;
  }
  // Unassigned codes come out as substitutes with some converters.
  if (out.indexOf(static_cast<char16_t>(0xFFFD)) >= 0 && bytes.find("\xEF\xBF\xBD") == std::string_view::npos &&
      encoding != "UTF-16LE" && encoding != "UTF-16BE")
    return std::nullopt;
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

}  // namespace

std::string detect_encoding(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> det(ucsdet_open(&status), &ucsdet_close);
  if (U_FAILURE(status)) return "windows-1252";
  ucsdet_setText(det.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(det.get(), &count, &status);
  if (U_FAILURE(status) || count == 0) return "windows-1252";
  // The first guess that decodes cleanly; detectors rank by statistics, and a
  // guess the bytes cannot even be in is no guess.
  for (int32_t i = 0; i < count; ++i) {
    UErrorCode s = U_ZERO_ERROR;
    const char* name = ucsdet_getName(matches[i], &s);
    if (U_FAILURE(s) || !name) continue;
    std::string w = whatwg_name(name);
    if (w == "UTF-8") continue;
    if (decode_strict(bytes, w)) return w;
  }
  UErrorCode s = U_ZERO_ERROR;
  return whatwg_name(ucsdet_getName(matches[0], &s));
}

Result<std::string> decode_text_bytes(std::string_view bytes, std::string_view label) {
  if (bytes.find('\0') != std::string_view::npos) return binary(label);
  if (bytes.empty()) return std::string();
  if (unicode::is_valid_utf8(bytes)) return std::string(bytes);
  std::string encoding;
  std::string_view rest = bytes;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = "UTF-8";
    rest.remove_prefix(3);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    encoding = "UTF-16LE";
    rest.remove_prefix(2);
  } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    encoding = "UTF-16BE";
    rest.remove_prefix(2);
  } else {
    encoding = detect_encoding(bytes);
  }
  auto text = decode_strict(rest, encoding);
  if (!text) return not_text(label);
  return *text;
}

Result<std::string> decode_text_tail(std::string_view bytes, bool skip_leading_continuation, std::string_view label) {
  if (bytes.find('\0') != std::string_view::npos) return binary(label);
  std::string_view rest = bytes;
  if (skip_leading_continuation) {
    while (!rest.empty() && (static_cast<unsigned char>(rest.front()) & 0xC0) == 0x80) rest.remove_prefix(1);
  }
  if (unicode::is_valid_utf8(rest)) return std::string(rest);
  // A character cut off at the very end: find its lead byte (at most three
  // bytes back) and check that the bytes after it are its continuations.
  for (size_t back = 1; back <= 3 && back <= rest.size(); ++back) {
    unsigned char lead = static_cast<unsigned char>(rest[rest.size() - back]);
    if ((lead & 0xC0) == 0x80) continue;
    size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (need > back) {
      std::string_view head = rest.substr(0, rest.size() - back);
      // The cut character must be a valid start of one: completing it with
      // continuation bytes must give valid UTF-8.
      bool completes = false;
      for (unsigned char filler : {0x80, 0x90, 0xA0}) {
        std::string probe(rest.substr(rest.size() - back));
        while (probe.size() < need) probe.push_back(static_cast<char>(filler));
        completes = completes || unicode::is_valid_utf8(probe);
      }
      if (completes && unicode::is_valid_utf8(head)) return std::string(head);
    }
    break;
  }
  return decode_text_bytes(bytes, label);
}

}  // namespace tolvex::text_encoding
