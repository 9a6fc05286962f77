/*
 * Takes a snapshot of a browser session's page and keeps an evidence record of it with an expiry
 * time. A script run in the renderer posts its result back in numbered chunks; the bridge gathers
 * them under its mutex while the capturing thread waits, then joins and decodes them. If the page
 * cannot be read, the snapshot is still made, from the session's stored facts and with warnings.
 * Page text, title and URLs pass the sanitiser before the snapshot and its evidence are built. The
 * rest lists, expires and summarises evidence and guesses a source file for local pages.
 */
#include "browser_agent/capture.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "browser_agent/actions.h"
#include "browser_agent/page.h"
#include "browser_agent/platform.h"
#include "browser_agent/renderers.h"
#include "browser_agent/sessions.h"
#include "browser_agent/url_policy.h"
#include "core/crypto.h"
#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {

#include "browser_agent/scripts.inc"

// One message from the page. The token is the capture id handed to expect, the index counts from
// 0, and the payload is a piece of base64url text that need not decode on its own.
struct CaptureChunk {
  std::string token;
  std::string session;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string payload;
};

}  // namespace tolvex::browser_agent

// Has to stand before handle_message, which parses this type: a specialisation must be declared
// before its first use.
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::CaptureChunk);

namespace tolvex::types {
const RecordSchema& RecordTraits<browser_agent::CaptureChunk>::schema() {
  using R = browser_agent::CaptureChunk;
  // All five fields are required, so a message of some other kind lacking one of them fails to
  // parse, and handle_message can leave it to others by returning false.
  static const RecordSchema schema = make_record_schema<R>(
      "CaptureChunk", {field<&R::token>("token", Presence::Required), field<&R::session>("session", Presence::Required),
                       field<&R::index>("index", Presence::Required), field<&R::total>("total", Presence::Required),
                       field<&R::payload>("payload", Presence::Required)});
  return schema;
}
}  // namespace tolvex::types

namespace tolvex::browser_agent {

namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
const char* const kDegradedPrefix =
    "Read-only WebView DOM transport failed; snapshot contains bounded session facts. ";

// The search goes on behind the inserted text, so a replacement that contains the place-holder is
// not expanded again. The place-holder must not be empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

BrowserDiagnostic capture_warning(std::string id, std::string message) {
  return browser_diagnostic(std::move(id), "capture_warning", "warning", std::move(message));
}

// Runs the script in the renderer showing the session and reads what it
// posts back; the reason text when that fails.
std::variant<BrowserRawCapture, std::string> capture_webview_dom(const CaptureContext& c, const std::string& label,
                                                                 const std::string& session_id) {
  const std::string capture_id = "browser-capture-" + crypto::uuid_v4();
  // The capture is registered before the script runs. The page may post its first chunk at once,
  // and a chunk whose token is not yet known is dropped.
  c.bridge.expect(capture_id, label, session_id);
  // If the script could not be started, the wait with no time left serves to remove the entry that
  // expect made; otherwise it would stay in the table.
  if (auto ran = c.shell->evaluate(label, browser_capture_bridge_script(session_id, capture_id)); !ran) {
    (void)c.bridge.wait_payload(capture_id, core::Deadline::zero());
    return "failed to run Browser Agent read-only capture script: " + std::string(ran.error());
  }
  // Blocks the calling thread, so messages must reach handle_message on a different one, or the
  // capture runs into its deadline. An empty result stands for a wait that ran out and also for
  // text that did not decode.
  auto payload = c.bridge.wait_payload(capture_id, core::Deadline::after(kBrowserCaptureWait.get()));
  if (!payload) return std::string("Browser Agent read-only capture timed out.");
  auto raw = types::record_from_json_text<BrowserRawCapture>(*payload);
  if (!raw) return "failed to parse Browser Agent capture payload: " + std::string(raw.error());
  return std::move(*raw);
}

// Stands in for the page's text when nothing was read. It is given the source after sanitising, so
// the title and URL repeated here are already cleaned up the same way.
BrowserContextSnapshotPage metadata_page(const BrowserSnapshotSource& source) {
  BrowserContextSnapshotPage page;
  page.visible_text = source.title ? *source.title + "\n" + source.normalized_url : source.normalized_url;
  page.page_type = BrowserPageType::Unknown;
  return page;
}

// Call it once page, privacy and warnings are final, because it copies them and the summary is
// made from the page.
BrowserEvidenceRecord evidence_of(const BrowserContextSnapshot& s, const std::string& evidence_id,
                                  std::uint32_t retention_days) {
  // Widened before multiplying, as 50 days already exceed 32 bits: 50 * 86,400,000 is
  // 4,320,000,000. The sum below stops at the largest value and does not wrap round, which would
  // make the record expire at once. With 0 days a record expires at its capture time.
  const std::uint64_t keep = std::uint64_t{retention_days} * kDayMs;
  const std::uint64_t expires =
      s.captured_at > std::numeric_limits<std::uint64_t>::max() - keep ? std::numeric_limits<std::uint64_t>::max()
                                                                        : s.captured_at + keep;
  return BrowserEvidenceRecord{.evidence_id = evidence_id,
                               .browser_session_id = s.browser_session_id,
                               .snapshot_id = s.snapshot_id,
                               .workspace_id = s.workspace_id,
                               .url = s.source.normalized_url,
                               .title = s.source.title,
                               .captured_at = s.captured_at,
                               .expires_at = expires,
                               .state = "available",
                               .summary = snapshot_summary(s),
                               .privacy = s.privacy,
                               .freshness = s.freshness,
                               .diagnostics = s.diagnostics.capture_warnings,
                               .code_candidates = s.code_candidates};
}

}  // namespace

