#include "text_encoding/text_encoding.h"

#include <gtest/gtest.h>

#include "core/process.h"

namespace tolvex::text_encoding {
namespace {

// Fixtures in legacy encodings come from iconv, not from hand-typed bytes.
std::string iconv_to(const std::string& encoding, const std::string& utf8) {
  auto out = process::run({.argv = {"iconv", "-f", "UTF-8", "-t", encoding}, .stdin_data = utf8});
  if (!out || !out->status.success()) return {};
  return out->stdout_text;
}

TEST(DecodeTextBytes, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> text;  // nullopt: error below
    std::string error;
  };
  std::vector<Case> cases = {
      {"empty", "", "", ""},
      {"ascii", "abc", "abc", ""},
      {"zero byte", std::string("abc\0", 4), std::nullopt, "F appears to be binary"},
      {"utf8 bom kept", "\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi", ""},
      {"bom then garbage", "\xEF\xBB\xBF\xC3\x28", std::nullopt, "F is not valid text"},
      {"utf16le bom alone", "\xFF\xFE", "", ""},
      {"utf16 odd length", "\xFF\xFE\x41\x30\x42", std::nullopt, "F is not valid text"},
      // U+3041 U+3042 in UTF-16LE: no zero byte anywhere.
      {"utf16le without zero bytes", "\xFF\xFE\x41\x30\x42\x30", "\xE3\x81\x81\xE3\x81\x82", ""},
      {"utf16be without zero bytes", "\xFE\xFF\x30\x41", "\xE3\x81\x81", ""},
  };
  for (const auto& c : cases) {
    auto r = decode_text_bytes(c.bytes, "F");
    if (c.text) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, *c.text) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

TEST(DecodeTextBytes, LegacyEncodingsFromIconv) {
  std::string french = "Le caf\xC3\xA9 de la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65, \xE2\x82\xAC 3, \xC3\xA0 la fen\xC3\xAAtre.\n";
  std::string japanese =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
      "\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82"
      "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE3\x81\x84\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99"
      "\xE3\x81\xAD\xE3\x80\x82\xE7\xA7\x81\xE3\x81\xAF\xE5\xAD\xA6\xE7\x94\x9F\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\n";
  for (auto [encoding, text] : {std::pair<std::string, std::string>{"WINDOWS-1252", french}, {"SHIFT_JIS", japanese}}) {
    std::string bytes = iconv_to(encoding, text);
    if (bytes.empty()) GTEST_SKIP() << "iconv cannot write " << encoding;
    ASSERT_NE(bytes, text);
    auto r = decode_text_bytes(bytes, "F");
    ASSERT_TRUE(r) << encoding << ": " << r.error() << " (guess " << detect_encoding(bytes) << ")";
    EXPECT_EQ(*r, text) << encoding;
  }
  // UTF-16 with a byte-order mark and ASCII letters holds zero bytes.
  std::string utf16 = iconv_to("UTF-16", "plain ascii");
  EXPECT_EQ(decode_text_bytes(utf16, "AGENTS.md").error(), "AGENTS.md appears to be binary");
}

TEST(DecodeTextTail, CutCharacters) {
  std::string euro = "\xE2\x82\xAC";  // three bytes
  EXPECT_EQ(decode_text_tail("", true, "T").value(), "");
  // Cut at the end: only the tail decoder forgives it.
  EXPECT_EQ(decode_text_tail("ab" + euro.substr(0, 2), false, "T").value(), "ab");
  // Begins inside a character.
  EXPECT_EQ(decode_text_tail(euro.substr(1) + "xy", true, "T").value(), "xy");
  EXPECT_EQ(decode_text_tail("\x80\x80\x80", true, "T").value(), "");
  // Without skipping, the same bytes go through full decoding (the detector
  // reads them as two UTF-16 units), so the stray bytes are not dropped.
  std::string stray = euro.substr(1) + "xy";
  auto unskipped = decode_text_tail(stray, false, "T");
  ASSERT_TRUE(unskipped) << unskipped.error();
  EXPECT_EQ(*unskipped, decode_text_bytes(stray, "T").value());
  EXPECT_EQ(unskipped->find("xy"), std::string::npos) << *unskipped;
  EXPECT_EQ(decode_text_tail(std::string("a\0", 2), true, "T").error(), "T appears to be binary");
}

}  // namespace
}  // namespace tolvex::text_encoding
