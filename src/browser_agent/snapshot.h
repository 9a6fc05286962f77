/*
 * Defines method-free value types that nest by value, from single elements up to a whole snapshot,
 * so copying a snapshot copies everything in it. The path runs from BrowserRawCapture, where
 * nearly everything may be missing, to BrowserContextSnapshot, where defaults fill the gaps, and
 * on to BrowserEvidenceRecord. Nested types come first because std::optional needs a complete
 * type. After the namespace, enum names and record declarations link these types to the schemas in
 * snapshot.cpp; a new member needs an entry there too.
 */
#pragma once
// What a capture of a page gives: the element and content records of a page,
// the raw facts the capture script sends, the snapshot built from them, and
// the evidence record kept of each snapshot. Plain values; keys camelCase in
// declaration order, absent values written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser_agent/types.h"

namespace tolvex::browser_agent {

// The order is tied to the names array in EnumTraits below: Article is 0 and "article" comes
// first. Insert or move a value in both places at once.
enum class BrowserPageType : std::uint8_t { Article, Issue, Docs, Form, Dashboard, Spa, Unknown };
// Also matched by position with its names below. Fresh is 0, so a value-initialized freshness
// reads as Fresh.
enum class BrowserSnapshotFreshness : std::uint8_t { Fresh, Stale, Expired, Degraded };

struct BrowserElementBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct BrowserTextNode {
  std::string target_id;
  std::string role;
  // Absent for text without a level; the type holds 0 to 255 and does not itself limit it to
  // heading levels.
  std::optional<std::uint8_t> level;
  std::string text;
  bool truncated = false;
};

struct BrowserActionTarget {
  std::string target_id;
  std::string kind;
  std::string label;
  std::optional<std::string> accessible_name;
  std::optional<std::string> text;
  std::optional<std::string> href;
  std::optional<std::string> placeholder;
  std::optional<std::string> value_preview;
  // Starts as false, so a target built without setting the flags counts as enabled, not visible
  // and not sensitive. Code that fills one must set sensitive itself.
  bool disabled = false;
  bool visible = false;
  bool sensitive = false;
  // Absent means the position is unknown, which a box of four zeros would not say.
  std::optional<BrowserElementBounds> bounds;
};

struct BrowserFormSummary {
  std::string form_id;
  std::string label;
  std::optional<std::string> method;
  std::optional<std::string> action_origin;
  // Inputs and submit controls share one type and are told apart only by the list they are in.
  std::vector<BrowserActionTarget> fields;
  std::vector<BrowserActionTarget> submit_targets;
  // Belongs to the form as a whole; nothing in this type derives it from the flags of its fields.
  bool sensitive = false;
};

struct BrowserLandmark {
  std::string target_id;
  std::string role;
  std::string label;
  std::optional<std::string> text_preview;
};

struct BrowserElementLandmark {
  std::string landmark_id;
  std::string role;
  std::string label;
  std::optional<std::string> text_preview;
  std::optional<std::string> selector_hint;
  std::optional<std::string> href;
  std::optional<std::string> placeholder;
  // Counts the opposite way to BrowserActionTarget::disabled, and its default of false means not
  // enabled.
  bool enabled = false;
  bool visible = false;
  bool sensitive = false;
  std::optional<BrowserElementBounds> bounds;
};

struct BrowserPrimaryContent {
  std::string text;
  std::string source;
  // Signed, so a score can fall below zero; the same type is used in readable blocks and noise
  // diagnostics, and no range is enforced.
  std::int32_t score = 0;
  bool truncated = false;
};

struct BrowserContentRegion {
  std::string region_id;
  std::string role;
  std::string label;
  std::string text_preview;
  // Tells that the preview was cut, so a reader does not take it for the full text.
  bool truncated = false;
};

struct BrowserReadableBlock {
  std::string block_id;
  std::string role;
  std::string text;
  std::int32_t score = 0;
  bool truncated = false;
};

struct BrowserNoiseDiagnostic {
  std::string diagnostic_id;
  std::string kind;
  std::string severity;
  std::string message;
  std::int32_t score = 0;
};

struct BrowserVisualEvidence {
  std::string evidence_id;
  std::string kind;
  std::string label;
  std::optional<std::string> alt_text;
  // Holds an origin by its name, not a full address, and is absent when there is none to give.
  std::optional<std::string> src_origin;
  std::optional<std::string> nearby_text;
  bool visible = false;
  bool sensitive = false;
};

struct BrowserViewportState {
  // Doubles, since page measures can be fractional, and optional one by one so that an unknown
  // value is not confused with 0.
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> scroll_x;
  std::optional<double> scroll_y;
  std::optional<double> scroll_height;
  std::optional<double> scroll_width;
  std::optional<double> device_pixel_ratio;
};

struct BrowserContextSnapshotPage {
  std::string visible_text;
  // Unknown is the last enumerator and not the zero value, so this default has to be written out;
  // without it a value-initialized page would be an Article.
  BrowserPageType page_type = BrowserPageType::Unknown;
  std::optional<BrowserPrimaryContent> primary_content;
  std::vector<BrowserReadableBlock> readable_blocks;
  std::vector<BrowserNoiseDiagnostic> noise_diagnostics;
  std::vector<BrowserVisualEvidence> visual_evidence;
  bool text_truncated = false;
  std::vector<BrowserTextNode> headings;
  // The raw capture has no list for landmarks or element landmarks, so these two cannot simply be
  // copied from it.
  std::vector<BrowserLandmark> landmarks;
  std::vector<BrowserElementLandmark> element_landmarks;
  std::vector<BrowserContentRegion> content_regions;
  std::vector<BrowserActionTarget> links;
  std::vector<BrowserActionTarget> buttons;
  std::vector<BrowserFormSummary> forms;
  std::optional<std::string> selected_text;
  std::optional<std::string> language_hint;
};

struct BrowserSnapshotSource {
  std::string url;
  std::string normalized_url;
  std::optional<std::string> origin;
  std::optional<std::string> title;
  std::string tab_label;
  std::string capture_reason;
  bool workspace_local_allowed = false;
};

struct BrowserSnapshotBudget {
  std::uint64_t char_limit = 0;
  std::uint64_t visible_text_limit = 0;
  std::uint64_t element_limit = 0;
  std::uint64_t form_field_limit = 0;
  std::uint64_t diagnostic_limit = 0;
  std::optional<std::uint64_t> token_estimate;
  // Kept apart from the count below: text can be cut while no element is omitted, giving true with
  // a count of 0.
  bool truncated = false;
  std::uint64_t omitted_element_count = 0;
};

struct BrowserNetworkSummary {
  std::uint64_t request_count = 0;
  std::uint64_t failed_request_count = 0;
  std::uint64_t blocked_request_count = 0;
  // Sixteen bits are enough for HTTP status codes, which have three digits; absent when no status
  // is known.
  std::optional<std::uint16_t> main_document_status;
  std::optional<std::uint64_t> slow_request_count;
  bool redacted = false;
};

struct BrowserContextSnapshotDiagnostics {
  // Uses the diagnostic type shared through types.h, as does the warnings list below.
  std::vector<BrowserDiagnostic> console;
  std::optional<BrowserNetworkSummary> network;
  std::vector<BrowserDiagnostic> capture_warnings;
};

struct BrowserContextSnapshotEvidence {
  std::optional<std::string> screenshot_ref;
  std::optional<std::string> html_excerpt_ref;
};

struct BrowserCodeCandidate {
  std::string candidate_id;
  std::string file_path;
  std::optional<std::string> symbol_name;
  std::string reason;
  // A word rather than a number, so candidates cannot be ordered by comparing this field.
  std::string confidence;
  std::optional<std::string> matched_text;
};

struct BrowserContextSnapshot {
  std::string snapshot_id;
  std::string browser_session_id;
  std::string workspace_id;
  std::uint64_t captured_at = 0;
  BrowserSnapshotFreshness freshness = BrowserSnapshotFreshness::Fresh;
  BrowserSnapshotSource source;
  // Not optional, unlike in the raw capture: a missing viewport becomes a default one whose
  // members are all absent.
  BrowserViewportState viewport;
  BrowserContextSnapshotPage page;
  std::vector<BrowserCodeCandidate> code_candidates;
  BrowserContextSnapshotDiagnostics diagnostics;
  BrowserContextSnapshotEvidence evidence;
  std::vector<std::string> omitted_capabilities;
  BrowserPrivacyReport privacy;
  BrowserSnapshotBudget budget;
  std::string availability;
};

// The page's facts as the capture script sends them; only read.
struct BrowserRawCapture {
  // Scalars are optional so that a missing fact stays distinct from an empty one: no title differs
  // from the title "". The lists cannot make that difference; absent and empty both end as an
  // empty vector.
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> selected_text;
  std::optional<BrowserViewportState> viewport;
  std::optional<std::string> visible_text;
  std::vector<BrowserTextNode> headings;
  std::vector<BrowserActionTarget> links;
  std::vector<BrowserActionTarget> buttons;
  std::vector<BrowserFormSummary> forms;
  std::vector<BrowserContentRegion> content_regions;
  // The snapshot page holds this without optional, so an absent type has to be given a value
  // there, for which Unknown is the default.
  std::optional<BrowserPageType> page_type;
  std::optional<BrowserPrimaryContent> primary_content;
  std::vector<BrowserReadableBlock> readable_blocks;
  std::vector<BrowserVisualEvidence> visual_evidence;
  std::vector<BrowserNoiseDiagnostic> noise_diagnostics;
  std::vector<std::string> omitted_capabilities;
  std::optional<std::string> language_hint;
};

struct BrowserEvidenceRecord {
  std::string evidence_id;
  std::string browser_session_id;
  std::string snapshot_id;
  std::string workspace_id;
  std::string url;
  std::optional<std::string> title;
  std::uint64_t captured_at = 0;
  // Zero until set, and nothing in the type ties it to captured_at; the code that builds a record
  // must fill in both.
  std::uint64_t expires_at = 0;
  // A plain string, separate from the freshness enum below, so the two can differ and must each be
  // kept up to date.
  std::string state;
  std::string summary;
  BrowserPrivacyReport privacy;
  BrowserSnapshotFreshness freshness = BrowserSnapshotFreshness::Fresh;
  std::vector<BrowserDiagnostic> diagnostics;
  std::vector<BrowserCodeCandidate> code_candidates;
};

struct BrowserEvidenceCleanupResult {
  std::vector<std::string> removed_evidence_ids;
  std::uint64_t retained_evidence_count = 0;
};

}  // namespace tolvex::browser_agent

template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserPageType> {
  // Looked up by position: Spa is 5 and names[5] is "spa". A size raised to 8 without an eighth
  // name would still compile and leave an empty name at the end.
  static constexpr std::array<std::string_view, 7> names{"article",   "issue", "docs",   "form",
                                                         "dashboard", "spa",   "unknown"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::browser_agent::BrowserSnapshotFreshness> {
  static constexpr std::array<std::string_view, 4> names{"fresh", "stale", "expired", "degraded"};
};

// These stand at global scope, after the namespace is closed, and name each type in full. Each one
// needs a matching schema() definition in snapshot.cpp, or its use fails at link time.
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserElementBounds);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserTextNode);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserActionTarget);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserFormSummary);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserLandmark);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserElementLandmark);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserPrimaryContent);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserContentRegion);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserReadableBlock);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserNoiseDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserVisualEvidence);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserViewportState);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserContextSnapshotPage);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserSnapshotSource);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserSnapshotBudget);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserNetworkSummary);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserContextSnapshotDiagnostics);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserContextSnapshotEvidence);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserCodeCandidate);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserContextSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserRawCapture);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserEvidenceRecord);
TOLVEX_DECLARE_RECORD(tolvex::browser_agent::BrowserEvidenceCleanupResult);