// An empty list means that no chunk has arrived yet, not that all have; without the first test
// all_of would call it complete.
bool CaptureBridge::State::complete() const {
  return !chunks.empty() && std::all_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.has_value(); });
}

// An id registered a second time starts again with no chunks.
void CaptureBridge::expect(const std::string& capture_id, const std::string& label, const std::string& session_id) {
  std::lock_guard lock(mutex_);
  states_.insert_or_assign(capture_id, State{.label = label, .session_id = session_id, .chunks = {}});
}

// The result says whether the message was a capture chunk, not whether it was used: a chunk with
// bad numbers or for an unknown capture is dropped and still returns true.
bool CaptureBridge::handle_message(const std::string& label, std::string_view json) {
  auto chunk = types::record_from_json_text<CaptureChunk>(json);
  if (!chunk) return false;
  // Checked before anything is allocated, since the total comes from the page and sets the size of
  // the list below. With a total of 3 the valid indexes are 0 to 2.
  if (chunk->total == 0 || chunk->total > kMaxCaptureChunks || chunk->index >= chunk->total) return true;
  std::lock_guard lock(mutex_);
  auto it = states_.find(chunk->token);
  // Only a capture that is waiting, for this renderer and session, takes
  // chunks: a page cannot fill the table with captures of its own.
  if (it == states_.end() || it->second.label != label || it->second.session_id != chunk->session) return true;
  auto& state = it->second;
  // The first chunk fixes the total; later ones that claim another are dropped. Chunks may come in
  // any order, and a repeated index overwrites the earlier piece.
  if (state.chunks.empty()) state.chunks.resize(chunk->total);
  if (state.chunks.size() != chunk->total) return true;
  state.chunks[chunk->index] = std::move(chunk->payload);
  // Wakes all waiters because captures share one condition variable: notify_one could wake the
  // thread of another capture, which would go back to sleep and leave this one waiting.
  if (state.complete()) changed_.notify_all();
  return true;
}

