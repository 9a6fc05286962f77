/*
 * Starts other applications on a workspace folder and finds their desktop entries and icons.
 * start_open_workspace_in checks the request against the configured and built-in targets, builds
 * the arguments from a command or a desktop entry's Exec line, and returns a Launch, which
 * finish_open_workspace_in takes over to wait for the exit status. A further window of this
 * program takes a shorter path: its child is detached, not waited for. The icon lookup shares the
 * entry search and the application folders but starts nothing. Folders and entries are read anew
 * on each call.
 */
#include "workspaces/open_apps.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "core/crypto.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "storage/stored_values.h"

namespace tolvex::workspaces::open_apps {

namespace fs = std::filesystem;

// is_offered puts the targets' values through this as well, so a request and a setting that differ
// only in outer blanks or quotes compare equal.
std::optional<std::string> normalize_open_target_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view text = unicode::trim(*value);
  // The size test keeps a lone quote character from counting as both ends of a pair. The inside is
  // trimmed again, so "' code '" gives "code" and a quoted blank gives none; text whose two ends
  // differ keeps its quotes.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
    text = unicode::trim(text.substr(1, text.size() - 2));
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Unlike normalize_open_target_value this keeps surrounding quotes, which can be part of a
// folder's name.
std::optional<std::string> normalize_new_window_path(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  auto text = unicode::trim(*value);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The order is a precedence: searches stop at the first match, so the user's own data folder comes
// before the shared ones. The folders need not exist.
std::vector<fs::path> application_dirs() {
  std::vector<fs::path> dirs;
  auto data_home = env::get("XDG_DATA_HOME");
  // A relative value is no value (the XDG rule).
  dirs.push_back(data_home && fs::path(*data_home).is_absolute() ? fs::path(*data_home)
                                                                 : fs::path(env::home_dir()) / ".local/share");
  auto data_dirs = env::get("XDG_DATA_DIRS");
  std::string list = data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share";
  std::istringstream parts(list);
  // Empty pieces, as in "/a::/b", are skipped; one would otherwise become the relative folder
  // "applications".
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty()) dirs.emplace_back(part);
  for (auto& dir : dirs) dir /= "applications";
  return dirs;
}

namespace {

// The [Desktop Entry] group's Name=, Exec= and Icon= (unlocalised keys).
std::optional<DesktopEntry> read_desktop_entry(const fs::path& file) {
  auto text = core::read_file_bytes(file);
  if (!text) return std::nullopt;
  DesktopEntry entry{.file = file};
  // Other groups, such as the ones for desktop actions, can have a Name and Exec of their own, so
  // keys count only while the main group is the current one. Keys before the first group header
  // are ignored too.
  bool in_main = false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto trimmed = core::trim(line);
    if (trimmed.starts_with('[')) {
      in_main = trimmed == "[Desktop Entry]";
      continue;
    }
    if (!in_main) continue;
    // The split is at the first equals sign, so "Exec=env A=1 app" keeps "env A=1 app" as its
    // value.
    auto eq = trimmed.find('=');
    if (eq == std::string_view::npos) continue;
    auto key = core::trim(trimmed.substr(0, eq));
    auto value = std::string(core::trim(trimmed.substr(eq + 1)));
    if (key == "Name") entry.name = value;
    if (key == "Exec") entry.exec = value;
    if (key == "Icon") entry.icon = value;
  }
  // A readable file gives an entry even when keys are missing. Their fields stay empty, and
  // callers test the one they need.
  return entry;
}

}  // namespace

