/*
 * Checks the pure text rules behind attachment names and paths: cleaning file names, turning URIs
 * and paths into source paths and comparison keys, decoding percent escapes, and splitting paths.
 * Most tests run a table of inputs against exact results. The rules build on each other: a stored
 * name is reduced to one clean component, and that component is then joined to the card's own
 * folder.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "note_cards/names.h"
#include "note_cards/store.h"

namespace tolvex::note_cards {
namespace {

TEST(NoteCardNamesTest, SanitizeFilename) {
  // A run of refused characters becomes one dash, and dashes at the front go: in "ünïcode
  // name.gif" the first letter vanishes, leaving "n-code-name.gif". Only "/" separates folders
  // here, so the backslashes in "C:\pics\a.png" turn into dashes. If nothing is left, the name is
  // "image", plus the fallback extension when one is given.
  struct Case {
    std::string name;
    std::optional<std::string> fallback;
    std::string expected;
  } cases[] = {
      {"My Photo (1).PNG", std::nullopt, "My-Photo-1-.PNG"},
      {"photo.jpg", std::nullopt, "photo.jpg"},
      {"../", "png", "image.png"},
      {"!!!", std::nullopt, "image"},
      {"C:\\pics\\a.png", std::nullopt, "C-pics-a.png"},
      {"/Users/me/ünïcode name.gif", std::nullopt, "n-code-name.gif"},
      {"dir/", std::nullopt, "dir"},
      {"..", "jpg", "image.jpg"},
      {"  spaced  ", std::nullopt, "spaced"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_filename(c.name, c.fallback ? std::optional<std::string_view>(*c.fallback) : std::nullopt),
              c.expected)
        << c.name;
}

TEST(NoteCardNamesTest, MadeNamesAreCutKeepingTheExtension) {
  std::string long_name = std::string(300, 'a') + ".png";
  std::string cut = limit_made_name(sanitize_filename(long_name, "png"));
  // The input has 304 bytes. The cut is taken from the stem, so the result has exactly the maximum
  // length and still ends in ".png".
  EXPECT_EQ(cut.size(), kMaxMadeNameBytes);
  EXPECT_TRUE(cut.ends_with("a.png"));
  EXPECT_EQ(limit_made_name("short.png"), "short.png");
  // Already stored names are never cut when read back.
  EXPECT_EQ(sanitize_filename(long_name, std::nullopt), long_name);
}

TEST(NoteCardNamesTest, SourcePathsAndKeys) {
  // The source is the path to open and the key is only for comparing. Keys of drive paths use
  // forward slashes, lower case and no leading slash, so "/C:/Pics/X.png" becomes "c:/pics/x.png";
  // other paths keep their case. Percent escapes are decoded in URIs but left alone in plain
  // paths, where "%20" may be part of the name.
  struct Case {
    std::string input;
    std::string source;
    std::string key;
  } cases[] = {
      {"file:///Users/me/a%20b.png", "/Users/me/a b.png", "/Users/me/a b.png"},
      {"file://server/share/x.png", "//server/share/x.png", "//server/share/x.png"},
      {"file://server", "//server", "//server"},
      {"file:///C|/x.png", "/C:/x.png", "c:/x.png"},
      {"FILE:///C:/Pics/X.png", "/C:/Pics/X.png", "c:/pics/x.png"},
      {"file://localhost/C:/x.png", "C:/x.png", "c:/x.png"},
      {"file://localhost/Users/me/x.png", "/Users/me/x.png", "/Users/me/x.png"},
      {"asset://localhost/Users/me/x.png", "/Users/me/x.png", "/Users/me/x.png"},
      {"asset://localhost//Users/me/x.png", "/Users/me/x.png", "/Users/me/x.png"},
      {"asset://localhost/%2FUsers%2Fme%2Fx.png", "//Users/me/x.png", "//Users/me/x.png"},
      {"asset://localhost", "/", "/"},
      {"  /plain/a%20b.png  ", "/plain/a%20b.png", "/plain/a%20b.png"},
      {"C:\\Pics\\x.png", "C:\\Pics\\x.png", "c:/pics/x.png"},
      {"file://", "file://", "file://"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_attachment_source_path(c.input), c.source) << c.input;
    EXPECT_EQ(normalize_attachment_path_key(c.input), c.key) << c.input;
  }
  // This is what the keys are for: two spellings of one file must compare equal.
  EXPECT_EQ(normalize_attachment_path_key("/a/b.png"), normalize_attachment_path_key("file:///a/b.png"));
  EXPECT_EQ(normalize_attachment_path_key("c:\\a\\b.png"), normalize_attachment_path_key("C:/a/b.png"));
}

TEST(NoteCardNamesTest, PercentDecoding) {
  EXPECT_EQ(percent_decode_path("a%20b%2fc"), "a b/c");
  EXPECT_EQ(percent_decode_path("100%"), "100%");
  // Escapes with wrong or missing digits stay as they are instead of being dropped.
  EXPECT_EQ(percent_decode_path("%zz%4"), "%zz%4");
  // A lone FF byte is not valid UTF-8, so it is replaced by U+FFFD, whose three bytes are expected
  // here.
  EXPECT_EQ(percent_decode_path("%FF"), "\xEF\xBF\xBD");
}

TEST(NoteCardNamesTest, FileKeysAndHydration) {
  EXPECT_EQ(sanitize_attachment_relative_path("a/b/1234-x y.png", std::nullopt), "1234-x-y.png");
  // The ".." is skipped and not resolved: the result is "b", whereas resolving it would lead back
  // to "a". A given fallback is used only when no part is usable, and it is cleaned as well.
  EXPECT_EQ(sanitize_attachment_relative_path("a/b/../ /", std::string_view("f.png")), "b");
  EXPECT_EQ(sanitize_attachment_relative_path("/./", std::string_view("f g.png")), "f-g.png");
  EXPECT_EQ(sanitize_attachment_relative_path("", std::nullopt), "image");

  NoteCardAttachment stored{.id = "a1",
                            .file_name = "x.png",
                            .content_type = "image/png",
                            .relative_path = "../../elsewhere/abcd-x.png",
                            .absolute_path = "/somewhere/else/abcd-x.png",
                            .size_bytes = 3};
  // The stored folders are ignored on loading. Only the last component survives, and the absolute
  // path is rebuilt from the project folder and the card id, so a stored "../.." cannot lead out
  // of the card's folder.
  auto hydrated = hydrate_attachment_path("/home/u/.tolvex/note_card/proj", "card-1", stored);
  EXPECT_EQ(hydrated.relative_path, "abcd-x.png");
  EXPECT_EQ(hydrated.absolute_path, "/home/u/.tolvex/note_card/proj/assets/card-1/abcd-x.png");
  EXPECT_EQ(hydrated.id, "a1");
  EXPECT_EQ(hydrated.size_bytes, 3u);
}

TEST(NoteCardNamesTest, PathHelpers) {
  // A trailing slash or "." is passed over, but a path ending in ".." has no last component.
  struct Last {
    std::string path;
    std::optional<std::string> last;
  } lasts[] = {{"a/b/", "b"}, {"a/b", "b"}, {"/", std::nullopt}, {"a/..", std::nullopt},
               {"", std::nullopt}, {"a/./", "a"}, {"x", "x"}, {".", std::nullopt}};
  for (const auto& c : lasts) {
    auto got = last_path_component(c.path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.last) << c.path;
  }
  EXPECT_TRUE(same_path_components("a/b/", "a/b"));
  EXPECT_TRUE(same_path_components("/a//b", "/a/b"));
  EXPECT_TRUE(same_path_components("a/./b", "a/b"));
  EXPECT_FALSE(same_path_components("/a", "a"));
  // A "." in the middle of a path does not count, but a leading one does, so "./a" and "a" differ.
  EXPECT_FALSE(same_path_components("./a", "a"));
  EXPECT_FALSE(same_path_components("a/B", "a/b"));

  // An empty extension is not the same as none: "a." has an empty one, while ".bashrc" has none
  // because its only dot comes first.
  struct Ext {
    std::string name;
    std::optional<std::string> ext;
  } exts[] = {{"a.PNG", "PNG"}, {"a.tar.gz", "gz"}, {".bashrc", std::nullopt}, {"noext", std::nullopt},
              {"a.", ""}, {"..", std::nullopt}};
  for (const auto& c : exts) {
    auto got = file_extension(c.name);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.ext) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::note_cards
