/*
 * Sums the token usage and cost of session transcripts, and finds the last usage logged in a
 * single one. For summaries, project folders are listed into sessions, their files are scanned
 * line by line into a state per file, and the state is reduced to totals and then to one summary
 * per session. File states and finished summaries are cached separately, so unchanged files cost
 * little on the next call. The last usage takes another path: it reads one file from its end and
 * stops at the first line that fits.
 */
#include "local_usage/claude_sessions.h"
#include "session_logs/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/executor.h"
#include "engine/claude_history/paths.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "local_usage/value_readers.h"
#include "local_usage/value_readers_impl.h"

namespace tolvex::local_usage {

using namespace session_logs;

namespace fs = std::filesystem;
using types::LocalUsageSessionSummary;

namespace {

using namespace detail;

// Prices for a million tokens of each kind; finish() divides the counts by 1e6 before multiplying.
struct Price {
  double input, output, cache_write, cache_read;
};

Price price_for(std::string_view model) {
  // The name is matched in lower case and by substring, so prefixes and version suffixes do not
  // matter. A name that matches neither test, "unknown" included, gets the last row.
  auto lower = core::ascii_lower(model);
  if (lower.find("opus-4") != std::string::npos) return {15, 75, 18.75, 1.5};
  if (lower.find("haiku-4") != std::string::npos) return {0.8, 4, 1.0, 0.08};
  return {3, 15, 3.75, 0.3};
}

// The usage of one reply, merged from the lines that log it. Without a model of its own it is
// priced by the file's model.
struct ClaudeReply {
  std::int64_t input = 0, output = 0, cache_write = 0, cache_read = 0;
  std::optional<std::string> model;
};

// What has been gathered from a file so far. The map holds indexes into replies instead of
// pointers, because the vector moves its elements when it grows and the state itself may be
// copied. The counts and the cost in totals stay zero until finish() fills its own copy.
struct ClaudeFileState {
  std::string owner;  // the session the file belongs to
  ClaudeFileTotals totals;
  std::vector<ClaudeReply> replies;                         // in first-seen order
  std::map<std::string, std::size_t, std::less<>> by_id;  // message id: its reply
};

// A reduced line counts its reply but gives no summary: its text is not whole.
template <class V>
void feed_claude(ClaudeFileState& s, const V& line, const std::string& session_id, bool reduced) {
  if (!line.is_object()) return;
  // Most lines are long: their members are looked through once.
  auto [ts_value, kind_value, message_value, origin] =
      line.template get_each<4>({"timestamp", "type", "message", "requestSessionId"});
  // Taken before the line's kind is looked at, so a line that adds no usage still moves the
  // session's time forward. The maximum makes the order of lines irrelevant.
  if (ts_value && ts_value->is_string()) {
    if (auto ts = parse_rfc3339_ms(ts_value->str())) s.totals.max_timestamp = std::max(s.totals.max_timestamp, *ts);
  }
  std::string_view kind = kind_value && kind_value->is_string() ? kind_value->str() : std::string_view();
  if (kind == "summary") {
    // The first summary line wins; later ones are ignored.
    if (!s.totals.summary && !reduced) {
      auto text = line.get("summary");
      if (text && text->is_string()) s.totals.summary = truncate_summary(text->str());
    }
    return;
  }
  if (kind != "assistant") return;
  if (!message_value || !message_value->is_object()) return;
  const auto& message = message_value;
  // A forked session starts with copies of its parent's lines.
  if (origin && origin->is_string() && origin->str() != session_id) return;
  auto [model_value, usage, id] = message->template get_each<3>({"model", "usage", "id"});
  // Strings are copied only where kept: most lines repeat a known reply.
  std::optional<std::string_view> model;
  if (model_value && model_value->is_string()) model = model_value->str();
  // The first model named becomes the file's model, even when this line turns out to have no
  // usage.
  if (model && !s.totals.model) s.totals.model = std::string(*model);
  if (!usage || !usage->is_object()) return;
  // The four counts in one pass over the usage's members.
  auto [input, output, cache_write, cache_read] = usage->template get_each<4>(
      {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"});
  auto count = [](const auto& value) -> std::int64_t { return value ? i64_of(*value) : 0; };
  ClaudeReply reply{.input = count(input),
                    .output = count(output),
                    .cache_write = count(cache_write),
                    .cache_read = count(cache_read)};
  // Leaving here, before the id is looked up, keeps an all-zero line from creating a reply.
  if (reply.input == 0 && reply.output == 0 && reply.cache_write == 0 && reply.cache_read == 0) return;
  // One reply is logged once per content block, each line with its whole usage.
  ClaudeReply* kept = nullptr;
  // Without a usable id a line cannot be matched to an earlier one, so it counts as a reply of its
  // own.
  if (id && id->is_string() && !id->str().empty()) {
    auto found = s.by_id.find(id->str());
    if (found != s.by_id.end()) {
      kept = &s.replies[found->second];
    } else {
      // The size is the index the reply gets when it is appended below, so nothing may be added to
      // replies in between.
      s.by_id.emplace(std::string(id->str()), s.replies.size());
    }
  }
  if (kept == nullptr) {
    if (model) reply.model = std::string(*model);
    s.replies.push_back(std::move(reply));
    return;
  }
  // The larger value of each count is kept, not the sum: three lines of one reply with 10, 10 and
  // 40 output tokens give 40, not 60.
  kept->input = std::max(kept->input, reply.input);
  kept->output = std::max(kept->output, reply.output);
  kept->cache_write = std::max(kept->cache_write, reply.cache_write);
  kept->cache_read = std::max(kept->cache_read, reply.cache_read);
  if (!kept->model && model) kept->model = std::string(*model);
}

// Works on a copy and leaves the state as it was, so more lines can be fed to it later and
// finish() called again without counting anything twice.
ClaudeFileTotals finish(const ClaudeFileState& s) {
  ClaudeFileTotals t = s.totals;
  std::string fallback = t.model.value_or("unknown");
  for (const auto& r : s.replies) {
    t.input = sat_add(t.input, r.input);
    t.output = sat_add(t.output, r.output);
    t.cache_write = sat_add(t.cache_write, r.cache_write);
    t.cache_read = sat_add(t.cache_read, r.cache_read);
    // Priced reply by reply, since one file can mix models. A reply with 200,000 output tokens at
    // a price of 75 adds 0.2 * 75 = 15.
    auto price = price_for(r.model ? *r.model : fallback);
    t.cost += ((static_cast<double>(r.input) / 1e6 * price.input + static_cast<double>(r.output) / 1e6 * price.output) +
               static_cast<double>(r.cache_write) / 1e6 * price.cache_write) +
              static_cast<double>(r.cache_read) / 1e6 * price.cache_read;
  }
  return t;
}

// Only a template argument that gives the per-file cache an instantiation of its own;
// SessionSummaries does the same for the summaries.
struct ClaudeFiles;

// Names starting with "agent-" are left out, as are names that are not valid UTF-8. The bare name
// ".jsonl" passes.
bool is_transcript_name(const std::string& name) {
  return unicode::is_valid_utf8(name) && name.size() >= 6 && name.ends_with(".jsonl") && !name.starts_with("agent-");
}


// A session's summary is kept while its files' identities hold (the per-file
// totals it is made of are kept on the same terms).
using SessionFileIds = std::vector<std::optional<FileIdentity>>;
struct SessionSummaries;

// A session's summary from its files' totals (the main transcript's first);
// null when it used no token.
std::shared_ptr<const LocalUsageSessionSummary> session_summary(
    const std::string& session_id, const fs::path& transcript, std::optional<std::uint64_t> size,
    std::span<const std::shared_ptr<const ClaudeFileTotals>> parsed) {
  ClaudeFileTotals total;
  bool main = true;
  for (const auto& f : parsed) {
    // The flag is used up even when the first file has no totals, so a later file is never
    // mistaken for the main transcript.
    bool is_main = std::exchange(main, false);
    if (!f) continue;
    total.max_timestamp = std::max(total.max_timestamp, f->max_timestamp);
    // Only the main transcript supplies the summary text. Its model is preferred too, but another
    // file's fills in when it has none.
    if (is_main) {
      total.model = f->model;
      total.summary = f->summary;
    } else if (!total.model) {
      total.model = f->model;
    }
    total.input = sat_add(total.input, f->input);
    total.output = sat_add(total.output, f->output);
    total.cache_write = sat_add(total.cache_write, f->cache_write);
    total.cache_read = sat_add(total.cache_read, f->cache_read);
    total.cost += f->cost;
  }
  // The null returned for a zero sum is a result like any other: summarize() caches it and leaves
  // the session out of its answer.
  std::int64_t sum = sat_add(sat_add(total.input, total.output), sat_add(total.cache_write, total.cache_read));
  if (sum == 0) return nullptr;
  LocalUsageSessionSummary summary;
  summary.session_id = unicode::is_valid_utf8(session_id) ? session_id : std::string();
  summary.timestamp = total.max_timestamp;
  summary.model = total.model.value_or("unknown");
  summary.usage = {.input_tokens = total.input,
                   .output_tokens = total.output,
                   .cache_write_tokens = total.cache_write,
                   .cache_read_tokens = total.cache_read,
                   .total_tokens = sum};
  summary.cost = total.cost;
  summary.summary = std::move(total.summary);
  summary.source = "claude";
  summary.provider = "anthropic";
  summary.physical_path = path_text(transcript);
  summary.file_size_bytes = size;
  return std::make_shared<const LocalUsageSessionSummary>(std::move(summary));
}

// Makes the sessions' summaries in two passes: sessions whose single file is read now are finished
// by the thread that read it, the rest come from the cache or from the parsed totals. With
// `copies` given, it receives one entry per returned summary.
SummaryRefs summarize(std::vector<ClaudeSessionFiles> sessions, SummaryCopies* copies = nullptr) {
  // The context probe's copy of a session would count its usage twice.
  std::erase_if(sessions, [](const ClaudeSessionFiles& s) { return engine::claude_history::is_transient_transcript(s.session_id); });
  // Where each session's files start among all, and its id.
  std::vector<std::size_t> firsts;
  // The ids are copied here because `sessions` is moved from below.
  std::vector<std::string> ids;
  firsts.reserve(sessions.size() + 1);
  ids.reserve(sessions.size());
  std::size_t count = 0;
  // Session k owns the files from firsts[k] up to firsts[k + 1]; three sessions of one file each
  // give 0, 1, 2, 3. The step of one must agree with what claude_session_transcripts() appends for
  // a session, or the files would be credited to the wrong one.
  for (const auto& s : sessions) {
    firsts.push_back(count);
    ids.push_back(s.session_id);
    count += 1;
  }
  firsts.push_back(count);
  std::vector<fs::path> files;
  std::vector<std::string> owners;
  claude_session_transcripts(std::move(sessions), files, owners);
  std::size_t sessions_count = ids.size();
  std::vector<std::size_t> session_of(files.size());
  for (std::size_t k = 0; k < sessions_count; ++k) {
    for (std::size_t j = firsts[k]; j < firsts[k + 1]; ++j) session_of[j] = k;
  }
  auto& cache = stamped_cache<SessionFileIds, std::shared_ptr<const LocalUsageSessionSummary>, SessionSummaries>();
  // Tasks running side by side write only the slots of their own sessions here, so the vectors
  // need no lock. That is also why the flags below are chars: a vector<bool> packs neighbours into
  // one word, and writing them from two threads would be a race.
  std::vector<std::shared_ptr<const LocalUsageSessionSummary>> made(sessions_count);
  // Sessions of one transcript whose file is read now: their summaries are
  // made and kept by the thread that read it, beside the other reads,
  // instead of after the last one.
  std::vector<char> made_with_read(sessions_count, 0);
  SummaryCopies copied(copies != nullptr ? sessions_count : 0);
  // The owner follows from the path, so the path alone keys the cache.
  std::vector<std::optional<FileIdentity>> identities;
  using Entry = Resumable<ClaudeFileTotals, ClaudeFileState>;
  auto parsed = scan_files_resumable<ClaudeFileTotals, ClaudeFileState>(
      scan_cache<Entry, ClaudeFiles>(), files, "",
      [&](std::size_t i) {
        // The owner travels in the state because feed_claude() compares it with the session a line
        // came from, to skip copied lines.
        ClaudeFileState state;
        state.owner = owners[i];
        return state;
      },
      [](ClaudeFileState& state, const auto& view, bool reduced) {
        feed_claude(state, view, state.owner, reduced);
        return true;
      },
      [&](const ClaudeFileState& state, std::size_t i, const FileIdentity& id) {
        auto totals = std::make_shared<const ClaudeFileTotals>(finish(state));
        std::size_t k = session_of[i];
        // A session of several files has to wait: the totals of its other files may not be there
        // yet.
        if (firsts[k + 1] - firsts[k] == 1) {
          // The size comes from the identity handed over with the state, so it belongs to the same
          // view of the file as the totals.
          made[k] = session_summary(ids[k], files[i], id.size,
                                    std::span<const std::shared_ptr<const ClaudeFileTotals>>(&totals, 1));
          cache.put(files[i].native(), SessionFileIds{id}, made[k]);
          // Set even when the summary is null; otherwise the second pass would take a session
          // without tokens for one still to be made.
          made_with_read[k] = 1;
          if (copies != nullptr && made[k]) copied[k] = std::make_unique<LocalUsageSessionSummary>(*made[k]);
        }
        return totals;
      },
      any_line, {.identities = &identities});
  // The other sessions side by side, in runs: each makes a few strings and
  // a cache entry, and looks its entries up under one lock.
  // Only the runs that hold such a session are handed out.
  constexpr std::size_t kRun = 64;
  std::vector<std::size_t> runs;
  // k only grows, so comparing with the last run is enough to list each run once. If only sessions
  // 70 and 130 are left, the runs are 1 and 2.
  for (std::size_t k = 0; k < sessions_count; ++k) {
    if (made_with_read[k] == 0 && (runs.empty() || runs.back() != k / kRun)) runs.push_back(k / kRun);
  }
  parallel_for(runs.size(), [&](std::size_t r) {
    std::size_t begin = runs[r] * kRun, end = std::min(sessions_count, begin + kRun);
    // The identities of all the session's files, in file order. They are compared as a whole, so a
    // change to one file makes the kept summary stale.
    auto file_ids = [&](std::size_t k) {
      return SessionFileIds(identities.begin() + static_cast<std::ptrdiff_t>(firsts[k]),
                            identities.begin() + static_cast<std::ptrdiff_t>(firsts[k + 1]));
    };
    std::vector<std::size_t> misses;
    cache.batch([&](auto& kept) {
      for (std::size_t k = begin; k < end; ++k) {
        if (made_with_read[k] != 0) continue;
        // A hit may hold a null pointer, which means a session known to have used no tokens; it is
        // not a miss.
        if (auto hit = kept.find(files[firsts[k]].native(), file_ids(k))) {
          made[k] = std::move(*hit);
        } else {
          misses.push_back(k);
        }
      }
    });
    if (misses.empty()) return;
    // The misses are worked out between the two batches, so that other runs are not kept waiting
    // for the cache's lock meanwhile.
    for (std::size_t k : misses) {
      std::size_t first = firsts[k];
      std::optional<std::uint64_t> size;
      if (const auto& id = identities[first]) size = id->size;
      made[k] = session_summary(ids[k], files[first], size,
                                std::span<const std::shared_ptr<const ClaudeFileTotals>>(parsed.data() + first,
                                                                                         firsts[k + 1] - first));
    }
    cache.batch([&](auto& kept) {
      for (std::size_t k : misses) kept.put(files[firsts[k]].native(), file_ids(k), made[k]);
    });
  });
  SummaryRefs out;
  out.reserve(sessions_count);
  if (copies != nullptr) {
    copies->clear();
    copies->reserve(sessions_count);
  }
  // The answer keeps the order of the sessions passed in; sorting by time is left to the caller.
  for (std::size_t k = 0; k < sessions_count; ++k) {
    if (!made[k]) continue;
    out.push_back(std::move(made[k]));
    // Pushed together with the summary so both lists stay aligned. The entry is null where no copy
    // was made, as for a summary found in the cache.
    if (copies != nullptr) copies->push_back(std::move(copied[k]));
  }
  return out;
}

}  // namespace

std::vector<fs::path> claude_project_folders(const fs::path& projects, const std::optional<std::string>& workspace_path) {
  // The one folder is returned without a look at the disk; if it does not exist, its listing is
  // simply missing later.
  if (workspace_path) return {projects / encode_claude_project_path(unicode::to_valid_utf8(*workspace_path))};
  std::vector<fs::path> out;
  auto listing = list_folder(projects);
  if (!listing) return out;
  for (const auto& entry : listing->entries) {
    fs::path path = projects / entry.name;
    if (entry.type == DT_DIR) {
      // A listing can leave the type open, and a link has to be followed to learn what it leads
      // to. Only these entries pay for the extra look-up.
      out.push_back(std::move(path));
    } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      std::error_code ec;
      if (fs::is_directory(path, ec)) out.push_back(std::move(path));
    }
  }
  return out;
}

void claude_session_transcripts(const std::vector<ClaudeSessionFiles>& sessions, std::vector<fs::path>& files,
                                std::vector<std::string>& owners) {
  for (const auto& s : sessions) {
    files.push_back(s.transcript);
    owners.push_back(s.session_id);
  }
}

// As above, but takes the paths over instead of copying them and leaves the list empty. The order
// of files and owners must be the same in both.
void claude_session_transcripts(std::vector<ClaudeSessionFiles>&& sessions, std::vector<fs::path>& files,
                                std::vector<std::string>& owners) {
  for (auto& s : sessions) {
    files.push_back(std::move(s.transcript));
    owners.push_back(s.session_id);
  }
  sessions.clear();
}

namespace {

// The sessions of entries [begin, end) of a project folder's listing.
void sessions_of_entries(const fs::path& folder, const FolderListing& listing,
                         std::size_t begin, std::size_t end,
                         std::vector<ClaudeSessionFiles>& out) {
  for (std::size_t k = begin; k < end; ++k) {
    const auto& entry = listing.entries[k];
    if (!is_transcript_name(entry.name)) continue;
    fs::path path = child_path(folder, entry.name);
    // A plain file needs no further look-up; for anything else the path is checked, so a link to a
    // regular file is accepted.
    if (entry.type != DT_REG) {
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) continue;
    }
    // The name's stem: ".jsonl" alone is a hidden file's whole name.
    std::string id = entry.name.size() == 6 ? entry.name : entry.name.substr(0, entry.name.size() - 6);
    // Only the project folder's own transcripts: a session's sub-agents (in
    // its folder's "subagents") are not listed.
    out.push_back(ClaudeSessionFiles{.transcript = std::move(path), .session_id = std::move(id)});
  }
}

}  // namespace

// Lists the folders side by side, then turns their entries into sessions in runs. The runs are
// joined in the order they were set up, so the result follows folders and listings whichever
// thread finishes first.
std::vector<ClaudeSessionFiles> list_claude_projects(const std::vector<fs::path>& folders) {
  std::vector<std::shared_ptr<const FolderListing>> listings(folders.size());
  parallel_for(folders.size(), [&](std::size_t i) { listings[i] = list_folder(folders[i]); });
  // Runs of entries, each made into sessions on its own: a project folder
  // holds thousands of transcripts, each a path or two to make.
  struct Run {
    std::size_t folder = 0, begin = 0, end = 0;
    std::vector<ClaudeSessionFiles> sessions;
  };
  constexpr std::size_t kRun = 128;
  std::vector<Run> runs;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // A folder that could not be listed contributes no sessions and is not an error.
    if (!listings[i]) continue;
    const auto& entries = listings[i]->entries;
    // 300 entries make the runs 0 to 128, 128 to 256 and 256 to 300.
    for (std::size_t begin = 0; begin < entries.size(); begin += kRun) {
      runs.push_back({.folder = i, .begin = begin, .end = std::min(entries.size(), begin + kRun)});
    }
  }
  parallel_for(runs.size(), [&](std::size_t r) {
    auto& run = runs[r];
    sessions_of_entries(folders[run.folder], *listings[run.folder], run.begin, run.end,
                        run.sessions);
  });
  std::size_t total = 0;
  for (const auto& run : runs) total += run.sessions.size();
  std::vector<ClaudeSessionFiles> out;
  out.reserve(total);
  for (auto& run : runs) std::move(run.sessions.begin(), run.sessions.end(), std::back_inserter(out));
  return out;
}

