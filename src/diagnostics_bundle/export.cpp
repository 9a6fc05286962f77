/*
 * Builds one JSON picture of the running program and writes it as a new file in the "diagnostics"
 * folder of the application home. The export takes the settings first, since the runtime pool
 * reader needs them, then summarizes the client stores and hands that summary to the renderer
 * part, which looks up its own entry there. A store goes through a streaming parser first and
 * falls back to the tree reader for whatever the stream declines, so both routes have to give the
 * same shape. Broken or absent stores become part of the picture; a failing home folder or file
 * write ends the export with an error.
 */
#include "diagnostics_bundle/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <unordered_set>

#include <simdjson.h>

#include "core/crypto.h"
#include "core/file_io.h"
#include "core/unicode.h"
#include "runtime/pool_types.h"
#include "tolvex/version.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::diagnostics_bundle {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kRendererLogKey = "diagnostics.rendererLifecycleLog";

struct ClientStore {
  const char* key;
  const char* file;
};
// The key names the store in the bundle, the file is looked up in the home's "client" folder. The
// renderer part finds its log summary under "app", so that name has to stay in step with it.
constexpr ClientStore kClientStores[] = {
    {"app", "app.json"}, {"composer", "composer.json"}, {"layout", "layout.json"},
    {"redor", "redor.json"}, {"threads", "threads.json"},
};

// Tells what the program was built for, not what it runs on: a 32-bit x86 build on a 64-bit
// machine gives "x86".
constexpr const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

// Tree-side twin of summarize_store_stream. A reader's error arrives here as an object, so an
// unreadable store shows as kind "object" with keyCount 1 and the one key diagnosticReadError.
json store_summary(const Sanitizer& s, const json& value) {
  if (value.is_null()) return json{{"kind", "missing"}};
  if (value.is_array()) return json{{"kind", "array"}, {"length", value.size()}};
  if (value.is_object()) {
    json keys = json::object();
    std::size_t taken = 0;
    // nlohmann objects iterate in key order, so the cap keeps the 80 lowest names; the stream
    // route has to choose the same ones.
    for (auto it = value.begin(); it != value.end() && taken < kMaxStoreKeys; ++it, ++taken)
      keys[it.key()] = s.summarize_json_value(it.value());
    return json{{"kind", "object"},
                {"keyCount", value.size()},
                {"keysTruncated", value.size() > kMaxStoreKeys},
                {"keys", std::move(keys)}};
  }
  const char* kind = value.is_boolean() ? "boolean" : value.is_string() ? "string" : "number";
  return json{{"kind", kind}, {"summary", s.summarize_json_value(value)}};
}

// A value's one-level summary straight from the parser, no tree built.
// False on any parse fault (the caller then reports it as the reader does).
bool summarize_stream_value(const Sanitizer& s, simdjson::ondemand::value value, json& out) {
  using simdjson::ondemand::json_type;
  json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case json_type::null:
      out = s.summarize_json_value(nullptr);
      return true;
    case json_type::boolean: {
      bool b = false;
      if (value.get_bool().get(b)) return false;
      out = s.summarize_json_value(b);
      return true;
    }
    case json_type::number: {
      simdjson::ondemand::number number;
      if (value.get_number().get(number)) return false;
      if (number.is_int64()) out = s.summarize_json_value(number.get_int64());
      else if (number.is_uint64()) out = s.summarize_json_value(number.get_uint64());
      else out = s.summarize_json_value(number.get_double());
      return true;
    }
    case json_type::string: {
      std::string_view text;
      if (value.get_string().get(text)) return false;
      out = s.summarize_json_value(std::string(text));
      return true;
    }
    case json_type::array: {
      std::size_t n = 0;
      if (value.count_elements().get(n)) return false;
      out = json{{"kind", "array"}, {"length", n}};
      return true;
    }
    case json_type::object: {
      std::size_t n = 0;
      if (value.count_fields().get(n)) return false;
      out = json{{"kind", "object"}, {"keyCount", n}};
      return true;
    }
  }
  return false;
}