// For "Code" the first pass looks for a file called "code.desktop", the second for an entry whose
// Name is "code" in any case. A file id in a later folder therefore beats a matching Name in an
// earlier one.
std::optional<DesktopEntry> find_desktop_entry(std::string_view app_name) {
  auto wanted = core::ascii_lower(app_name);
  auto wanted_id = wanted.ends_with(".desktop") ? wanted : wanted + ".desktop";
  // File ids first in every folder, then names.
  for (bool by_name : {false, true}) {
    for (const auto& dir : application_dirs()) {
      std::error_code ec;
      // A missing or unreadable folder sets ec, which ends the loop for that folder only; the
      // search goes on with the next one.
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto file = it->path();
        if (file.extension() != ".desktop") continue;
        if (!by_name) {
          if (core::ascii_lower(file.filename().string()) != wanted_id) continue;
          // An entry that cannot be read does not end the search, so a file of the same id in a
          // later folder can still serve.
          if (auto entry = read_desktop_entry(file)) return entry;
          continue;
        }
        auto entry = read_desktop_entry(file);
        if (entry && core::ascii_lower(entry->name) == wanted) return entry;
      }
    }
  }
  return std::nullopt;
}

// Works in two passes: the line is split into words first, and field codes are replaced
// afterwards. The folder is thus never split or unquoted, and "/my work" stays one argument. The
// line "code -n %F" with folder "/w" and args {"-g"} gives code, -n, /w, -g.
std::vector<std::string> desktop_entry_argv(std::string_view exec, const std::string& folder,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character literally, so a quote can stand in a
      // quoted word. Outside quotes it is an ordinary character.
      if (c == '\\' && i + 1 < exec.size()) {
        word.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        word.push_back(c);
      }
      continue;
    }
    if (c == '"') {
      // Quotes do not end a word: a"b c"d is the single word "ab cd".
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t') {
      // The exchange hands over the finished word and empties the buffer for the next one. Since
      // in_word is then off, a run of blanks adds no words.
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  // The last word has no blank after it to close it, so it is added here.
  if (in_word) words.push_back(word);
  std::vector<std::string> argv;
  bool folder_given = false;
  for (const auto& w : words) {
    if (w == "%f" || w == "%F" || w == "%u" || w == "%U") {
      argv.push_back(folder);
      folder_given = true;
      continue;
    }
    std::string expanded;
    for (std::size_t i = 0; i < w.size(); ++i) {
      // A percent sign at the very end of a word has no code after it and is kept as it is.
      if (w[i] != '%' || i + 1 >= w.size()) {
        expanded.push_back(w[i]);
        continue;
      }
      char code = w[++i];
      if (code == '%') expanded.push_back('%');
      // A code within a longer word is replaced in place: "--dir=%f" with folder "/w" becomes
      // "--dir=/w". It counts as the folder being given, so the folder is not appended again.
      if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        expanded += folder;
        folder_given = true;
      }
    }
    // A word made only of a dropped code, such as "%i", leaves nothing and must not reach the
    // application as an empty argument.
    if (!expanded.empty()) argv.push_back(expanded);
  }
  // An entry whose Exec line takes no file still gets the folder to open.
  if (!folder_given && !argv.empty()) argv.push_back(folder);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

namespace {

// The caller passes exactly one of command and app, already normalised. With neither, a target
// that has no usable name would count as a match.
bool is_offered(const std::vector<types::OpenAppTarget>& targets, const std::optional<std::string>& command,
                const std::optional<std::string>& app, const std::vector<std::string>& args) {
  auto offers = [&](const types::OpenAppTarget& t) {
    // The arguments must be equal in number, order and text, so a target stored with "-n" does not
    // allow the same application without it.
    if (t.args != args) return false;
    if (t.kind == "finder") return false;
    if (command) return t.kind == "command" && normalize_open_target_value(t.command) == command;
    if (t.kind == "command") return false;
    // A blank app name falls back to the label, so a target with only the label "Zed" offers
    // "Zed". This comparison heeds case, though the later desktop entry search does not.
    auto name = normalize_open_target_value(t.app_name);
    if (!name) name = normalize_open_target_value(t.label);
    return name == app;
  };
  if (std::ranges::any_of(targets, offers)) return true;
  return std::ranges::any_of(types::default_open_app_targets(), offers);
}

}  // namespace