void list_claude_project(const fs::path& folder, std::vector<ClaudeSessionFiles>& out) {
  auto sessions = list_claude_projects({folder});
  std::move(sessions.begin(), sessions.end(), std::back_inserter(out));
}

// Reads the whole file on each call, past the cache, but through the same feed_claude() and
// finish() as summarize(), so both count by the same rules.
ClaudeFileTotals read_claude_file_totals(const fs::path& path, const std::string& session_id, LineReader reader) {
  ClaudeFileState state;
  // Nearly every line has a time stamp, written last: a byte test would read
  // each line once more only to parse it anyway.
  read_json_lines(path, reader, [&](const auto& view, bool reduced) {
    feed_claude(state, view, session_id, reduced);
    return true;
  });
  return finish(state);
}

Result<void> scan_claude_project_summaries(const fs::path& folder, std::vector<LocalUsageSessionSummary>& out) {
  // Appends to what `out` already holds, in listing order and unsorted.
  for (const auto& ref : summarize(list_claude_projects({folder}))) out.push_back(*ref);
  return {};
}

Result<SummaryRefs> claude_session_summary_refs(const std::optional<std::string>& workspace_path) {
  auto projects = claude_projects_dir();
  std::error_code ec;
  // No projects folder means no sessions, not an error. The error_code overload also keeps a
  // failed check from throwing.
  if (!projects || !fs::exists(*projects, ec)) return SummaryRefs{};
  auto sessions = list_claude_projects(claude_project_folders(*projects, workspace_path));
  return summarize(std::move(sessions));
}