// The store summary of a file read by the streaming parser, so a store of
// any size costs its bytes and no document tree; none when the file is not
// plain valid JSON (the tree reader then says why, in its own words).
std::optional<json> summarize_store_stream(const Sanitizer& s, const fs::path& path) {
  // The text and the parser are declared before doc and must outlive it, since an on-demand
  // document reads from both while it is walked.
  simdjson::padded_string text;
  // A missing file ends here too; the tree reader then turns it into null, which is reported as
  // kind "missing".
  if (simdjson::padded_string::load(path.string()).get(text)) return std::nullopt;
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(text).get(doc)) return std::nullopt;
  simdjson::ondemand::json_type type;
  if (doc.type().get(type)) return std::nullopt;
  json out;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    if (doc.get_object().get(object)) return std::nullopt;
    // A key given twice counts once and keeps its last value, as the tree reader does.
    std::unordered_set<std::string> keys;
    // Holds at most the kMaxStoreKeys lowest names seen so far, sorted; the set above holds every
    // distinct name, for the count.
    std::map<std::string, json> first;
    for (auto field : object) {
      std::string_view key;
      if (field.unescaped_key().get(key)) return std::nullopt;
      json summary;
      if (!summarize_stream_value(s, field.value(), summary)) return std::nullopt;
      std::string name(key);
      keys.insert(name);
      // With 80 names held and "m" the highest, a new "c" goes in and "m" goes out, while a new
      // "x" is only counted. A name once pushed out cannot return, as 80 lower ones remain, so its
      // repeats need no special care.
      if (first.size() < kMaxStoreKeys || first.contains(name) || name < first.rbegin()->first) {
        first[name] = std::move(summary);
        if (first.size() > kMaxStoreKeys) first.erase(std::prev(first.end()));
      }
    }
    json listed = json::object();
    for (auto& [key, summary] : first) listed[key] = std::move(summary);
    out = json{{"kind", "object"},
               {"keyCount", keys.size()},
               {"keysTruncated", keys.size() > kMaxStoreKeys},
               {"keys", std::move(listed)}};
  } else if (type == simdjson::ondemand::json_type::null) {
    bool is_null = false;
    // type() goes by the first character only, so the literal itself is still to be checked.
    if (doc.is_null().get(is_null) || !is_null) return std::nullopt;
    out = json{{"kind", "missing"}};
  } else if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    if (doc.get_array().get(array)) return std::nullopt;
    std::size_t n = 0;
    // Walking the elements shows faults between them and leaves the parser behind the closing
    // bracket, where the check for trailing text looks.
    for (auto element : array) {
      if (element.error()) return std::nullopt;
      ++n;
    }
    out = json{{"kind", "array"}, {"length", n}};
  } else {
    // A lone scalar: small, so the tree reader's exact number forms serve.
    return std::nullopt;
  }
  // Anything after the value (a location still in bounds) is no JSON document.
  if (!doc.current_location().error()) return std::nullopt;
  return out;
}

// Null when the app store is no object, holds no log, or has 80 lower key names that fill the
// summary. The log's entries are read from the file separately and do not depend on this.
json renderer_summary_from_store_summary(const json& summary) {
  auto app = summary.find("app");
  if (app == summary.end() || !app->is_object()) return nullptr;
  auto keys = app->find("keys");
  if (keys == app->end() || !keys->is_object()) return nullptr;
  auto log = keys->find(std::string(kRendererLogKey));
  return log == keys->end() ? json(nullptr) : *log;
}

// The bundle holds what the user worked on in summary form only, but it is
// still theirs alone: 0700 folder, 0600 file.
Status ensure_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return Err(core::os_error_text(ec));
  // mkdir sets the mode as it creates the folder, so no later chmod is needed. EEXIST may mean an
  // earlier export's folder or a plain file, which the stat below tells apart.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Err(core::os_error_text(errno));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return Err(core::os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return Err(core::os_error_text(ENOTDIR));
  return {};
}

}  // namespace

// Puts failures into the returned value instead of an error, so one bad store does not stop the
// export.
json read_json_file_best_effort(const fs::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) {
    if (bytes.error().os_errno() == ENOENT) return nullptr;
    return json{{"diagnosticReadError", "failed to read: " + bytes.error()}};
  }
  if (!unicode::is_valid_utf8(*bytes))
    return json{{"diagnosticReadError", "failed to read: stream did not contain valid UTF-8"}};
  auto parsed = types::parse_json_text(*bytes);
  if (!parsed) return json{{"diagnosticReadError", "failed to parse json: " + parsed.error()}};
  return std::move(*parsed);
}

json collect_environment_summary(const Sanitizer& s, bool home_resolved) {
  json exe = nullptr;
  std::error_code ec;
  // The kernel's link to the running program. Once the binary has been removed from disk the
  // target ends in " (deleted)", and so does the basename shown; if the link cannot be read,
  // currentExe is null.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) exe = s.summarize_path_value(unicode::to_valid_utf8(path.string()));
  return json{{"arch", build_arch()},
              {"currentExe", std::move(exe)},
              {"family", "unix"},
              {"homeResolved", home_resolved},
              {"os", "linux"},
              {"processId", static_cast<std::int64_t>(::getpid())}};
}

json collect_client_store_summary(const Sanitizer& s, const fs::path& home) {
  json out = json::object();
  for (const auto& store : kClientStores) {
    auto path = home / "client" / store.file;
    auto streamed = summarize_store_stream(s, path);
    out[store.key] = streamed ? std::move(*streamed) : store_summary(s, read_json_file_best_effort(path));
  }
  return out;
}

