/*
 * Keeps the program's view of its environment as two maps behind one mutex: a base copied from
 * environ when the registry is first used, and an overlay of later changes. Lookups ask the
 * overlay first, and snapshot() merges the two. The PATH import is a client of this store: it runs
 * the shell with no lock held, cuts PATH out of the output, merges it with the current one and
 * stores the result as an override.
 */
#include "core/env.h"

#include <algorithm>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

#include "core/deadline.h"
#include "core/log.h"
#include "core/process.h"

extern char** environ;

namespace tolvex::env {

namespace {

struct Registry {
  std::mutex mutex;
  EnvMap base;
  // nullopt: removed by an override.
  std::map<std::string, std::optional<std::string>, std::less<>> overlay;

  Registry() {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      // Splitting at the first '=' keeps later ones in the value: "A=b=c" gives A the value "b=c".
      // Entries without a name are skipped.
      if (eq == std::string_view::npos || eq == 0) continue;
      base.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
};

Registry& registry() {
  // Never destroyed, so threads still running at exit can go on reading variables.
  static auto* r = new Registry();
  return *r;
}

const core::NamedTimeout kLoginShellTimeout{"env.login_shell_path", std::chrono::seconds(5)};

}  // namespace

std::optional<std::string> get(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // An entry holding nullopt is returned as it is, so a removed variable does not fall through to
  // its base value.
  if (auto it = r.overlay.find(name); it != r.overlay.end()) return it->second;
  if (auto it = r.base.find(std::string(name)); it != r.base.end()) return it->second;
  return std::nullopt;
}

std::string get_or(std::string_view name, std::string_view fallback) {
  auto v = get(name);
  return v ? *v : std::string(fallback);
}

void set_override(std::string name, std::string value) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.overlay[std::move(name)] = std::move(value);
}

void remove_override(std::string name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The empty entry has to stay in the overlay; erasing it would bring the base value back, which
  // is what clear_override() does.
  r.overlay[std::move(name)] = std::nullopt;
}

void clear_override(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.overlay.find(name); it != r.overlay.end()) r.overlay.erase(it);
}

void apply_overrides(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [name, value] : changes) r.overlay[name] = value;
}

EnvMap snapshot() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  EnvMap env = r.base;
  for (const auto& [name, value] : r.overlay) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  return env;
}

std::vector<std::string> to_envp(const EnvMap& env) {
  std::vector<std::string> out;
  out.reserve(env.size());
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::string home_dir() {
  // An empty HOME counts as unset.
  if (auto home = get("HOME"); home && !home->empty()) return *home;
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[4096];
  // A missing user gives success with a null result, hence both checks. The record's strings point
  // into buf, so the path is copied into the returned string before buf goes. A record too long
  // for buf ends in "/".
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

Status import_login_shell_path() {
  std::string shell = get_or("SHELL", "");
  // Only an absolute path is run; SHELL=bash falls back to /bin/sh.
  if (shell.empty() || shell[0] != '/') shell = "/bin/sh";
  static constexpr std::string_view kBegin = "__TOLVEX_PATH_BEGIN__";
  static constexpr std::string_view kEnd = "__TOLVEX_PATH_END__";
  std::string script = std::string("printf '%s%s%s' '") + std::string(kBegin) + "' \"$PATH\" '" +
                       std::string(kEnd) + "'";
  // Looking up the time-out may read the environment and so take the registry's mutex, which must
  // not be held here.
  auto out = process::run({.argv = {shell, "-l", "-c", script}},
                          core::Deadline::after(kLoginShellTimeout.get()));
  if (!out) {
    log::warn("[env] login shell PATH import failed: {}", out.error());
    return Err(out.error());
  }
  const std::string& text = out->stdout_text;
  // Start-up files may print text of their own before the script runs, so the last markers are the
  // ones that count. A greeting followed by begin marker, "/a:/b" and end marker yields "/a:/b".
  auto b = text.rfind(kBegin);
  auto e = text.rfind(kEnd);
  if (b == std::string::npos || e == std::string::npos || e < b) {
    return Err("login shell printed no PATH");
  }
  std::string path = text.substr(b + kBegin.size(), e - b - kBegin.size());
  if (path.empty()) return Err("login shell printed an empty PATH");
  // The program's own PATH stays searched after the shell's: whoever started
  // it with the agents on its PATH expects them found.
  std::vector<std::string_view> seen;
  // Records each distinct, non-empty entry and, if asked, appends the new ones to path. With
  // "/a:/b" from the shell and "/b:/c" as our own, the result is "/a:/b:/c".
  auto note = [&](std::string_view entries, bool append) {
    while (true) {
      auto colon = entries.find(':');
      auto entry = entries.substr(0, colon);
      if (!entry.empty() && std::find(seen.begin(), seen.end(), entry) == seen.end()) {
        seen.push_back(entry);
        if (append) path += ":" + std::string(entry);
      }
      if (colon == std::string_view::npos) break;
      entries.remove_prefix(colon + 1);
    }
  };
  const std::string own = get_or("PATH", "");
  // A copy, because seen holds views into the text it scans: appending to path can reallocate it
  // and would leave views into path dangling.
  const std::string shell_path = path;
  note(shell_path, false);
  note(own, true);
  // Reached only on success; every earlier return leaves PATH as it was.
  set_override("PATH", std::move(path));
  return {};
}

ScopedOverrides::ScopedOverrides() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  saved_ = r.overlay;
}

ScopedOverrides::~ScopedOverrides() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Replaces the whole overlay, so changes made by other threads in the meantime are dropped too.
  // Nested objects must end in reverse order.
  r.overlay = std::move(saved_);
}

}  // namespace tolvex::env
