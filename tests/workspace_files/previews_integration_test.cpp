#include <gtest/gtest.h>

#include "core/crypto.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/previews.h"

namespace tolvex::workspace_files {
namespace {

namespace fs = std::filesystem;

TEST(ImageHelpers, NameTypesAndLocalPaths) {
  struct Type {
    const char* name;
    const char* mime;
    bool supported;
  };
  const Type types[] = {{"PHOTO.JPG", "image/jpeg", true},
                        {"a.svg", "image/svg+xml", true},
                        {"archive.tar.gz", "application/octet-stream", false},
                        {"png", "application/octet-stream", false}};
  for (const auto& t : types) {
    EXPECT_EQ(image_mime_type(t.name), t.mime) << t.name;
    EXPECT_EQ(is_supported_image_extension(t.name), t.supported) << t.name;
  }
  struct Path {
    const char* text;
    std::optional<std::string> expected;
  };
  const Path paths[] = {{"file://localhost/tmp/a.png", "/tmp/a.png"},
                        {"file:///tmp/a.png", "/tmp/a.png"},
                        {"file://tmp/a.png", "/tmp/a.png"},
                        {"file://", "/"},
                        {"FILE:///tmp/a.png", "FILE:///tmp/a.png"},
                        {"  /tmp/a%20b.png ", "/tmp/a%20b.png"},
                        {"  ", std::nullopt}};
  for (const auto& p : paths) EXPECT_EQ(normalize_image_local_path(p.text), p.expected) << p.text;
}

TEST(WorkspacePreviews, ResolveHandlesInsideTheWorkspace) {
  testing::TempDir ws("tolvex-ws");
  testing::TempDir outside("tolvex-out");
  ws.write("img/PHOTO.JPG", "jpg!");
  ws.write("Makefile", "all:");
  outside.write("x.png", "x");
  fs::create_symlink(ws.path() / "img/PHOTO.JPG", ws.path() / "link.jpg");
  fs::create_symlink(outside.path() / "x.png", ws.path() / "out.png");
  auto root = fs::canonical(ws.path());

  auto photo = resolve_workspace_preview_handle_inner(ws.path(), "link.jpg");
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(types::to_answer_form(*photo),
            testing::json_text(nlohmann::ordered_json{{"absolutePath", (root / "img/PHOTO.JPG").string()},
                                                      {"byteLength", 4},
                                                      {"extension", "jpg"}}));
  EXPECT_EQ(resolve_workspace_preview_handle_inner(ws.path(), "Makefile")->extension, std::nullopt);
  struct Case {
    const char* path;
    const char* error;
  };
  const Case errors[] = {{"out.png", "Invalid file path"},
                         {"../", "Invalid file path"},
                         {"img", "Path is not a file"},
                         {"missing.png", "Failed to open file: "}};
  for (const auto& c : errors) {
    auto r = resolve_workspace_preview_handle_inner(ws.path(), c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
  }
}

TEST(WorkspacePreviews, InlineImagesFromAllowedFoldersOnly) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  ws.write("a.png", "PNGDATA");
  ws.write("big.png", std::string(kInlineImageLimit, 'x'));
  ws.write("huge.png", std::string(kInlineImageLimit + 1, 'x'));
  ws.write("noext", "raw");
  fs::create_symlink(ws.path() / "noext", ws.path() / "alias.png");
  home.write("home/private/secret.png", "secret");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });
  auto call = [&](const std::string& path) {
    return program.call("read_local_image_data_url", {{"workspaceId", "ws"}, {"path", path}});
  };
  auto url = call("file://" + (ws.path() / "a.png").string());
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->text(), "\"data:image/png;base64," + crypto::base64_encode("PNGDATA") + "\"");
  EXPECT_TRUE(call((ws.path() / "big.png").string()));
  EXPECT_TRUE(call((ws.path() / "alias.png").string())->text().starts_with("\"data:application/octet-stream;base64,"));
  struct Case {
    std::string path;
    std::string error;
  };
  const Case errors[] = {
      {(ws.path() / "huge.png").string(), "Image file is too large to inline (max 20971520 bytes)."},
      {"relative.png", "Image path must be absolute."},
      {(ws.path() / "noext").string(), "Unsupported image file extension."},
      {(home.home() / "private/secret.png").string(), "Image path is outside allowed preview directories."},
      {" ", "Invalid image path."},
  };
  for (const auto& c : errors) {
    auto r = call(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error);
  }
  auto handle = program.call("resolve_file_preview_handle",
                             {{"workspaceId", "ws"}, {"domain", "workspace"}, {"path", "a.png"}});
  ASSERT_TRUE(handle) << handle.error();
  EXPECT_EQ(testing::json_of(handle->text())["byteLength"], 7);
  auto wrong = program.call("resolve_file_preview_handle",
                            {{"workspaceId", "ws"}, {"domain", "Workspace"}, {"path", "a.png"}});
  EXPECT_EQ(wrong.error(), "Unsupported preview handle domain.");
  auto no_spec = program.call("resolve_file_preview_handle",
                              {{"workspaceId", "ws"}, {"domain", "external-spec"}, {"path", "a.md"}});
  EXPECT_EQ(no_spec.error(), "specRoot is required.");
}

}  // namespace
}  // namespace tolvex::workspace_files