// Keeps a fixed shape for whatever the log holds: an element that is no object comes out as an
// empty label, a missing payload and timestamp 0. A fractional or textual timestamp also stays 0.
json sanitize_renderer_diagnostic_entry(const Sanitizer& s, const json& element) {
  json label = "";
  json payload = json{{"kind", "missing"}};
  std::int64_t timestamp = 0;
  if (element.is_object()) {
    // Redact first, cut second: a cut made first could shorten a long token below the 24
    // characters the redaction rule needs and leave its start readable.
    if (auto it = element.find("label"); it != element.end() && it->is_string())
      label = std::string(unicode::truncate_scalars(redact_label(it->get_ref<const std::string&>()), kMaxLabelScalars));
    if (auto it = element.find("payload"); it != element.end()) payload = s.diagnostic_payload(*it);
    if (auto it = element.find("timestamp"); it != element.end()) {
      if (it->is_number_integer()) timestamp = it->get<std::int64_t>();
      if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
        timestamp = static_cast<std::int64_t>(it->get<std::uint64_t>());
    }
  }
  return json{{"label", std::move(label)}, {"payload", std::move(payload)}, {"timestamp", timestamp}};
}

json collect_renderer_diagnostics(const Sanitizer& s, const Result<fs::path>& home, const json& client_store_summary) {
  json summary = renderer_summary_from_store_summary(client_store_summary);
  if (!home)
    return json{{"entries", json::array()},
                {"maxEntries", kMaxRendererLogEntries},
                {"readError", home.error()},
                {"summary", std::move(summary)}};
  json entries = json::array();
  // Reads app.json again, since the summary holds no entries; a write in between can make the two
  // differ.
  auto app = read_json_file_best_effort(*home / "client" / "app.json");
  if (app.is_object()) {
    auto log = app.find(std::string(kRendererLogKey));
    if (log != app.end() && log->is_array()) {
      // Keeps the end of the log: of 250 entries, first is 50 and elements 50 to 249 are taken.
      auto first = log->size() > kMaxRendererLogEntries ? log->size() - kMaxRendererLogEntries : 0;
      for (auto i = first; i < log->size(); ++i) entries.push_back(sanitize_renderer_diagnostic_entry(s, (*log)[i]));
    }
  }
  // Taken before entries is moved from; afterwards its size is no longer the count.
  auto count = entries.size();
  return json{{"entries", std::move(entries)},
              {"entryCount", count},
              {"maxEntries", kMaxRendererLogEntries},
              {"summary", std::move(summary)}};
}

Result<DiagnosticsBundleExportResult> export_diagnostics_bundle_core(const DiagnosticsExportDeps& deps) {
  // A clock set before 1970 counts as 0. The same number serves as generatedAt, generatedAtMs and
  // part of the file name.
  auto generated_at_ms = std::max<std::int64_t>(0, deps.now_ms());
  auto generated_at = std::to_string(generated_at_ms);
  auto settings = deps.settings();
  auto pool = deps.runtime_pool(settings);
  auto home = deps.home();
  if (!home) return Err(home.error());
  const Sanitizer sanitizer;
  auto stores = collect_client_store_summary(sanitizer, *home);
  auto renderer = collect_renderer_diagnostics(sanitizer, home, stores);
  json bundle{{"schemaVersion", 1},
              {"generatedAt", generated_at},
              {"generatedAtMs", generated_at_ms},
              {"app", json{{"name", "tolvex"}, {"version", std::string(tolvex::kVersion)}}},
              {"environment", collect_environment_summary(sanitizer, true)},
              {"settings", sanitizer.app_settings(settings)},
              {"runtimePool", sanitizer.runtime_pool_snapshot(pool)},
              {"clientStores", std::move(stores)},
              {"rendererDiagnostics", std::move(renderer)}};
  auto text = types::write_json(bundle, types::JsonForm::File);

  auto folder = *home / "diagnostics";
  // The UUID keeps two exports in the same millisecond apart.
  auto name = "diagnostics-" + generated_at + "-" + crypto::uuid_v4() + ".json";
  auto final_path = folder / name;
  if (auto made = ensure_private_folder(folder); !made)
    return Errf("failed to create diagnostics directory {}: {}", folder.string(), made.error());
  // The text is written under a temporary name in the target folder and gets its final name only
  // on commit, after a full write.
  auto writer = core::NewFileWriter::create(folder, 0600);
  if (!writer) return Errf("failed to open diagnostics temp file {}: {}", (folder / ".new").string(), writer.error());
  auto temp = folder / writer->temp_name();
  if (auto written = writer->write(text); !written)
    return Errf("failed to write diagnostics temp file {}: {}", temp.string(), written.error());
  if (auto committed = writer->commit(name); !committed)
    return Errf("failed to finalize diagnostics file {}: {}", final_path.string(), committed.error());
  // A Linux path may hold bytes that are not UTF-8; the returned text is repaired and then differs
  // from the name on disk.
  return DiagnosticsBundleExportResult{.file_path = unicode::to_valid_utf8(final_path.string()),
                                       .generated_at = generated_at};
}

}  // namespace tolvex::diagnostics_bundle

using tolvex::diagnostics_bundle::DiagnosticsBundleExportResult;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<DiagnosticsBundleExportResult>::schema() {
  using R = DiagnosticsBundleExportResult;
  static const RecordSchema schema = make_record_schema<R>(
      "DiagnosticsBundleExportResult", {field<&R::file_path>("filePath"), field<&R::generated_at>("generatedAt")});
  return schema;
}