// Nothing is started until the checks have passed. The returned Launch owns the running child; its
// exit status is learned only through finish_open_workspace_in.
Result<Launch> start_open_workspace_in(const std::string& path, const std::optional<std::string>& app,
                                       const std::vector<std::string>& args,
                                       const std::optional<std::string>& command,
                                       const std::vector<types::OpenAppTarget>& targets) {
  auto clean_command = normalize_open_target_value(command);
  auto clean_app = normalize_open_target_value(app);
  if (!clean_command && !clean_app) return Err("Missing app or command");
  // The file manager target: the desktop's own handler for folders opens it.
  if (!clean_command && core::ascii_lower(*clean_app) == "finder") {
    // A target of kind "finder" is enough here whatever its name, and xdg-open is given only the
    // path, so args play no part.
    auto finder = [](const types::OpenAppTarget& t) { return t.kind == "finder"; };
    if (!std::ranges::any_of(targets, finder) && !std::ranges::any_of(types::default_open_app_targets(), finder))
      return Err("Failed to open app (the file manager): it is not one of the open-app targets in the settings");
    if (!fs::path(path).is_absolute()) return Err("Failed to open app (the file manager): the folder must be an absolute path");
    // A file manager xdg-open starts itself is the user's: it stays when we
    // quit, as an app or a command opened here does.
    auto child = process::Child::spawn({.argv = {"xdg-open", path},
                                        .stdin_mode = process::Stdio::Null,
                                        .stdout_mode = process::Stdio::Inherit,
                                        .stderr_mode = process::Stdio::Inherit,
                                        .outlives_program = true});
    if (!child) return Errf("Failed to open app (the file manager): {}", child.error());
    return Launch{std::move(*child), "the file manager"};
  }
  // The same label goes into the errors below and into the Launch, so a failure to start and a
  // failed exit name the target alike.
  std::string label = clean_command ? fmt::format("command `{}`", *clean_command) : fmt::format("app `{}`", *clean_app);
  if (!is_offered(targets, clean_command, clean_command ? std::nullopt : clean_app, args))
    return Errf("Failed to open app ({}): it is not one of the open-app targets in the settings", label);
  if (!fs::path(path).is_absolute()) return Errf("Failed to open app ({}): the folder must be an absolute path", label);
  // A target stored before these were refused: a relative command would run
  // from the program's working folder, and a NUL would cut a value short.
  if (auto usable = storage::check_open_app_target({.id = {},
                                                    .label = {},
                                                    .kind = {},
                                                    .app_name = clean_app,
                                                    .command = clean_command,
                                                    .args = args});
      !usable)
    return Errf("Failed to open app ({}): {}", label, usable.error());
  // A folder or a file that may not run, said as such, not as "No such file".
  if (auto runnable = storage::check_program_on_disk("openAppTargets", clean_command); !runnable)
    return Errf("Failed to open app ({}): {}", label, runnable.error());
  // The check above covers the target's own values, not the folder, which is also passed on as a
  // program argument.
  if (path.find('\0') != std::string::npos) return Errf("Failed to open app ({}): the folder path holds a NUL", label);
  std::vector<std::string> argv;
  // A command gets its arguments first and the folder last, as in "code -n /w". The desktop entry
  // path puts the folder where the Exec line wants it and the arguments after it.
  if (clean_command) {
    argv.push_back(*clean_command);
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
  } else {
    auto entry = find_desktop_entry(*clean_app);
    // An entry without an Exec line cannot be started, so it is reported like one that was not
    // found.
    if (!entry || entry->exec.empty())
      return Errf("Failed to open app ({}): no application entry named {}", label, *clean_app);
    argv = desktop_entry_argv(entry->exec, path, args);
    if (argv.empty()) return Errf("Failed to open app ({}): its Exec line is empty", label);
  }
  // The app is the user's: it stays when we quit.
  auto child = process::Child::spawn({.argv = argv,
                                      .stdin_mode = process::Stdio::Null,
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .outlives_program = true});
  if (!child) return Errf("Failed to open app ({}): {}", label, child.error());
  return Launch{std::move(*child), label};
}

