// Where the Gemini home is, which chats belong to a workspace, and the text
// rules of chat images.
#include <gtest/gtest.h>

#include "core/env.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/gemini_history/chat_images.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace tolvex::engine::gemini_history {
namespace {

namespace fs = std::filesystem;

// These tests follow the way from a configured home folder to the chats and images shown for a
// workspace. The base folder comes from the configured homeDir, else from GEMINI_CLI_HOME, else
// from the user's home. The scan then walks the chats below that base and keeps those whose
// project root matches the workspace. The image helpers work on one message at a time, on its
// content parts and the @ references in its text. The environment override must be set before a
// lookup that depends on it.
TEST(GeminiHome, HomeDirAndTheVariableNameTheFolderHoldingDotGemini) {
  testing::TempHome home;
  const fs::path h = home.home();
  struct Case {
    std::optional<std::string> home_dir;
    std::optional<std::string> variable;
    fs::path base;
    std::optional<std::string> child;  // GEMINI_CLI_HOME for the child
  };
  // " ~/g " is trimmed and expanded to h/g; the base adds .gemini, while the child gets h/g
  // because gemini adds that folder itself. "~/g/.gemini" gives the same pair, so the suffix is
  // not doubled. A blank homeDir counts as none and lets the variable decide, and the child then
  // needs no value of its own. When both are set, homeDir wins.
  const Case cases[] = {
      {std::nullopt, std::nullopt, h / ".gemini", std::nullopt},
      {" ~/g ", std::nullopt, h / "g/.gemini", (h / "g").string()},
      {"~/g/.gemini", std::nullopt, h / "g/.gemini", (h / "g").string()},
      {"/x/.gemini/", std::nullopt, "/x/.gemini/", "/x"},
      {"~/", std::nullopt, "~/.gemini", std::nullopt},
      {"  ", "/v", "/v/.gemini", std::nullopt},
      {std::nullopt, "~", h / ".gemini", std::nullopt},
      // gemini itself puts a variable ending in .gemini one level deeper.
      {std::nullopt, "/v/.gemini", "/v/.gemini/.gemini", std::nullopt},
      {std::nullopt, "", h / ".gemini", std::nullopt},
      {"/cfg", "/v", "/cfg/.gemini", "/cfg"},
  };
  for (const auto& c : cases) {
    env::apply_overrides({{"GEMINI_CLI_HOME", c.variable}});
    EXPECT_EQ(resolve_gemini_base_dir(c.home_dir), c.base) << c.home_dir.value_or("<none>");
    // The child value in the "~/" row is therefore not compared.
    if (c.home_dir && c.home_dir->starts_with("~/") && c.home_dir->size() == 2) continue;  // relative: made absolute
    EXPECT_EQ(gemini_cli_home_for_child(c.home_dir), c.child) << c.home_dir.value_or("<none>");
  }
  // A relative folder would mean another place to a child started in the workspace.
  EXPECT_TRUE(fs::path(*gemini_cli_home_for_child("rel/g")).is_absolute());
}

TEST(GeminiChatFiles, WorkspaceMatching) {
  const auto ws = build_path_variants("/Users/me/proj");
  // A root matches when it is the workspace, lies below it or contains it. The comparison stops at
  // whole folder names, so "projector" and "pro" do not match "proj", and letter case counts for
  // these paths.
  const std::pair<const char*, bool> roots[] = {
      {"/Users/me/proj", true},     {"/Users/me/proj/", true}, {"/Users/me/proj/sub", true},
      {"/Users/me", true},          {"/", true},               {"/Users/me/projector", false},
      {"/Users/me/pro", false},     {"/private/Users/me/proj", true}, {"/users/me/proj", false},
  };
  for (const auto& [root, expected] : roots) EXPECT_EQ(matches_workspace_path(root, ws), expected) << root;
  EXPECT_TRUE(matches_workspace_path("/private/var/folders/x", build_path_variants("/var/folders/x")));
  EXPECT_TRUE(matches_workspace_path("/var/folders/x", build_path_variants("/private/var/folders/x")));
  // Paths with a drive letter match whatever their case or slashes, through the lower-case
  // variant.
  EXPECT_TRUE(matches_workspace_path("c:/users/me/app/src", build_path_variants("C:\\Users\\Me\\App")));
  EXPECT_TRUE(matches_workspace_path("/Users/José/proj/sub", build_path_variants("/Users/José/proj")));
  EXPECT_EQ(build_path_variants("C:\\Work\\App\\"), (std::vector<std::string>{"C:/Work/App", "c:/Work/App", "c:/work/app"}));
}

TEST(GeminiChatFiles, ScanKeepsTheWorkspacesReadableChats) {
  testing::TempHome home;
  env::set_override("GEMINI_CLI_HOME", home.root().string());
  // The newline at the end must not spoil the comparison with "/w/app".
  home.write(".gemini/tmp/a/.project_root", "/w/app\n");
  home.write(".gemini/tmp/a/chats/session-1.json", R"({"sessionId":"one","messages":[]})");
  // A chat that cannot be parsed is passed over without failing the scan.
  home.write(".gemini/tmp/a/chats/session-2.json", "{not json");
  home.write(".gemini/tmp/a/chats/session-3.jsonl", "{\"sessionId\":\"three\"}\n{\"id\":\"m\",\"type\":\"user\",\"content\":\"hi\"}\n");
  home.write(".gemini/tmp/a/chats/session-4.JSON", "{}");
  home.write(".gemini/tmp/a/notes/session-5.json", "{}");
  // Folder x has no .project_root; the chat is kept because the a in its path shares the root
  // recorded for tmp/a.
  home.write(".gemini/tmp/x/a/chats/session-6.json", R"({"sessionId":"six"})");  // alias a as well
  // A blank root names no workspace and the one under history names another, so "seven" stays out.
  home.write(".gemini/tmp/b/.project_root", "   ");
  home.write(".gemini/history/b/.project_root", "/elsewhere");
  home.write(".gemini/tmp/b/chats/session-7.json", R"({"sessionId":"seven"})");
  home.write(".gemini/tmp/p/chats/session-8.json", R"({"sessionId":"eight"})");
  // Folder p has no root file, so this map supplies one: "/w/app/sub" lies below "/w/app", which
  // brings in "eight".
  home.write(".gemini/projects.json", R"({"projects":{"/w/app/sub":"p","/other":"q"}})");

  std::vector<std::string> ids;
  for (const auto& chat : resolve_workspace_session_files(std::nullopt, "/w/app"))
    ids.push_back(chat.document["sessionId"].get<std::string>());
  // The expected order follows the paths: a, then p, then x.
  EXPECT_EQ(ids, (std::vector<std::string>{"one", "three", "eight", "six"}));
  EXPECT_TRUE(resolve_workspace_session_files(std::nullopt, "  ").empty());
  EXPECT_EQ(resolve_workspace_session_files_with_timeout(std::nullopt, "/w/app")->size(), 4u);
}

TEST(GeminiChatFiles, SessionIds) {
  EXPECT_EQ(normalize_session_id("  abc "), "abc");
  // Separators and double dots are refused even inside an id, so it cannot point outside a chats
  // folder when used in a path.
  for (const char* bad : {"", "  ", ".", "..", "a..b", "a/b", "a\\b", "/"})
    EXPECT_EQ(normalize_session_id(bad).error(), "[SESSION_NOT_FOUND] Invalid Gemini session id") << bad;
}

TEST(GeminiChatImages, TextRules) {
  // The query or fragment is cut off before the extension is compared, and case is ignored.
  for (const char* yes : {"shot.PNG?x=1", "a.jpeg#frag", ".png", "x.heif"}) EXPECT_TRUE(is_image_path_candidate(yes)) << yes;
  for (const char* no : {"photo", "a.png.txt", "  "}) EXPECT_FALSE(is_image_path_candidate(no)) << no;
  // An escape without two hex digits stays as written. Decoded bytes are read together as UTF-8,
  // so %C3%A9 becomes one letter, while a lone %FF is invalid and becomes the replacement
  // character.
  const std::pair<const char*, const char*> decoded[] = {
      {"a%20b", "a b"}, {"100%", "100%"}, {"%zz", "%zz"}, {"%C3%A9", "é"}, {"é", "é"}, {"%FF", "\uFFFD"}};
  for (const auto& [in, out] : decoded) EXPECT_EQ(percent_decode_path(in), out) << in;
  // Trimming comes before the comparison, so " a " and "a" are one entry, at the place of the
  // first.
  EXPECT_EQ(dedupe_string_list({" a ", "", "b", "a", "  "}), (std::vector<std::string>{"a", "b"}));
}

TEST(GeminiChatImages, AtReferences) {
  auto refs = extract_image_at_references("look at @shot.png please");
  ASSERT_EQ(refs.size(), 1u);
  // The range is half open and includes the @ sign: "look at " takes 0 to 7, and the nine
  // characters of "@shot.png" end before 17.
  EXPECT_EQ(refs[0], (AtImageReference{"shot.png", 8, 17}));
  EXPECT_EQ(strip_image_at_references("look at @shot.png please"), "look at please");
  auto quoted = extract_image_at_references(R"(see @"my shot.png" and @notes.md)");
  ASSERT_EQ(quoted.size(), 1u);
  EXPECT_EQ(quoted[0].path, "my shot.png");
  EXPECT_EQ(strip_image_at_references(R"(see @"my shot.png" and @notes.md)"), "see and @notes.md");
  EXPECT_EQ(extract_image_at_references(R"(@my\ shot.png)").at(0).path, "my shot.png");
  // Once a reference is removed, runs of blanks shrink to one space but line breaks stay. The next
  // check has no reference, so only the ends are trimmed and the inner spaces survive.
  EXPECT_EQ(strip_image_at_references("a  \t b\n\n@x.png   c  d"), "a b\n\nc d");
  EXPECT_EQ(strip_image_at_references("  a   b  "), "a   b");
}

TEST(GeminiChatImages, SourcesOfAUserMessage) {
  testing::TempHome home;
  // A drive path loses its leading slash and "c|" turns into "c:". The host localhost is dropped,
  // while another host is kept as "//host". A bare scheme or a web address is only trimmed.
  const std::pair<const char*, const char*> sources[] = {
      {"file:///Users/me/My%20Shot.png", "/Users/me/My Shot.png"},
      {"file:///C:/shot.png", "C:/shot.png"},
      {"file:///c|/shot.png", "c:/shot.png"},
      {"file://localhost/Users/me/shot.png", "/Users/me/shot.png"},
      {"file://host/a%20b.png", "//host/a b.png"},
      {"file://host", "//host"},
      {"file://", "file://"},
      {"FILE://   ", "FILE://"},
      {" https://x/y.png ", "https://x/y.png"},
  };
  for (const auto& [in, out] : sources) EXPECT_EQ(normalize_history_image_source(in), out) << in;

  auto content = testing::json_of(R"([{"inlineData":{"mimeType":"IMAGE/JPEG","data":"AAA"}},
      {"inlineData":{"data":"BBB"}}, {"inlineData":{"mimeType":"application/pdf","data":"CCC"}},
      {"fileData":{"mimeType":"text/plain","fileUri":"file:///x.png"}},
      {"fileData":{"fileUri":"https://h/a.webp?q=1"}}])");
  std::vector<std::string> found;
  collect_content_image_sources(content, found);
  // Inline data without a type is taken as PNG. A stated type decides over the file name, so the
  // text/plain entry is out despite its .png ending; without a type, the extension decides.
  EXPECT_EQ(found, (std::vector<std::string>{"data:IMAGE/JPEG;base64,AAA", "data:image/png;base64,BBB",
                                             "https://h/a.webp?q=1"}));
  // The count takes in the PDF and text parts too, so it is higher than the three sources
  // collected.
  EXPECT_EQ(count_inline_images(content), 5u);

  auto existing = home.write("c.png", "x");
  // The argument is raw JSON, so a plain string has to bring its own quotes.
  auto message = [&](const std::string& content) {
    return testing::json_of(R"({"type":"user","content":)" + content + "}");
  };
  std::string refs = "@b.png @" + existing.string() + " @" + existing.string();
  // Of the references only the file that exists is returned, and once although it is named twice;
  // the fileData path is not in the result.
  EXPECT_EQ(extract_message_images(message(R"([{"fileData":{"mimeType":"image/png","fileUri":"file:///tmp/a.png"}}])"), refs),
            (std::vector<std::string>{existing.string()}));
  // Inline data comes before the references, even the one whose file exists.
  EXPECT_EQ(extract_message_images(message(R"([{"inlineData":{"data":"AAA"}}])"), refs),
            (std::vector<std::string>{"data:image/png;base64,AAA"}));
  // With no better source, a reference to a missing file is still returned.
  EXPECT_EQ(extract_message_images(message("\"x\""), std::string("@missing.png")),
            (std::vector<std::string>{"missing.png"}));
}

}  // namespace
}  // namespace tolvex::engine::gemini_history