Result<SummaryRefs> claude_session_summary_refs(const std::optional<std::string>& workspace_path,
                                                SummaryCopies& copies) {
  // Cleared first, so the early return below does not leave copies from an earlier call.
  copies.clear();
  auto projects = claude_projects_dir();
  std::error_code ec;
  if (!projects || !fs::exists(*projects, ec)) return SummaryRefs{};
  auto sessions = list_claude_projects(claude_project_folders(*projects, workspace_path));
  return summarize(std::move(sessions), &copies);
}

Result<std::vector<LocalUsageSessionSummary>> scan_claude_session_summaries(const std::optional<std::string>& workspace_path) {
  std::vector<LocalUsageSessionSummary> out;
  append_summaries(TRY(claude_session_summary_refs(workspace_path)), out);
  sort_newest_first(out);
  return out;
}

namespace {

constexpr std::size_t kTailBlock = 64 * 1024;

// Visits the file's lines from the last to the first, reading blocks from the
// end, each byte once. A line longer than kMaxLogLineBytes is not gathered:
// it is read again, forward and reduced, so memory stays bounded whatever
// the file holds.
template <class F>
Result<void> for_each_line_backwards(const fs::path& path, F&& fn) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(core::os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The size is fixed here, so lines appended while the walk runs are not seen.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) return Err(core::os_error_text(errno));
  std::vector<char> block(kTailBlock);
  std::vector<std::string> pieces;  // the line being gathered, its last piece first
  std::size_t gathered = 0;
  bool over_long = false;
  auto line_end = static_cast<std::uint64_t>(size);  // just past the line being gathered
  // Hands on the line that starts at `start`; false when fn is done.
  auto emit = [&](std::uint64_t start, std::string_view first_piece) {
    bool go_on = true;
    // The limit applies to the whole line, with the piece not yet gathered. line_end must still be
    // this line's end here, which is why it is moved only after emit() returns.
    if (over_long || gathered + first_piece.size() > kMaxLogLineBytes) {
      if (auto text = read_reduced_line(fd, start, line_end)) go_on = fn(*text);
    } else {
      std::string line;
      line.reserve(gathered + first_piece.size());
      line.append(first_piece);
      // Pieces were gathered from the end of the line towards its start, so they are joined in
      // reverse.
      for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) line.append(*it);
      go_on = fn(std::string_view(line));
    }
    pieces.clear();
    gathered = 0;
    over_long = false;
    return go_on;
  };
  off_t pos = size;
  while (pos > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(pos, static_cast<off_t>(kTailBlock)));
    pos -= static_cast<off_t>(want);
    std::size_t got = 0;
    // pread may return less than asked or be interrupted, so it is repeated until the block is
    // full. An end of file here means the file has shrunk since its size was taken, and is
    // reported as EIO.
    while (got < want) {
      ssize_t n = ::pread(fd, block.data() + got, want - got, pos + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Err(core::os_error_text(n < 0 ? errno : EIO));
      got += static_cast<std::size_t>(n);
    }
    // Bytes before piece_end are still to be handled. For "a\nbb\ncc" the newline at 4 yields
    // "cc", the one at 1 yields "bb", and "a" is left over as a piece.
    std::size_t piece_end = want;
    while (piece_end > 0) {
      const void* nl = ::memrchr(block.data(), '\n', piece_end);
      if (nl == nullptr) break;
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - block.data());
      auto start = static_cast<std::uint64_t>(pos) + at + 1;
      if (!emit(start, std::string_view(block.data() + at + 1, piece_end - at - 1))) return {};
      line_end = start - 1;
      piece_end = at;
    }
    // Once a line is over the limit only its start is still wanted, so its further bytes are not
    // stored.
    if (over_long) continue;
    if (gathered + piece_end > kMaxLogLineBytes) {
      over_long = true;
      pieces.clear();
      gathered = 0;
    } else if (piece_end > 0) {
      pieces.emplace_back(block.data(), piece_end);
      gathered += piece_end;
    }
  }
  // The file's first line has no newline before it, so it is handed on here.
  if (gathered > 0 || over_long) emit(0, {});
  return {};
}

}  // namespace

