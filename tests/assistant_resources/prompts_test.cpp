// Custom prompts: the header reader and writer, names, listing order, the two
// scope folders, confinement to them, and the seven prompt commands.

#include "assistant_resources/prompts.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "assistant_resources/prompt_commands.h"
#include "core/env.h"
#include "support/temp_dir.h"

namespace tolvex::assistant_resources {
namespace {

namespace fs = std::filesystem;

// In the expected columns nullopt means the key is absent, while an empty string means the key is
// there without a value. A header without its closing "---" is no header: both fields stay unset
// and the whole text comes back as the body.
TEST(PromptFrontmatter, ReadsTheHeaderTable) {
  struct Case {
    std::string text;
    std::optional<std::string> description, hint;
    std::string body;
  };
  const std::string lf = "---\ndescription: \"Say hi\"\nArgument_HINT: '<name>'\n---\nHello $1\n";
  const Case cases[] = {
      {lf, "Say hi", "<name>", "Hello $1\n"},
      {"---\r\ndescription: \"Say hi\"\r\nargument-hint: x\r\n---\r\nHello\r\n", "Say hi", "x", "Hello\r\n"},
      {"\xEF\xBB\xBF" + lf, std::nullopt, std::nullopt, "\xEF\xBB\xBF" + lf},  // a BOM is not white space
      {"---\ndescription: open\nbody", std::nullopt, std::nullopt, "---\ndescription: open\nbody"},
      {"---\ndescription: \"\nargument-hint: \"\"\n---\n", "\"", "", ""},
      {"---\ndescription:\n---\nx", "", std::nullopt, "x"},
      {"---\n# description: hidden\ndescription: a\ndescription: b\n---\n", "b", std::nullopt, ""},
      {"", std::nullopt, std::nullopt, ""},
      {"plain text", std::nullopt, std::nullopt, "plain text"},
      {"---\ndescription: \"a \\\"q\\\" \\\\ \\n b\"\n---\n", "a \"q\" \\ \n b", std::nullopt, ""},
      {"---\ndescription: 'kept \\\" as is'\n---\n", "kept \\\" as is", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_frontmatter(c.text);
    EXPECT_EQ(parsed.description, c.description) << c.text;
    EXPECT_EQ(parsed.argument_hint, c.hint) << c.text;
    EXPECT_EQ(parsed.body, c.body) << c.text;
  }
}

// The description holds a "---" line on purpose: written raw, it would close the header early and
// spill "more" into the body.
TEST(PromptFrontmatter, WrittenHeadersReadBackUnchanged) {
  // Quotes, backslashes, line feeds and a "---" line survive any number of saves.
  const std::string description = "say \"hi\" \\ back\n---\nmore";
  const std::string hint = "<a> \"b\"";
  std::string text = build_prompt_contents(description, hint, "body\n");
  // Each pass feeds the parsed parts back to the writer, so an escape added or lost on a save
  // would show up on the next one.
  for (int save = 0; save < 3; ++save) {
    auto parsed = parse_frontmatter(text);
    ASSERT_EQ(parsed.description, description);
    ASSERT_EQ(parsed.argument_hint, hint);
    ASSERT_EQ(parsed.body, "body\n");
    text = build_prompt_contents(parsed.description, parsed.argument_hint, parsed.body);
  }
  // A blank description counts as none, and with no field left the writer adds no header at all.
  // Otherwise the value is trimmed and quoted, as " d " becomes "d" below.
  EXPECT_EQ(build_prompt_contents("  ", std::nullopt, "bare"), "bare");
  EXPECT_EQ(build_prompt_contents(" d ", std::nullopt, "b"), "---\ndescription: \"d\"\n---\nb");
}

TEST(PromptNames, Table) {
  struct Case {
    std::string name;
    std::string expect;  // the accepted name, or the error
  };
  // Outer white space is trimmed before the checks, so "  review  " passes and a blank name is
  // "required" rather than "whitespace". Inner white space includes non-ASCII kinds such as
  // U+3000, and both slashes are refused on every platform.
  const Case cases[] = {
      {"  review  ", "review"},       {"v1.2-\u00e9t\u00e9", "v1.2-\u00e9t\u00e9"},
      {"", "Prompt name is required."}, {" \t ", "Prompt name is required."},
      {"a b", "Prompt name cannot include whitespace."}, {"a\u3000b", "Prompt name cannot include whitespace."},
      {"a/b", "Prompt name cannot include path separators."}, {"a\\b", "Prompt name cannot include path separators."},
  };
  for (const auto& c : cases) {
    auto got = sanitize_prompt_name(c.name);
    EXPECT_EQ(got ? *got : std::string(got.error()), c.expect) << c.name;
  }
}

TEST(PromptDiscovery, ListsMarkdownFilesByNameAndNothingBelow) {
  testing::TempDir dir;
  for (const char* name : {"b.md", "a.MD", "C.md", "notes.txt", "sub/deep.md"}) dir.write(name, "x");
  // A link to a file that exists is listed under the link's own name; a link whose target is
  // missing is left out.
  fs::create_symlink(dir / "b.md", dir / "link.md");
  fs::create_symlink(dir / "gone.md", dir / "dangling.md");
  std::vector<std::string> names;
  for (const auto& entry : discover_prompts_in(dir.path(), "workspace")) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.scope, "workspace");
  }
  // Names sort by byte value, so the capital "C" comes before "a". The extension matches in any
  // case (a.MD), and sub/deep.md is left out because the scan doesn't descend.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b", "link"}));
  EXPECT_TRUE(discover_prompts_in(dir / "missing", std::nullopt).empty());
}

TEST(PromptMove, FallsBackToCopyAcrossFileSystems) {
  testing::TempDir dir;
  auto from = dir.write("a/p.md", "text");
  auto to = dir / "b.md";
  // The unary plus turns the lambda into a plain function pointer. It fails with EXDEV, as rename
  // does between two file systems, so the copy path runs without a second mount.
  auto cross_device = +[](const char*, const char*) {
    errno = EXDEV;
    return -1;
  };
  ASSERT_TRUE(move_file(from, to, cross_device));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(testing::read_file(to), "text");
  // Any other failure must not start a copy: the error comes back as text with its number, and the
  // source file stays.
  auto refused = +[](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  // The arguments are swapped because the first move left the file at `to`.
  auto failed = move_file(to, from, refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(to));
}

class PromptCommandsTest : public ::testing::Test {
 protected:
  PromptCommandsTest() {
    storage::WorkspaceMap map;
    map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = (home_.root() / "repo").string()};
    registry_->set(std::move(map));
    // Just `.codex` is made here, not its `prompts` folder, so the listing test can show that the
    // commands create the folder themselves.
    fs::create_directories(home_.home() / ".codex");
  }
  // Workspace prompts are kept under the data folder by workspace id, not in the project, so a
  // file in `repo` lies outside both prompt folders.
  fs::path workspace_dir() const { return home_.data() / "workspaces" / "w" / "prompts"; }
  fs::path global_dir() const { return home_.home() / ".codex" / "prompts"; }
  // The description and hint stay unset, so the file on disk is the bare content without a header.
  PromptWrite write(std::string name, std::string content = "body") const {
    return PromptWrite{.workspace_id = "w", .name = std::move(name), .content = std::move(content)};
  }

  // Members are built in this order, and `context_` reads the other two, so it has to stay last.
  // The constructor fills the registry afterwards, which `context_` sees through the shared
  // pointer.
  testing::TempHome home_;
  std::shared_ptr<WorkspaceRegistry> registry_ = std::make_shared<WorkspaceRegistry>();
  WorkspaceContext context_{.workspaces = registry_, .storage_path = home_.data() / "workspaces.json"};
};

TEST_F(PromptCommandsTest, ListCreatesBothFoldersAndKeepsScopesApart) {
  // An unknown workspace lists as empty rather than failing, unlike the folder queries at the end
  // of this test.
  EXPECT_TRUE(MUST(prompts_list(context_, "nobody")).empty());
  EXPECT_TRUE(MUST(prompts_list(context_, "w")).empty());
  EXPECT_TRUE(fs::is_directory(workspace_dir()));
  EXPECT_TRUE(fs::is_directory(global_dir()));
  // The global prompt is created first, so finding the workspace one at the front shows that the
  // listing sets the order, not the time of creation.
  ASSERT_TRUE(prompts_create(context_, "global", write("same")));
  ASSERT_TRUE(prompts_create(context_, "workspace", write("same")));
  auto listed = MUST(prompts_list(context_, "w"));
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0].scope, "workspace");
  EXPECT_EQ(listed[1].scope, "global");
  EXPECT_EQ(MUST(prompts_workspace_dir(context_, "w")), workspace_dir().string());
  EXPECT_EQ(MUST(prompts_global_dir(context_, "w")), global_dir().string());
  EXPECT_EQ(prompts_global_dir(context_, "nobody").error(), "workspace not found");
}

