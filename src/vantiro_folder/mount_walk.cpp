/*
 * Turns a folder into one record of its readable text files in three stages. A walk collects
 * relative paths by name, kind and size; a sort puts the shallow ones first; a read loop then
 * loads contents until a count or byte limit is met. The contents are judged only at the read, so
 * a candidate may still be dropped there. mount_folder wraps the stages for the page: it makes an
 * absolute path of the text it gets and compact JSON of the record, through the schemas at the
 * end.
 */
#include "vantiro_folder/mount_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "core/file_io.h"
#include "core/unicode.h"
#include "ignore_walk/walker.h"
#include "types/json_io.h"

namespace tolvex::vantiro_folder {

namespace fs = std::filesystem;

namespace {

// Compared with the folder's name as it stands on disk, so case counts: "Pods" is pruned and
// "pods" is walked. The walk's filter drops names with a leading dot by a test of its own as well.
constexpr std::array<std::string_view, 27> kPrunedFolders{
    "node_modules", ".git",        ".svn",          ".hg",         "dist",        "build",  "out",
    ".next",        ".nuxt",       ".svelte-kit",   ".output",     "target",      "vendor", "venv",
    ".venv",        "__pycache__", ".pytest_cache", ".mypy_cache", ".ruff_cache", ".cache", "coverage",
    ".idea",        ".vscode",     ".terraform",    ".gradle",     "Pods",        "DerivedData"};

// These must be tested before the extensions: yarn.lock would otherwise pass as "lock" and
// package-lock.json as "json". Entries are lower-case because the tested name is.
constexpr std::array<std::string_view, 10> kLockAndSecretNames{
    "yarn.lock", "package-lock.json", "pnpm-lock.yaml", "cargo.lock", "go.sum",
    "uv.lock",   "poetry.lock",       "gemfile.lock",   "composer.lock", ".env"};

// Matched against the whole name, so "readme" takes a bare README; README.md passes by its
// extension instead.
constexpr std::array<std::string_view, 19> kKnownNames{
    "dockerfile", "makefile",   "rakefile",  "gemfile",    "procfile",   "caddyfile",     "jenkinsfile",
    "vagrantfile", "license",   "readme",    "changelog",  "codeowners", ".gitignore",    ".dockerignore",
    ".editorconfig", ".prettierrc", ".eslintrc", ".nvmrc", ".babelrc"};

// "env" and "tfvars" are left out: prod.env or terraform.tfvars hold
// credentials that would go to the model service.
constexpr std::array<std::string_view, 85> kExtensions{
    "js",     "mjs",        "cjs",    "ts",       "mts",      "jsx",      "tsx",      "svelte", "vue",  "astro",
    "py",     "rb",         "php",    "java",     "kt",       "kts",      "scala",    "go",     "rs",   "c",
    "h",      "cpp",        "cc",     "hpp",      "cs",       "swift",    "m",        "mm",     "dart", "lua",
    "r",      "jl",         "ex",     "exs",      "erl",      "hs",       "clj",      "zig",    "sh",   "bash",
    "zsh",    "fish",       "ps1",    "bat",      "cmd",      "sql",      "prisma",   "graphql", "gql", "proto",
    "html",   "htm",        "css",    "scss",     "sass",     "less",     "styl",     "json",   "jsonc", "json5",
    "yaml",   "yml",        "toml",   "ini",      "cfg",      "conf",     "properties", "xml",  "csv",  "tsv",
    "md",     "mdx",        "markdown", "rst",    "txt",      "gradle",   "tf",       "hcl",    "nix",  "cmake",
    "mk",     "gitignore",  "dockerignore", "editorconfig", "lock"};

using NameSet = std::unordered_set<std::string_view>;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The file name the candidate tests see: the relative path made valid UTF-8,
// with each backslash read as "/", its part after the last "/", lower-cased in
// ASCII. Most names are plain ASCII without a backslash; those are copied into
// `buffer` without building the relative path at all.
std::string_view tested_name(const ignore_walk::WalkEntry& e, std::string& buffer) {
  bool plain = std::all_of(e.name.begin(), e.name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\\'; });
  if (plain) {
    buffer.assign(e.name);
  } else {
    auto relative = unicode::to_valid_utf8(e.relative);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    auto slash = relative.rfind('/');
    // A file whose name on disk is `Src\Main.TS` becomes "Src/Main.TS", then "Main.TS", and
    // "main.ts" after the loop below.
    buffer = slash == std::string::npos ? std::move(relative) : relative.substr(slash + 1);
  }
  for (auto& c : buffer)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The view points into the caller's `buffer`, so it is good only until the next call with that
  // buffer.
  return buffer;
}

// Gives the mount its label, which also starts each file's shown path. For "/" both look-ups are
// empty and the label is "folder".
std::string folder_name(const fs::path& folder) {
  auto name = folder.filename().string();
  if (name.empty()) name = folder.parent_path().filename().string();  // "a/b/" names "b"
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name)) return "folder";
  return name;
}

}  // namespace

