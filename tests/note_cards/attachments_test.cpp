/*
 * Feeds image attachments for one note card through materialize_attachments() and checks both the
 * returned records and the files on disk. In the tests that use run(), a successful materialize
 * step is followed by a clean-up that gets the names still in use; a failed one returns before the
 * clean-up. Records from one run can be passed to the next as the existing attachments, which is
 * how keeping and dropping are tested. Two tests call materialize_attachments() directly, because
 * they look at its result or its files without the clean-up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "app_paths/app_paths.h"
#include "core/crypto.h"
#include "note_cards/attachments.h"
#include "note_cards/names.h"
#include "platform/trash.h"
#include "support/temp_dir.h"

namespace tolvex::note_cards {
namespace {

namespace fs = std::filesystem;

// The first bytes of real PNG and JPEG files, enough to be taken as images.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// The length is spelled out because the literal holds zero bytes; built from the pointer alone,
// the string would end after the first four bytes.
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);

std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + crypto::base64_encode(bytes);
}

// A folder that does not exist gives an empty set instead of throwing, since the iterator takes an
// error code. The set also frees comparisons from directory order.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// Members are built in the order they are declared, so home must stay above project: the temporary
// home has to exist before note_card_dir() is asked for its path.
struct NoteCardAttachmentsTest : ::testing::Test {
  testing::TempHome home;
  fs::path project = app_paths::note_card_dir().value() / "proj";
  fs::path assets = project / "assets" / "card";

  // The names_in_use value can be dereferenced here because inputs is always a list, even if an
  // empty one. It is unset only when the inputs are absent, as KeepsExistingInAnyFormAndCleansUp
  // shows.
  Result<std::vector<NoteCardAttachment>> run(std::vector<std::string> inputs,
                                              const std::vector<NoteCardAttachment>& existing = {}) {
    auto m = TRY(materialize_attachments(project, "card", inputs, existing));
    TRY(remove_unused_attachment_files(project, "card", *m.names_in_use));
    return m.attachments;
  }
};

TEST_F(NoteCardAttachmentsTest, NewImagesFromEveryInputForm) {
  fs::path png = home.write("pics/Photo One.PNG", kPng);
  fs::path jpeg = home.write("pics/my shot.jpeg", kJpeg);
  fs::path asset_png = home.write("pics/asset.png", kPng);
  // Escaping turns the space of "my shot.jpeg" into %20, so the file is found only if the URI is
  // decoded before the path is opened.
  std::string file_uri = "file://" + platform::trash_escape_path(jpeg.string());
  auto made = run({data_url("image/png", kPng), png.string(), file_uri,
                   "asset://localhost" + asset_png.string(), "data:;base64," + crypto::base64_encode(kPng),
                   data_url("image/avif", "x")});
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(made->size(), 6u);
  // Entries pair with the inputs by position. The fifth input declares no type, so image/png has
  // to come from its bytes; the sixth holds bytes that match no image format, so its declared
  // image/avif stands and the name gets the ending .img.
  struct Expect {
    std::string file_name;
    std::string content_type;
    std::string bytes;
  } expected[] = {{"image.png", "image/png", kPng},    {"Photo-One.PNG", "image/png", kPng},
                  {"my-shot.jpeg", "image/jpeg", kJpeg},  {"asset.png", "image/png", kPng},
                  {"image.png", "image/png", kPng},    {"image.img", "image/avif", "x"}};
  for (std::size_t i = 0; i < made->size(); ++i) {
    const auto& a = (*made)[i];
    SCOPED_TRACE(a.file_name);
    EXPECT_EQ(a.file_name, expected[i].file_name);
    EXPECT_EQ(a.content_type, expected[i].content_type);
    EXPECT_EQ(a.id.size(), 36u);
    // The first eight characters of the id keep equal names apart: inputs one and five are both
    // image.png in the same folder.
    EXPECT_EQ(a.relative_path, a.id.substr(0, 8) + "-" + a.file_name);
    EXPECT_EQ(a.absolute_path, (assets / a.relative_path).string());
    EXPECT_EQ(a.size_bytes, expected[i].bytes.size());
    EXPECT_EQ(testing::read_file(a.absolute_path), expected[i].bytes);
  }
}

TEST_F(NoteCardAttachmentsTest, RefusedInputs) {
  // This file exists, so its refusal below is about its type and not about a missing source.
  home.write("pics/notes.txt", "text");
  std::string txt = (home.root() / "pics/notes.txt").string();
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"data:text/plain;base64,eA==", "Only image note attachments are supported"},
      {"data:image/png,abc", "Only base64 data URLs are supported"},
      {"data:image/png;base64", "Malformed data URL"},
      {"DATA:image/png;base64,eA==", "Attachment source not found: DATA:image/png;base64,eA=="},
      {"/no/such/file.png", "Attachment source not found: /no/such/file.png"},
      {"pics/relative.png", "Attachment source not found: pics/relative.png"},
      {txt, "Unsupported image attachment: " + txt},
  };
  for (const auto& c : cases) {
    auto made = run({c.input});
    ASSERT_FALSE(made) << c.input;
    EXPECT_EQ(made.error(), c.error);
  }
  // Base64 that is not canonical is refused by the strict decoder.
  for (std::string payload : {"eA", "eB==", "e A==", "eA==="}) {
    // The text "eA==" would decode to "x". These variants lack the padding, carry a stray set bit
    // in the last digit, contain a space, or have one "=" too many.
    auto made = run({"data:image/png;base64," + payload});
    EXPECT_FALSE(made) << payload;
  }
}

// The limit is inclusive and counts decoded bytes: 20971520 bytes take 27962028 base64 characters
// and are still accepted, while one more byte is refused. Data URLs and files on disk give the
// same message.
TEST_F(NoteCardAttachmentsTest, SizeLimit) {
  std::string exact(kMaxAttachmentBytes, 'x');
  auto stored = run({data_url("image/png", exact)});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ((*stored)[0].size_bytes, kMaxAttachmentBytes);
  auto refused = run({data_url("image/png", exact + "y")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Image attachment is too large (max 20971520 bytes).");
  fs::path big = home.write("big.png", exact + "y");
  EXPECT_EQ(run({big.string()}).error(), "Image attachment is too large (max 20971520 bytes).");
}

TEST_F(NoteCardAttachmentsTest, KeepsExistingInAnyFormAndCleansUp) {
  // All three ids share their first eight characters, which forces a name clash: the second file
  // gets "-1" and the third "-2" after the prefix.
  test_hooks::use_attachment_ids({"1a2b3c4d-0000-4000-8000-000000000001", "1a2b3c4d-0000-4000-8000-000000000002",
                                  "1a2b3c4d-0000-4000-8000-000000000003"});
  auto first = run({data_url("image/png", "one"), data_url("image/png", "two"), data_url("image/png", "three")});
  ASSERT_TRUE(first) << first.error();
  std::vector<std::string> names;
  for (const auto& a : *first) names.push_back(a.relative_path);
  EXPECT_EQ(names, (std::vector<std::string>{"1a2b3c4d-image.png", "1a2b3c4d-1-image.png", "1a2b3c4d-2-image.png"}));

  const auto& one = (*first)[0];
  const auto& two = (*first)[1];
  // Every spelling of a kept attachment keeps it once; "three" is dropped.
  for (const auto& forms : std::vector<std::vector<std::string>>{
           {one.absolute_path, "file://" + one.absolute_path, "asset://localhost" + one.absolute_path, "  ",
            two.relative_path},
           {"some/folder/" + one.relative_path, one.relative_path, two.absolute_path}}) {
    // Both rounds pass all three old records, so "three" goes because no input names it. Blank
    // inputs are skipped, and a path in another folder still matches by its last component.
    auto kept = run(forms, *first);
    ASSERT_TRUE(kept) << kept.error();
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0], one);
    EXPECT_EQ((*kept)[1], two);
    EXPECT_EQ(files_in(assets), (std::set<std::string>{one.relative_path, two.relative_path}));
  }

  // Absent inputs touch nothing; an empty list removes every file and the folder.
  auto same = materialize_attachments(project, "card", std::nullopt, *first);
  ASSERT_TRUE(same);
  // The record of "three" is still returned although its file is gone by now: absent inputs hand
  // back the existing list without looking at the disk.
  EXPECT_EQ(same->attachments, *first);
  EXPECT_FALSE(same->names_in_use);
  auto none = run({}, *first);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(fs::exists(assets));
}

TEST_F(NoteCardAttachmentsTest, FailureKeepsEarlierFilesAndSkipsCleanUp) {
  testing::write_file(assets / "leftover.png", "old");
  auto made = materialize_attachments(project, "card",
                                      std::vector<std::string>{data_url("image/png", "1"), data_url("image/gif", "2"),
                                                               "data:image/png,bad"},
                                      {});
  ASSERT_FALSE(made);
  // Three files are the leftover plus the two images stored before the third input failed; nothing
  // is rolled back.
  EXPECT_EQ(files_in(assets).size(), 3u);
  EXPECT_TRUE(fs::exists(assets / "leftover.png"));
}

}  // namespace
}  // namespace tolvex::note_cards