// Blocks until the program ends, which for an application that stays in the foreground can be as
// long as the user keeps it open. Taking the Launch by value means the child handle is released on
// return.
Status finish_open_workspace_in(Launch launch) {
  auto status = launch.child->wait();
  if (!status) return Errf("Failed to open app ({}): the wait failed", launch.label);
  if (status->success()) return {};
  auto detail = status->signal != 0 ? std::string("terminated by signal") : fmt::format("exit code {}", status->code);
  return Errf("Failed to open app ({} returned {}).", launch.label, detail);
}

std::vector<std::string> new_window_argv(const std::optional<std::string>& folder) {
  std::error_code ec;
  // The link names the binary that is running now, so the new window does not depend on PATH. The
  // bare program name is used only when the link cannot be read.
  auto self = fs::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> argv{ec ? std::string("tolvex") : self.string()};
  if (folder) argv.push_back(*folder);
  return argv;
}

// A blank path counts as no folder. Only a failure to start is reported; how the new window later
// ends is not.
Status open_new_window(const std::optional<std::string>& path) {
  auto child = process::Child::spawn({.argv = new_window_argv(normalize_new_window_path(path)),
                                      .stdin_mode = process::Stdio::Null,
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit,
                                      .outlives_program = true});
  if (!child) return Errf("Failed to open new app window: {}", child.error());
  // The new window lives on its own; a reaper thread collects it when it ends.
  (*child)->detach();
  return {};
}

namespace {

std::optional<fs::path> find_icon_file(const std::string& icon) {
  std::error_code ec;
  if (icon.empty()) return std::nullopt;
  // An absolute Icon value is taken as it is or not at all: one that is no PNG file gives none,
  // without a search by name.
  if (fs::path(icon).is_absolute()) {
    if (core::ascii_lower(fs::path(icon).extension().string()) == ".png" && fs::is_regular_file(icon, ec))
      return fs::path(icon);
    return std::nullopt;
  }
  std::vector<fs::path> roots;
  // The parent of an application folder is its data folder: "/usr/share/applications" gives
  // "/usr/share", under which icons and pixmaps lie.
  for (auto dir : application_dirs()) roots.push_back(dir.parent_path());
  static constexpr std::string_view kSizes[] = {"256x256", "512x512", "128x128", "96x96", "64x64", "48x48", "32x32"};
  // The sizes are tried in the listed order within one root before the next root, so a 32x32 icon
  // in the user's folder beats a 256x256 one in a shared folder.
  for (const auto& root : roots)
    for (auto size : kSizes)
      if (auto file = root / "icons/hicolor" / std::string(size) / "apps" / (icon + ".png"); fs::is_regular_file(file, ec))
        return file;
  // The pixmaps folders are the last resort, looked at only after no root had the icon in the
  // hicolor theme.
  for (const auto& root : roots)
    if (auto file = root / "pixmaps" / (icon + ".png"); fs::is_regular_file(file, ec)) return file;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> get_open_app_icon_inner(std::string_view app_name) {
  std::optional<DesktopEntry> entry;
  // A value with a slash and the .desktop extension is read as a file path. If that file cannot be
  // read, the ordinary search by id and name still follows.
  if (app_name.find('/') != std::string_view::npos && fs::path(app_name).extension() == ".desktop")
    entry = read_desktop_entry(fs::path(app_name));
  if (!entry) entry = find_desktop_entry(app_name);
  if (!entry) return std::nullopt;
  auto file = find_icon_file(entry->icon);
  if (!file) return std::nullopt;
  auto bytes = core::read_file_bytes(*file);
  if (!bytes) return std::nullopt;
  // The fixed image type holds because find_icon_file returns only files with a .png extension.
  return "data:image/png;base64," + crypto::base64_encode(*bytes);
}

}  // namespace tolvex::workspaces::open_apps