// The steps build on one another: "a" is rewritten, then renamed to "c", while "b" stays as the
// taken name and is moved and deleted at the end. Reordering them breaks later expectations.
TEST_F(PromptCommandsTest, CreateUpdateMoveDeleteErrors) {
  auto a = MUST(prompts_create(context_, "workspace", PromptWrite{.workspace_id = "w", .name = " a ", .description = "d", .content = "x"}));
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(testing::read_file(a.path), "---\ndescription: \"d\"\n---\nx");
  EXPECT_EQ(prompts_create(context_, "workspace", write("a")).error(), "Prompt already exists.");
  EXPECT_EQ(prompts_create(context_, "elsewhere", write("z")).error(), "Invalid scope.");
  ASSERT_TRUE(prompts_create(context_, "workspace", write("b")));

  // Same name rewrites in place; a free name renames; a taken name is refused.
  EXPECT_EQ(MUST(prompts_update(context_, a.path, write("a", "y"))).content, "y");
  EXPECT_EQ(prompts_update(context_, a.path, write("b")).error(), "Prompt with that name already exists.");
  auto renamed = MUST(prompts_update(context_, a.path, write("c", "z")));
  EXPECT_FALSE(fs::exists(a.path));
  EXPECT_EQ(renamed.scope, "workspace");
  // `a.path` is stale after the rename. An update through it is refused instead of creating the
  // file again.
  EXPECT_EQ(prompts_update(context_, a.path, write("d")).error(), "Prompt not found.");

  // Paths outside both folders, through a link or as another project file.
  auto outside = home_.write("repo/README.md", "project file");
  EXPECT_EQ(prompts_update(context_, outside.string(), write("r")).error(),
            "Prompt path is not within allowed directories.");
  // The link's own path is inside the prompts folder, so this passes a check on the path text
  // alone. The refusal shows that the link is followed first.
  fs::create_symlink(outside, workspace_dir() / "sneaky.md");
  EXPECT_EQ(prompts_delete(context_, "w", (workspace_dir() / "sneaky.md").string()).error(),
            "Prompt path is not within allowed directories.");
  EXPECT_EQ(testing::read_file(outside), "project file");
  // The path is inside the root but nothing exists there, which gives a different error from a
  // path that leads outside.
  EXPECT_EQ(ensure_path_within_roots(workspace_dir() / "nothing.md", {workspace_dir()}).error(), "Invalid prompt path.");

  // Moves keep the file name; the target scope decides the folder.
  home_.write("home/.codex/prompts/b.md", "taken");
  auto b = (workspace_dir() / "b.md").string();
  EXPECT_EQ(prompts_move(context_, "w", b, "workspace").error(), "Prompt is already in that scope.");
  EXPECT_EQ(prompts_move(context_, "w", b, "global").error(), "Prompt with that name already exists.");
  auto upper = home_.write("data/workspaces/w/prompts/Up.MD", "---\ndescription: u\n---\nbody");
  auto moved = MUST(prompts_move(context_, "w", upper.string(), "global"));
  EXPECT_EQ(moved.path, (global_dir() / "Up.MD").string());
  EXPECT_EQ(moved.description, "u");
  EXPECT_EQ(moved.content, "body");
  // The update is given no scope; it works out "global" from the folder the path lies in.
  EXPECT_EQ(MUST(prompts_update(context_, moved.path, write("Up"))).scope, "global");

  // Deleting a file that isn't there counts as done, even for an unknown workspace.
  EXPECT_TRUE(prompts_delete(context_, "nobody", (workspace_dir() / "gone.md").string()));
  ASSERT_TRUE(prompts_delete(context_, "w", b));
  EXPECT_FALSE(fs::exists(b));
}

TEST_F(PromptCommandsTest, GlobalScopeNeedsACodexHome) {
  env::ScopedOverrides saved;
  // All three go, because the global folder can come from the home folder's `.codex` as well as
  // from CODEX_HOME.
  for (const char* name : {"HOME", "USERPROFILE", "CODEX_HOME"}) env::remove_override(name);
  EXPECT_EQ(prompts_create(context_, "global", write("g")).error(), "Unable to resolve CODEX_HOME");
  EXPECT_EQ(prompts_global_dir(context_, "w").error(), "Unable to resolve CODEX_HOME");
}

}  // namespace
}  // namespace tolvex::assistant_resources