// Takes the capture out of the table whatever the outcome, so it can be called once per expect. An
// id that is not registered returns at once with nothing.
std::optional<std::string> CaptureBridge::wait_payload(const std::string& capture_id, core::Deadline deadline) {
  std::unique_lock lock(mutex_);
  const bool done = core::wait_until(lock, changed_, deadline, [&] {
    auto it = states_.find(capture_id);
    return it == states_.end() || it->second.complete();
  });
  auto it = states_.find(capture_id);
  if (it == states_.end()) return std::nullopt;
  // Moved out and erased under the lock, then joined and decoded without it, so a large payload
  // does not hold up other captures. Chunks that come later find no entry and are dropped.
  State state = std::move(it->second);
  states_.erase(it);
  lock.unlock();
  if (!done) return std::nullopt;
  std::string joined;
  // Each chunk is present here, since the wait ended with complete() true. Joining comes before
  // decoding because the cuts may fall anywhere: "eyJhIj" and "oxfQ" join to "eyJhIjoxfQ", which
  // decodes to {"a":1}.
  for (const auto& c : state.chunks) joined += *c;
  // The URL-safe decoder would take padding; the page never sends any.
  if (joined.find('=') != std::string::npos) return std::nullopt;
  auto bytes = crypto::base64url_decode(joined);
  if (!bytes || !unicode::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// True from expect until wait_payload has taken the entry out, whether or not chunks have come.
bool CaptureBridge::has(const std::string& capture_id) const {
  std::lock_guard lock(mutex_);
  return states_.contains(capture_id);
}

std::string_view browser_capture_script() { return k_capture_script; }

std::string browser_capture_bridge_script(const std::string& session_id, const std::string& capture_id) {
  std::string script(k_capture_wrapper);
  script = replace_all(std::move(script), "__SESSION_ID__", escape_js_string(session_id));
  script = replace_all(std::move(script), "__CAPTURE_ID__", escape_js_string(capture_id));
  script = replace_all(std::move(script), "__HANDLER__", escape_js_string(kDockMessageHandler));
  // Last: the capture script's own text is not searched for place-holders.
  auto at = script.find("__CAPTURE_SCRIPT__");
  // Replaces one occurrence, whereas replace_all above handles each one it finds.
  script.replace(at, std::string_view("__CAPTURE_SCRIPT__").size(), k_capture_script);
  return script;
}

// Fails just for an unknown or closed session; trouble with the page itself leads to a partial
// snapshot with warnings. May block for the whole capture wait.
Result<BrowserContextSnapshot> capture_browser_agent_snapshot(const CaptureContext& c, const std::string& session_id) {
  const std::uint64_t captured_at = c.sessions.now();
  const BrowserAgentSettings settings = c.settings();
  // Both checks come before an id is drawn, so a refused call leaves no evidence behind and the
  // session unchanged.
  auto found = c.sessions.find(session_id);
  if (!found) return Err("Browser session not found: " + session_id);
  // A copy of its own: if the session changes while the page is being read, the facts used below
  // remain those of the start.
  const BrowserSession session = std::move(*found);
  if (session.status == BrowserSessionStatus::Closed) return Err("Browser session is closed: " + session_id);

  BrowserContextSnapshot s;
  s.snapshot_id = "browser-snapshot-" + c.ids.next(captured_at);
  s.browser_session_id = session.browser_session_id;
  s.workspace_id = session.workspace_id;
  s.captured_at = captured_at;
  s.privacy.omitted_kinds = {"raw_dom", "cookies", "headers", "scripts", "styles", "hidden_nodes"};
  s.budget = BrowserSnapshotBudget{.char_limit = settings.default_snapshot_budget_chars,
                                   .visible_text_limit = 8000,
                                   .element_limit = 120,
                                   .form_field_limit = 80,
                                   .diagnostic_limit = 50};
  // A reference into the snapshot, so each warning added below is also copied into the evidence
  // record later.
  auto& warnings = s.diagnostics.capture_warnings;

  std::optional<std::string> label;
  if (c.shell)
    if (auto shown = renderer_for(*c.shell, c.renderers, session_id)) label = *shown;
  const bool bound = label.has_value();
  const bool ready = session.status == BrowserSessionStatus::Ready;
  std::optional<BrowserRawCapture> raw;
  auto degrade = [&](const std::string& reason) {
    warnings.push_back(capture_warning("browser-capture-degraded", kDegradedPrefix + reason));
  };
  // A session that is bound but not ready matches none of these branches: no script runs, and it
  // gets the metadata warning below without a reason.
  if (!bound) {
    warnings.push_back(capture_warning(
        "browser-renderer-mismatch",
        "Requested browser session is not bound to the active Browser Dock renderer; returning degraded metadata "
        "snapshot."));
  } else if (!settings.enabled || !settings.allow_read_only_snapshots) {
    // The user's switch: nothing runs in the page.
    degrade("Browser Agent is disabled in settings.");
  } else if (ready) {
    auto got = capture_webview_dom(c, *label, session_id);
    if (auto* reason = std::get_if<std::string>(&got))
      degrade(*reason);
    else
      raw = std::move(std::get<BrowserRawCapture>(got));
  }
  // An unbound session is left out because its mismatch warning already says that the snapshot is
  // metadata.
  if (bound && !raw)
    warnings.push_back(
        capture_warning("browser-capture-metadata-fallback", "Browser Agent returned a metadata-only fallback snapshot."));

  // Candidates and the local flag below are judged by the session's stored URL, not by the one the
  // page reports, so a page cannot declare itself local.
  s.code_candidates = browser_code_candidates_for_session(session);
  // What the page reports of itself passes the sanitiser like its text does.
  std::string url = raw && raw->url ? *raw->url : session.normalized_url;
  std::optional<std::string> title = raw && raw->title ? raw->title : session.title;
  s.source.url = sanitize_browser_url(url, 2048, s.privacy);
  s.source.normalized_url = s.source.url;
  // Taken from the URL as it was before sanitising, and replaced by the session's origin if none
  // can be read from it.
  auto origin = origin_from_normalized_url(url);
  // An origin carries the address's user information as written: the URL
  // sanitiser hides it as it does in the URL (a host without a dot would pass
  // the text sanitiser's e-mail test).
  if (auto o = origin ? origin : session.origin; o && !unicode::trim(*o).empty())
    s.source.origin = sanitize_browser_url(*o, 320, s.privacy);
  s.source.title = sanitize_browser_string(title, 320, s.privacy);
  s.source.tab_label = session.label;
  s.source.capture_reason = "manual_attach";
  s.source.workspace_local_allowed = is_workspace_local_snapshot(session);

  // Viewport and omitted capabilities are copied first, because page_from_raw_capture is given the
  // capture by move.
  if (raw) {
    if (raw->viewport) s.viewport = *raw->viewport;
    s.omitted_capabilities = raw->omitted_capabilities;
    s.page = page_from_raw_capture(std::move(*raw), s.budget, s.privacy);
    s.freshness = BrowserSnapshotFreshness::Fresh;
    s.availability = "available";
  } else {
    s.page = metadata_page(s.source);
    // Degraded means the page should have been readable but was not, for example after a timeout
    // or with snapshots switched off. Stale means it was not bound or not ready.
    s.freshness = bound && ready ? BrowserSnapshotFreshness::Degraded : BrowserSnapshotFreshness::Stale;
    s.availability = "partial";
  }

  const std::string evidence_id = "browser-evidence-" + s.snapshot_id;
  // The settings are read again, so a retention period changed during the wait already applies to
  // this record.
  auto record = evidence_of(s, evidence_id, c.settings().evidence_retention_days);
  c.evidence.with([&](auto& map) { map.insert_or_assign(evidence_id, std::move(record)); });
  s.evidence.screenshot_ref = "browser-screenshot-ref-" + s.snapshot_id;
  s.evidence.html_excerpt_ref = evidence_id;

  // Done last, so the session does not point to a snapshot whose evidence is not yet stored. The
  // max keeps updated_at from going back if the session was updated during the capture.
  c.sessions.modify(session_id, [&](BrowserSession& stored) {
    stored.last_snapshot_id = s.snapshot_id;
    stored.updated_at = std::max(stored.updated_at, captured_at);
  });
  return s;
}

// Without a workspace id the records of all workspaces are returned. Expiry is marked on the
// copies after the lock is released; the stored records keep their state until cleanup removes
// them.
std::vector<BrowserEvidenceRecord> list_browser_agent_evidence(const EvidenceMap& evidence,
                                                               const std::optional<std::string>& workspace_id,
                                                               std::uint64_t now) {
  std::vector<BrowserEvidenceRecord> out;
  evidence.with([&](const auto& map) {
    for (const auto& [id, record] : map)
      if (!workspace_id || record.workspace_id == *workspace_id) out.push_back(record);
  });
  // A record whose expiry equals now counts as expired, the same limit cleanup uses.
  for (auto& r : out)
    if (r.expires_at <= now && r.state == "available") r.state = "expired";
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.captured_at > b.captured_at; });
  return out;
}

