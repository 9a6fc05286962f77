/*
 * The tests check how a file the window wants to show is turned into a handle (canonical path,
 * length, extension) or an inline data URL, and which paths are refused. The helper functions are
 * called directly first; the later tests go through ProgramDispatcher, after putting workspaces
 * straight into the program's state, because the commands look a workspace up by its id. Real
 * files and symlinks in temporary folders let the checks run against resolved targets rather than
 * the names asked for. Error texts are part of what is pinned, in full or by their fixed
 * beginning.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"
#include "vendors/program_dispatcher.h"
#include "workspace_files/external_spec.h"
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
  // The last extension decides, in any case: `PHOTO.JPG` is a JPEG and `archive.tar.gz` counts as
  // `gz`. A bare `png` has no dot, so it has no extension and falls back to the general type.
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
  // This link has a name inside the workspace but a target outside it, so a check on the name
  // alone would let it through.
  fs::create_symlink(outside.path() / "x.png", ws.path() / "out.png");
  // Handles carry canonical paths, so the expected path must start from the canonical root; the
  // temporary folder may itself be reached through a link.
  auto root = fs::canonical(ws.path());

  // The handle describes the link's target: the path ends in `PHOTO.JPG`, the length is the 4
  // bytes of `jpg!`, and the extension is lowered to `jpg`.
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
  // `img` exists but is a folder, so it gets past the place check and fails on its kind. The last
  // text is only a beginning, as the rest of that message varies; hence the prefix comparison
  // below.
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
  // The limit is inclusive: a file of exactly kInlineImageLimit bytes is inlined, and one byte
  // more is refused.
  ws.write("big.png", std::string(kInlineImageLimit, 'x'));
  ws.write("huge.png", std::string(kInlineImageLimit + 1, 'x'));
  ws.write("noext", "raw");
  // The extension check looks at the name asked for, so `alias.png` is let in, while the type in
  // the data URL follows the resolved file `noext` and becomes the general one. Asking for `noext`
  // directly is refused below.
  fs::create_symlink(ws.path() / "noext", ws.path() / "alias.png");
  home.write("home/private/secret.png", "secret");
  testing::ProgramDispatcher program(home);
  // The workspace must be in the map before the first call, since the command finds the allowed
  // folder through the id `ws`.
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
  });
  auto call = [&](const std::string& path) {
    return program.call("read_local_image_data_url", {{"workspaceId", "ws"}, {"path", path}});
  };
  auto url = call("file://" + (ws.path() / "a.png").string());
  ASSERT_TRUE(url) << url.error();
  // The answer is JSON text, so the data URL is expected with its surrounding quotes.
  EXPECT_EQ(url->text(), "\"data:image/png;base64," + crypto::base64_encode("PNGDATA") + "\"");
  EXPECT_TRUE(call((ws.path() / "big.png").string()));
  EXPECT_TRUE(call((ws.path() / "alias.png").string())->text().starts_with("\"data:application/octet-stream;base64,"));
  struct Case {
    std::string path;
    std::string error;
  };
  // Each row breaks one rule and leaves the others intact where it can: `secret.png` is an
  // absolute path to an existing file with a supported extension, so only its place can refuse it.
  // The size message gives the limit, 20971520, and not the file's own size.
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
  // The domain is matched with case, so `Workspace` is not `workspace`.
  auto wrong = program.call("resolve_file_preview_handle",
                            {{"workspaceId", "ws"}, {"domain", "Workspace"}, {"path", "a.png"}});
  EXPECT_EQ(wrong.error(), "Unsupported preview handle domain.");
  // The spec domain cannot work without a root, and the missing argument is reported by name.
  auto no_spec = program.call("resolve_file_preview_handle",
                              {{"workspaceId", "ws"}, {"domain", "external-spec"}, {"path", "a.md"}});
  EXPECT_EQ(no_spec.error(), "specRoot is required.");
}

// Previews of a spec root's files and of the folders a workspace may read
// outside itself, each checked against its own place after links resolve.
TEST(WorkspacePreviews, ExternalSpecAndAbsoluteDomains) {
  testing::TempHome home;
  testing::TempDir ws("tolvex-ws");
  testing::TempDir specs("tolvex-specs");
  testing::TempDir other("tolvex-other");
  ws.write(".claude/skills/s/SKILL.md", "skill body");
  ws.write(".claude/skills/s/icon.PNG", "png");
  ws.write("plain.txt", "x");
  other.write("secret.md", "outside");
  specs.write("openspec/changes/c/proposal.md", "proposal");
  specs.write("openspec/specs/a/spec.md", "spec");
  // Both links sit under a folder that may be read but point at `secret.md` in a folder that may
  // not. Their rows in the table must be refused after the link is resolved.
  fs::create_symlink(other / "secret.md", specs / "openspec/specs/leak.md");
  fs::create_symlink(other / "secret.md", ws / ".claude/skills/s/leak.md");
  // An empty workspace: it has no `openspec` folder, which the missing-root row relies on.
  testing::TempDir bare("tolvex-bare");
  testing::ProgramDispatcher program(home);
  program.state->workspaces.with([&](storage::WorkspaceMap& map) {
    map["ws"] = types::WorkspaceEntry{.id = "ws", .name = "ws", .path = ws.path().string()};
    map["bare"] = types::WorkspaceEntry{.id = "bare", .name = "bare", .path = bare.path().string()};
  });
  const std::string spec_root = specs.path().string();
  // The spec root the user opened for the workspace, as the spec hub stores it.
  ASSERT_TRUE(program.call("client_store_write", {{"store", "app"}, {"data", {{"specRoots", {{"ws", spec_root}}}}}}));
  struct Case {
    std::string workspace;
    std::string domain;
    std::string path;
    std::optional<std::string> spec_root;
    std::string expected;  // the canonical path answered, or the error
  };
  const auto canonical = [](const fs::path& p) { return fs::canonical(p).string(); };
  // The spec root may name the `openspec` folder or its parent: in the first two rows the path
  // starts with `openspec/` either way and resolves to the same tree. The bare folder gets two
  // answers. For the workspace `bare`, whose own path it is, the missing spec folder is reported;
  // for `ws`, which never opened it, the root itself is refused.
  const Case cases[] = {
      {"ws", "external-spec", "openspec/changes/c/proposal.md", spec_root,
       canonical(specs / "openspec/changes/c/proposal.md")},
      {"ws", "external-spec", "openspec/specs/a/spec.md", (specs / "openspec").string(),
       canonical(specs / "openspec/specs/a/spec.md")},
      {"ws", "external-spec", "openspec/specs/leak.md", spec_root, "Invalid external spec file path."},
      {"ws", "external-spec", "openspec/../../x", spec_root, "Invalid external spec path."},
      {"ws", "external-spec", "openspec/specs", spec_root, "Path is not a file"},
      {"ws", "external-spec", "openspec/none.md", spec_root, "Failed to resolve external spec file: "},
      {"bare", "external-spec", "openspec/a.md", bare.path().string(), "External spec root does not exist."},
      {"ws", "external-spec", "openspec/a.md", bare.path().string(), std::string(kSpecRootRefusal)},
      {"nope", "external-spec", "openspec/a.md", spec_root, "Workspace not found: nope"},
      {"ws", "external-absolute", (ws / ".claude/skills/s/SKILL.md").string(),
       std::nullopt, canonical(ws / ".claude/skills/s/SKILL.md")},
      {"ws", "external-absolute", (ws / ".claude/skills/s/leak.md").string(), std::nullopt,
       "Path is not within allowed directories."},
      {"ws", "external-absolute", (other / "secret.md").string(), std::nullopt, "Path is not within allowed directories."},
      {"ws", "external-absolute", "relative.md", std::nullopt, "Invalid file path"},
      {"ws", "external-absolute", (ws / ".claude/skills/s").string(), std::nullopt, "Path is not a file."},
      {"nope", "external-absolute", (ws / ".claude/skills/s/SKILL.md").string(), std::nullopt,
       "Workspace not found: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain + " " + c.path);
    nlohmann::json args = {{"workspaceId", c.workspace}, {"domain", c.domain}, {"path", c.path}};
    // Without a spec root the key is left out of the arguments, not sent as null.
    if (c.spec_root) args["specRoot"] = *c.spec_root;
    auto answer = program.call("resolve_file_preview_handle", args);
    // One field holds both outcomes. A canonical path starts with a slash and none of the error
    // texts in the table does, so the first character tells which is expected.
    if (c.expected.starts_with("/")) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(testing::json_of(answer->text())["absolutePath"], c.expected);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().starts_with(c.expected)) << answer.error();
    }
  }
  // The extension is lowered in the absolute domain too, while the file on disk keeps its `.PNG`
  // name.
  auto png = program.call("resolve_file_preview_handle", {{"workspaceId", "ws"},
                                                          {"domain", "external-absolute"},
                                                          {"path", (ws / ".claude/skills/s/icon.PNG").string()}});
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(testing::json_of(png->text())["extension"], "png");
  EXPECT_EQ(testing::json_of(png->text())["byteLength"], 3);
}

}  // namespace
}  // namespace tolvex::workspace_files