Result<std::optional<types::ClaudeLastUsage>> claude_session_last_usage(const std::string& workspace_path_raw, const std::string& session_id_raw) {
  std::string session_id(unicode::trim(session_id_raw));
  std::string workspace_path(unicode::trim(workspace_path_raw));
  // A blank id or path answers no usage, while a malformed id below is an error.
  if (session_id.empty() || workspace_path.empty()) return std::nullopt;
  bool subagent = session_id.starts_with("subagent:");
  if (!subagent && (session_id == "." || session_id.find('/') != std::string::npos ||
                    session_id.find('\\') != std::string::npos || session_id.find("..") != std::string::npos)) {
    return Err("invalid session_id");
  }
  if (subagent && (session_id.find('/') != std::string::npos || session_id.find('\\') != std::string::npos ||
                   session_id.find("..") != std::string::npos)) {
    return Err("invalid session_id");
  }
  // The trimmed strings are captured by value, so the task does not depend on this function's
  // locals.
  return core::run_blocking([workspace_path, session_id_raw = session_id]() -> Result<std::optional<types::ClaudeLastUsage>> {
    auto session_id = engine::claude_history::normalize_claude_session_id(session_id_raw);
    if (!session_id) return std::nullopt;
    auto projects = claude_projects_dir();
    if (!projects) return std::nullopt;
    auto file = engine::claude_history::find_claude_session_file(*projects, workspace_path, *session_id);
    if (!file) {
      // A file that is not found or cannot be read is logged and then answered like a session
      // without usage.
      std::fprintf(stderr, "[claude_session_last_usage] resolve failed: %s\n", file.error().c_str());
      return std::nullopt;
    }
    std::optional<types::ClaudeLastUsage> answer;
    auto read = for_each_line_backwards(*file, [&](std::string_view raw) {
      auto line = unicode::trim(raw);
      if (line.empty()) return true;
      // Stays false unless the callback reaches its end, so a line it turns away sends the walk on
      // to the line before.
      bool found = false;
      LineParser::parse_plain(line, [&](const NlohmannView& v) {
        auto kind = v.get("type");
        if (!kind || !kind->is_string() || kind->str() != "assistant") return;
        auto message = object_at(v, "message");
        if (!message) return;
        auto usage = object_at(*message, "usage");
        if (!usage) return;
        auto count = [&](std::string_view key) -> std::int64_t {
          auto value = usage->get(key);
          if (!value || !value->is_number()) return 0;
          return value->number_i64();
        };
        std::int64_t input = count("input_tokens"), output = count("output_tokens");
        std::int64_t read_tokens = count("cache_read_input_tokens"), creation = count("cache_creation_input_tokens");
        // An all-zero usage is passed over, so an earlier line with real counts is answered
        // instead.
        if (input == 0 && output == 0 && read_tokens == 0 && creation == 0) return;
        auto model = string_at(message->get("model"));
        answer = types::ClaudeLastUsage{.cache_creation_input_tokens = creation,
                                        .cache_read_input_tokens = read_tokens,
                                        .input_tokens = input,
                                        .model = std::string(model.value_or("")),
                                        .output_tokens = output};
        found = true;
      });
      // The visitor returns true to go on, hence the negation: the first match from the end is the
      // last usage in the file.
      return !found;
    });
    if (!read) {
      std::fprintf(stderr, "[claude_session_last_usage] read failed: %s\n", read.error().c_str());
      return std::nullopt;
    }
    return answer;
  });
}

}  // namespace tolvex::local_usage