BrowserEvidenceCleanupResult cleanup_browser_agent_evidence(EvidenceMap& evidence, std::uint64_t now) {
  BrowserEvidenceCleanupResult result;
  evidence.with([&](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      if (it->second.expires_at <= now) {
        result.removed_evidence_ids.push_back(it->first);
        // erase returns the next element; advancing the old iterator after it would be undefined.
        it = map.erase(it);
      } else {
        ++it;
      }
    }
    result.retained_evidence_count = map.size();
  });
  return result;
}

std::string snapshot_summary(const BrowserContextSnapshot& s) {
  const std::string& label = s.source.title ? *s.source.title : s.source.normalized_url;
  const std::string& text = s.page.primary_content ? s.page.primary_content->text : s.page.visible_text;
  std::string joined;
  for (auto word : unicode::split_white_space(text)) {
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  if (joined.empty()) return label;
  return label + "\n" + std::string(unicode::truncate_scalars(joined, 360));
}

bool is_workspace_local_snapshot(const BrowserSession& session) {
  auto host = host_from_normalized_url(session.normalized_url);
  if (!host) return false;
  return *host == "localhost" || *host == "::1" || (host->size() >= 4 && host->starts_with("127."));
}

std::vector<BrowserCodeCandidate> browser_code_candidates_for_session(const BrowserSession& session) {
  if (!is_workspace_local_snapshot(session)) return {};
  const std::string& url = session.normalized_url;
  std::string rest;
  if (auto sep = url.find("://"); sep != std::string::npos) {
    rest = url.substr(sep + 3);
    if (auto next = rest.find("://"); next != std::string::npos) rest.resize(next);
  }
  std::string segment;
  std::string route = "/";
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    route = rest.substr(slash);
    auto end = rest.find('/', slash + 1);
    segment = rest.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
  }
  // Covers a URL with no path, with just "/", or starting with "//": the segment is then empty and
  // the index route is assumed.
  if (unicode::trim(segment).empty()) segment = "index";
  // The route carries the page's query, whose secrets stay out like the URL's.
  BrowserPrivacyReport ignored;
  // The segment is cleaned before the path is built, since it ends up in the file path and the
  // candidate id as well.
  segment = sanitize_browser_string(segment, 640, ignored).value_or("index");
  route = sanitize_browser_url(route, 640, ignored);
  if (route.empty()) route = "/";
  const std::string path = "src/routes/" + segment + ".tsx";
  return {BrowserCodeCandidate{.candidate_id = "route_match:" + path,
                               .file_path = path,
                               .symbol_name = std::nullopt,
                               .reason = "route_match",
                               .confidence = "low",
                               .matched_text = route}};
}

}  // namespace tolvex::browser_agent