// The refusals come before the acceptances, so a name that fits both is refused: ".env.json" would
// otherwise pass as json. The look-ups are exact, so the caller must lower-case the name first.
bool is_candidate_name(std::string_view name) {
  // Asked once per file of the walk: hashed look-ups instead of scanning the lists.
  static const NameSet kLockAndSecretSet(kLockAndSecretNames.begin(), kLockAndSecretNames.end());
  static const NameSet kKnownSet(kKnownNames.begin(), kKnownNames.end());
  static const NameSet kExtensionSet(kExtensions.begin(), kExtensions.end());
  if (kLockAndSecretSet.contains(name)) return false;
  if (name.starts_with(".env.") && name.find("example") == std::string_view::npos) return false;
  if (kKnownSet.contains(name)) return true;
  // Only the part after the last dot counts: "app.test.ts" is looked up as "ts". A name that ends
  // in a dot has an empty extension, which is not in the list.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return kExtensionSet.contains(name.substr(dot + 1));
}

Result<MountedFolderOut> mount_folder_files(const fs::path& folder, const MountOptions& mount) {
  std::error_code ec;
  // With `ec` passed, a missing or unreachable path counts as no folder instead of throwing. A
  // link to a folder is accepted as the root, since is_directory follows links.
  if (!fs::is_directory(folder, ec)) return Err("不是一个文件夹");
  MountedFolderOut out{.name = folder_name(folder)};

  ignore_walk::WalkOptions options{.root = folder, .max_depth = kMaxDepth, .hidden = true, .follow_links = false};
  options.sources = ignore_walk::IgnoreSources{.gitignore = true,
                                               .dot_ignore = true,
                                               .git_exclude = true,
                                               .global_excludes = false,
                                               .parents = true,
                                               .require_git = true};
  // Only folders are dropped here. Files pass whatever their name, and the walk's callback judges
  // them.
  options.keep = [](const ignore_walk::WalkEntry& e) {
    if (e.kind != ignore_walk::EntryKind::Directory) return true;
    auto name = unicode::to_valid_utf8(e.name);
    return !(name.starts_with(".") || one_of(kPrunedFolders, name));
  };
  // An error in one place does not fail the mount; the walk goes on with the rest.
  options.on_error = [](std::string_view, int) { return ignore_walk::WalkStep::Continue; };

  std::vector<std::string> candidates;
  std::string name_buffer;
  std::size_t visited = 0;
  ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
    // Counts entries of any kind handed to this callback, before the other tests: with a limit of
    // 3, the fourth entry sets `truncated` and ends the walk.
    if (++visited > mount.max_visited) {
      out.truncated = true;
      return ignore_walk::WalkStep::Stop;
    }
    if (e.kind != ignore_walk::EntryKind::File) return ignore_walk::WalkStep::Continue;
    // The name before the size: most files of a tree are neither code nor
    // text, and a stat per file was most of the walk's cost.
    if (!is_candidate_name(tested_name(e, name_buffer))) return ignore_walk::WalkStep::Continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails S_ISREG here whatever it points to.
    if (::lstat(std::string(e.full).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ignore_walk::WalkStep::Continue;
    // An empty file is passed over and one of exactly 1'048'576 bytes is kept. Sizes below 1 are
    // ruled out first, so the cast to unsigned never sees a negative number.
    if (st.st_size < 1 || static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes)
      return ignore_walk::WalkStep::Continue;
    // The file is read by the name on disk; the relative text is what the page sees.
    candidates.push_back(std::string(e.relative));
    // The walk ends at 1'600 candidates. The read loop can then drop 1'200 of them as unreadable
    // or not text and still fill its 400 places.
    return candidates.size() >= kMaxCandidates ? ignore_walk::WalkStep::Stop : ignore_walk::WalkStep::Continue;
  });

  auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
  // The limits below cut from the end, so files near the root are kept in preference to deep ones:
  // "z.md" (no slash) comes before "a/b.ts" (one slash). Equal depths go by byte order, which
  // makes the result independent of the walk's order when no walk limit was met.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const std::string& a, const std::string& b) {
    auto da = depth(a), db = depth(b);
    return da != db ? da < db : a < b;
  });

  for (const auto& relative : candidates) {
    // Reached with 400 files kept and a candidate left over; that candidate is not read to see
    // whether it would have counted.
    if (out.files.size() >= kMaxFiles) {
      out.truncated = true;
      break;
    }
    // Checked again at the read: a file swapped for a FIFO since would block it.
    auto text = core::read_regular_file_capped(folder / relative, kMaxFileBytes);
    // A file that has vanished, grown past the limit or is not UTF-8 is passed over without
    // failing the mount.
    if (!text || !unicode::is_valid_utf8(*text)) continue;
    // A NUL byte is valid UTF-8, so the test above lets it through: UTF-16 text made of ASCII
    // letters, such as the bytes 41 00, is caught only here.
    if (text->find('\0') != std::string::npos) continue;
    // The first file that does not fit ends the loop, even if a smaller one follows: with
    // 4'000'000 bytes taken, a file of 300'000 would make 4'300'000, over 4'194'304. `total_bytes`
    // grows only after this test, so it never passes the limit.
    if (out.total_bytes + text->size() > kMaxTotalBytes) {
      out.truncated = true;
      break;
    }
    out.total_bytes += text->size();
    // `relative` itself stays untouched, as the name the read above needed. With the label "proj",
    // "src/a.ts" is shown as "proj/src/a.ts".
    auto shown = unicode::to_valid_utf8(relative);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    out.files.push_back(MountedFileOut{.path = out.name + "/" + shown, .content = std::move(*text)});
  }
  // Also the answer when there were candidates but the read loop kept none of them.
  if (out.files.empty()) return Err("这个文件夹里没有可读的代码或文本文件");
  out.file_count = out.files.size();
  return out;
}

Result<std::string> mount_folder(std::string_view folder_text) {
  auto folder = TRY(core::absolute_path_from_text(folder_text, "Folder path"));
  return types::to_answer_form(TRY(mount_folder_files(folder)));
}

}  // namespace tolvex::vantiro_folder

using tolvex::vantiro_folder::MountedFileOut;
using tolvex::vantiro_folder::MountedFolderOut;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<MountedFileOut>::schema() {
  using R = MountedFileOut;
  static const RecordSchema schema =
      make_record_schema<R>("MountedFileOut", {field<&R::path>("path"), field<&R::content>("content")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<MountedFolderOut>::schema() {
  using R = MountedFolderOut;
  // The JSON names are spelled out apart from the C++ members, so renaming `file_count` would
  // leave the page's "fileCount" as it is. The schema is built once, on the first call, and shared
  // afterwards.
  static const RecordSchema schema = make_record_schema<R>(
      "MountedFolderOut", {field<&R::name>("name"), field<&R::files>("files"), field<&R::file_count>("fileCount"),
                           field<&R::total_bytes>("totalBytes"), field<&R::truncated>("truncated")});
  return schema;
}
