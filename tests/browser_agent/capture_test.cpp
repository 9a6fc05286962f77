// Snapshot records, page building, the capture bridge, the capture itself
// over a recording window system, evidence and code candidates.
#include <gtest/gtest.h>

#include "browser_agent/actions.h"
#include "browser_agent/capture.h"
#include "browser_agent/page.h"
#include "browser_agent/renderers.h"
#include "browser_agent/sessions.h"
#include "core/crypto.h"
#include "recording_dock.h"
#include "support/json_text.h"
#include "types/json_io.h"

namespace tolvex::browser_agent {
namespace {

using nlohmann::json;
using testing::json_of;
using testing::json_text;

TEST(SnapshotRecordsTest, ReadTheirFormsAndRefuseWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::function<Status()> read;
    std::string error;  // empty: reads
  };
  auto text = [](auto tag, std::string t) {
    using T = decltype(tag);
    return std::function<Status()>([t]() -> Status {
      auto read = types::record_from_json_text<T>(t);
      if (!read) return std::unexpected(read.error());
      return {};
    });
  };
  const std::string target12 = R"(["link-0","link","L",null,"t","https://a.test",null,null,false,true,false,[0,1,2,3]])";
  const Case cases[] = {
      {"level 2.0", text(BrowserTextNode{}, R"({"targetId":"h","role":"heading","level":2.0,"text":"x","truncated":false})"), "2.0"},
      {"level 300", text(BrowserTextNode{}, R"({"targetId":"h","role":"heading","level":300,"text":"x","truncated":false})"), "300"},
      {"level absent", text(BrowserTextNode{}, R"({"targetId":"h","role":"heading","text":"x","truncated":false})"), ""},
      {"form without lists", text(BrowserFormSummary{}, R"({"formId":"f","label":"","sensitive":false})"), ""},
      {"form without sensitive", text(BrowserFormSummary{}, R"({"formId":"f","label":""})"), "missing field"},
      {"target as array", text(BrowserActionTarget{}, target12), ""},
      {"target array short", text(BrowserActionTarget{}, R"(["link-0","link","L",null,"t",null,null,null,false,true,false])"),
       "with 12 elements"},
      {"score 12.0", text(BrowserPrimaryContent{}, R"({"text":"","source":"empty","score":12.0,"truncated":false})"), "12.0"},
      {"score -5", text(BrowserPrimaryContent{}, R"({"text":"","source":"empty","score":-5,"truncated":false})"), ""},
      {"evidence without visible", text(BrowserVisualEvidence{}, R"({"evidenceId":"v","kind":"image","label":"l","sensitive":false})"),
       "missing field"},
      {"raw capture empty", text(BrowserRawCapture{}, "{}"), ""},
      {"raw capture enum object form", text(BrowserRawCapture{}, R"({"pageType":{"docs":null},"captureError":"x"})"), ""},
      {"raw capture unknown page type", text(BrowserRawCapture{}, R"({"pageType":"blog"})"), "blog"},
      {"raw capture null list", text(BrowserRawCapture{}, R"({"links":null})"), "null"},
      {"raw capture duplicate key", text(BrowserRawCapture{}, R"({"title":"a","title":"b"})"), "duplicate field"},
      {"raw capture huge number", text(BrowserRawCapture{}, R"({"viewport":{"width":1e400}})"), "e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status read = c.read();
    if (c.error.empty()) {
      EXPECT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(std::string(read.error()).find(c.error), std::string::npos) << read.error();
    }
  }
  auto target = types::record_from_json_text<BrowserActionTarget>(target12);
  ASSERT_TRUE(target);
  EXPECT_EQ(json_of(types::to_answer_form(*target)),
            json_of(R"({"targetId":"link-0","kind":"link","label":"L","accessibleName":null,"text":"t",
              "href":"https://a.test","placeholder":null,"valuePreview":null,"disabled":false,"visible":true,
              "sensitive":false,"bounds":{"x":0.0,"y":1.0,"width":2.0,"height":3.0}})"));
}

TEST(SnapshotRecordsTest, WriteEveryKeyInOrder) {
  BrowserEvidenceRecord record{.evidence_id = "browser-evidence-browser-snapshot-5",
                               .browser_session_id = "s",
                               .snapshot_id = "browser-snapshot-5",
                               .workspace_id = "w",
                               .url = "http://127.0.0.1:1/",
                               .captured_at = 5,
                               .expires_at = 6,
                               .state = "available",
                               .summary = "x",
                               .freshness = BrowserSnapshotFreshness::Stale};
  EXPECT_EQ(types::to_answer_form(record),
            R"({"evidenceId":"browser-evidence-browser-snapshot-5","browserSessionId":"s","snapshotId":"browser-snapshot-5",)"
            R"("workspaceId":"w","url":"http://127.0.0.1:1/","title":null,"capturedAt":5,"expiresAt":6,"state":"available",)"
            R"("summary":"x","privacy":{"redactionApplied":false,"redactedKinds":[],"omittedKinds":[]},"freshness":"stale",)"
            R"("diagnostics":[],"codeCandidates":[]})");
  EXPECT_EQ(types::to_answer_form(BrowserEvidenceCleanupResult{.removed_evidence_ids = {"a"}, .retained_evidence_count = 2}),
            R"({"removedEvidenceIds":["a"],"retainedEvidenceCount":2})");
  const std::string snapshot = types::to_answer_form(BrowserContextSnapshot{});
  EXPECT_EQ(snapshot,
            R"({"snapshotId":"","browserSessionId":"","workspaceId":"","capturedAt":0,"freshness":"fresh",)"
            R"("source":{"url":"","normalizedUrl":"","origin":null,"title":null,"tabLabel":"","captureReason":"",)"
            R"("workspaceLocalAllowed":false},"viewport":{"width":null,"height":null,"scrollX":null,"scrollY":null,)"
            R"("scrollHeight":null,"scrollWidth":null,"devicePixelRatio":null},"page":{"visibleText":"","pageType":"unknown",)"
            R"("primaryContent":null,"readableBlocks":[],"noiseDiagnostics":[],"visualEvidence":[],"textTruncated":false,)"
            R"("headings":[],"landmarks":[],"elementLandmarks":[],"contentRegions":[],"links":[],"buttons":[],"forms":[],)"
            R"("selectedText":null,"languageHint":null},"codeCandidates":[],"diagnostics":{"console":[],"network":null,)"
            R"("captureWarnings":[]},"evidence":{"screenshotRef":null,"htmlExcerptRef":null},"omittedCapabilities":[],)"
            R"("privacy":{"redactionApplied":false,"redactedKinds":[],"omittedKinds":[]},"budget":{"charLimit":0,)"
            R"("visibleTextLimit":0,"elementLimit":0,"formFieldLimit":0,"diagnosticLimit":0,"tokenEstimate":null,)"
            R"("truncated":false,"omittedElementCount":0},"availability":""})");
  // What the page hands back reads as what was written.
  auto again = types::record_from_json_text<BrowserContextSnapshot>(snapshot);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(types::to_answer_form(*again), snapshot);
}

BrowserActionTarget target(std::string id, std::string kind, std::string label = "go") {
  return BrowserActionTarget{.target_id = std::move(id), .kind = std::move(kind), .label = std::move(label),
                             .text = "t", .href = "https://a.test/x", .value_preview = "v", .visible = true};
}

std::vector<BrowserActionTarget> targets(std::string kind, int n, std::string prefix = "") {
  std::vector<BrowserActionTarget> out;
  for (int i = 0; i < n; ++i) out.push_back(target((prefix.empty() ? kind : prefix) + "-" + std::to_string(i), kind));
  return out;
}

BrowserSnapshotBudget capture_budget() {
  return {.char_limit = 12000, .visible_text_limit = 8000, .element_limit = 120, .form_field_limit = 80,
          .diagnostic_limit = 50};
}

TEST(PageBuildingTest, CutsListsAndCountsTheBudget) {
  struct Case {
    int links, buttons, forms, fields;
    std::size_t landmarks;
    std::uint64_t omitted;
  };
  // 100/100/3×30: 80 + 80 + 3 forms + 116 landmarks; 50/50/4×15: landmarks fill the 120.
  const Case cases[] = {{100, 100, 3, 30, 116, 80 + 80 + 3 + 116 - 120}, {50, 50, 4, 15, 120, 50 + 50 + 4 + 120 - 120},
                        {0, 0, 1, 100, 12, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.links);
    BrowserRawCapture raw;
    raw.links = targets("link", c.links);
    raw.buttons = targets("button", c.buttons);
    for (int f = 0; f < c.forms; ++f)
      raw.forms.push_back({.form_id = "form-" + std::to_string(f), .fields = targets("input", c.fields),
                           .submit_targets = targets("submit", 25)});
    auto budget = capture_budget();
    BrowserPrivacyReport privacy;
    auto page = page_from_raw_capture(raw, budget, privacy);
    EXPECT_EQ(page.links.size(), std::min(c.links, 80));
    EXPECT_EQ(page.element_landmarks.size(), c.landmarks);
    EXPECT_EQ(budget.omitted_element_count, c.omitted);
    EXPECT_EQ(budget.truncated, c.omitted > 0 || page.links.size() + page.element_landmarks.size() >= 120);
    for (const auto& form : page.forms) {
      EXPECT_EQ(form.fields.size(), std::min(c.fields, 80));
      EXPECT_EQ(form.submit_targets.size(), 20u);
    }
    EXPECT_TRUE(page.landmarks.empty());
  }
  // Landmark order: links, buttons, then each form's first 12 fields.
  BrowserRawCapture raw;
  raw.links = targets("link", 50);
  raw.buttons = targets("button", 50);
  for (int f = 0; f < 4; ++f) raw.forms.push_back({.fields = targets("input", 15)});
  auto budget = capture_budget();
  BrowserPrivacyReport privacy;
  auto page = page_from_raw_capture(raw, budget, privacy);
  std::vector<std::string> ids;
  for (const auto& l : page.element_landmarks) ids.push_back(l.landmark_id);
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) want.push_back("link-" + std::to_string(i));
  for (int i = 0; i < 40; ++i) want.push_back("button-" + std::to_string(i));
  for (int f = 0; f < 4; ++f)
    for (int i = 0; i < (f < 3 ? 12 : 4); ++i) want.push_back("input-" + std::to_string(i));
  EXPECT_EQ(ids, want);
  EXPECT_EQ(page.element_landmarks[0].href, "https://a.test/x");
  EXPECT_EQ(page.element_landmarks[40].href, std::nullopt);  // a button's address stays out
}

TEST(PageBuildingTest, RedactsSecretsAndKeepsWhatIsHarmless) {
  BrowserRawCapture raw;
  raw.visible_text = std::string(8000, 'a');
  raw.links = {target("link-0", "link", "Reset"), target("link-1", "link", "Home")};
  raw.links[0].href = "https://a.test/reset?token=abc";
  raw.links[1].accessible_name = "   ";
  raw.forms = {{.form_id = "form-0",
                .label = "  ",
                .fields = {target("input-0", "input", "Password"), target("input-1", "input", "Name")}}};
  raw.forms[0].fields[0].value_preview = "hunter2";
  raw.forms[0].fields[1].disabled = true;
  raw.forms[0].fields[1].text.reset();
  raw.visual_evidence = {{.evidence_id = "visual-0", .kind = "image", .label = " ", .alt_text = "  ",
                          .nearby_text = "around", .visible = true, .sensitive = true}};
  raw.primary_content = BrowserPrimaryContent{.text = std::string(7999, 'b') + " c", .source = "article"};
  auto budget = capture_budget();
  BrowserPrivacyReport privacy;
  auto page = page_from_raw_capture(raw, budget, privacy);
  EXPECT_TRUE(page.text_truncated);
  EXPECT_TRUE(budget.truncated);
  EXPECT_TRUE(page.primary_content->truncated);
  EXPECT_TRUE(page.links[0].sensitive);
  EXPECT_EQ(page.links[0].value_preview, std::nullopt);
  EXPECT_EQ(page.links[0].href, "https://a.test/reset?token=[redacted]");
  EXPECT_EQ(page.links[1].accessible_name, std::nullopt);
  EXPECT_EQ(page.links[1].value_preview, "v");
  EXPECT_EQ(page.forms[0].label, "");
  EXPECT_EQ(page.forms[0].fields[0].value_preview, std::nullopt);
  EXPECT_TRUE(page.element_landmarks[0].sensitive);
  const auto& field = page.element_landmarks[3];
  EXPECT_EQ(field.role, "input");
  EXPECT_FALSE(field.enabled);
  EXPECT_EQ(field.text_preview, std::nullopt);
  EXPECT_EQ(page.visual_evidence[0].label, "");
  EXPECT_EQ(page.visual_evidence[0].alt_text, std::nullopt);
  EXPECT_EQ(page.visual_evidence[0].nearby_text, std::nullopt);
  EXPECT_EQ(page.page_type, BrowserPageType::Unknown);
  EXPECT_EQ(privacy.redacted_kinds, (std::vector<std::string>{"secret_like", "hidden_input"}));
}

std::string chunk(const std::string& token, const std::string& session, std::uint64_t index, std::uint64_t total,
                  const std::string& payload) {
  return json_text(json{{"token", token}, {"session", session}, {"index", index}, {"total", total}, {"payload", payload}});
}

TEST(CaptureBridgeTest, FilesChunksOnlyForAWaitingCaptureOfThatRenderer) {
  const std::string text = R"({"title":"é"})";
  const std::string encoded = crypto::base64url_encode(text);
  const std::string a = encoded.substr(0, 4), b = encoded.substr(4, 4), c = encoded.substr(8);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> messages;  // renderer, message
    std::vector<bool> handled;
    std::optional<std::string> payload;
  };
  const std::string w = "browser-agent-webview-main";
  const Case cases[] = {
      {"out of order", {{w, chunk("cap", "s", 2, 3, c)}, {w, chunk("cap", "s", 0, 3, a)}, {w, chunk("cap", "s", 1, 3, b)}},
       {true, true, true}, text},
      {"not a chunk", {{w, R"({"action":"open"})"}, {w, chunk("cap", "s", 0, 1, encoded)}}, {false, true}, text},
      {"bounds", {{w, chunk("cap", "s", 0, 0, "")}, {w, chunk("cap", "s", 0, 257, encoded)}, {w, chunk("cap", "s", 3, 3, a)}},
       {true, true, true}, std::nullopt},
      {"another session", {{w, chunk("cap", "other", 0, 1, encoded)}}, {true}, std::nullopt},
      {"another renderer", {{"browser-agent-window", chunk("cap", "s", 0, 1, encoded)}}, {true}, std::nullopt},
      {"unregistered id", {{w, chunk("made-up", "s", 0, 1, encoded)}}, {true}, std::nullopt},
      {"another total", {{w, chunk("cap", "s", 0, 2, a)}, {w, chunk("cap", "s", 1, 3, b)}}, {true, true}, std::nullopt},
      {"padding", {{w, chunk("cap", "s", 0, 1, crypto::base64url_encode("ab", true))}}, {true}, std::nullopt},
      {"not UTF-8", {{w, chunk("cap", "s", 0, 1, crypto::base64url_encode("\xff"))}}, {true}, std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    CaptureBridge bridge;
    bridge.expect("cap", w, "s");
    for (std::size_t i = 0; i < tc.messages.size(); ++i)
      EXPECT_EQ(bridge.handle_message(tc.messages[i].first, tc.messages[i].second), tc.handled[i]) << i;
    EXPECT_EQ(bridge.wait_payload("cap", core::Deadline::zero()), tc.payload);
    EXPECT_FALSE(bridge.has("cap"));  // the slot goes at the end of the wait
  }
}

struct CaptureBed {
  testing::RecordingDock dock;
  core::ManualClock clock;
  SessionRegistry sessions{&clock};
  RendererBindings renderers;
  CaptureBridge bridge;
  EvidenceMap evidence;
  IdStamps ids;
  BrowserAgentSettings settings;
  const std::string webview{kDockWebviewLabel};

  CaptureContext context() {
    return {.sessions = sessions, .renderers = renderers, .shell = &dock, .bridge = bridge, .evidence = evidence,
            .ids = ids, .settings = [this] { return settings; }};
  }
  BrowserSession add(std::string id, BrowserSessionStatus status, std::string url = "http://127.0.0.1:5/users/42?tab=a&access_token=abc") {
    BrowserSession s{.browser_session_id = std::move(id), .workspace_id = "w", .label = "Browser Agent · dock",
                     .url = url, .normalized_url = url, .origin = "http://127.0.0.1:5", .title = "Users",
                     .status = status, .updated_at = 1};
    sessions.insert(s);
    return s;
  }
  void show(const std::string& id) {
    dock.webviews.insert(webview);
    renderers.bind(webview, id);
  }
  // The page answers every capture script with this payload.
  void answer(std::string payload) {
    dock.on_evaluate = [this, payload](const std::string& label, const std::string& script) {
      auto field = [&](std::string_view name) {
        auto at = script.find(std::string("const ") + std::string(name) + " = \"") + name.size() + 10;
        return script.substr(at, script.find('"', at) - at);
      };
      const std::string encoded = crypto::base64url_encode(payload);
      const std::size_t n = std::max<std::size_t>(1, (encoded.size() + 1599) / 1600);
      for (std::size_t i = 0; i < n; ++i)
        bridge.handle_message(label, chunk(field("token"), field("sessionId"), i, n, encoded.substr(i * 1600, 1600)));
    };
  }
};

std::vector<std::string> warning_ids(const BrowserContextSnapshot& s) {
  std::vector<std::string> out;
  for (const auto& d : s.diagnostics.capture_warnings) out.push_back(d.diagnostic_id);
  return out;
}

TEST(SnapshotCaptureTest, DegradesToTheSessionsFactsWhenThePageCannotAnswer) {
  core::ScopedTimeoutOverride quick(kBrowserCaptureWait.name(), std::chrono::milliseconds(50));
  struct Case {
    const char* what;
    BrowserSessionStatus status;
    bool shown;
    bool enabled;
    std::optional<std::string> payload;  // what the page posts; none: silence
    std::vector<std::string> warnings;
    BrowserSnapshotFreshness freshness;
    bool script_ran;
    std::string reason;
  };
  const Case cases[] = {
      {"not shown", BrowserSessionStatus::Ready, false, true, "{}", {"browser-renderer-mismatch"},
       BrowserSnapshotFreshness::Stale, false, ""},
      {"still loading", BrowserSessionStatus::Loading, true, true, "{}", {"browser-capture-metadata-fallback"},
       BrowserSnapshotFreshness::Stale, false, ""},
      {"switched off", BrowserSessionStatus::Ready, true, false, "{}",
       {"browser-capture-degraded", "browser-capture-metadata-fallback"}, BrowserSnapshotFreshness::Degraded, false,
       "Browser Agent is disabled in settings."},
      {"silent page", BrowserSessionStatus::Ready, true, true, std::nullopt,
       {"browser-capture-degraded", "browser-capture-metadata-fallback"}, BrowserSnapshotFreshness::Degraded, true,
       "Browser Agent read-only capture timed out."},
      {"unreadable payload", BrowserSessionStatus::Ready, true, true, R"({"pageType":"blog"})",
       {"browser-capture-degraded", "browser-capture-metadata-fallback"}, BrowserSnapshotFreshness::Degraded, true,
       "failed to parse Browser Agent capture payload: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureBed bed;
    bed.settings.enabled = c.enabled;
    bed.add("s", c.status);
    if (c.shown) bed.show("s");
    if (c.payload) bed.answer(*c.payload);
    auto snap = capture_browser_agent_snapshot(bed.context(), "s");
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(warning_ids(*snap), c.warnings);
    EXPECT_EQ(snap->freshness, c.freshness);
    EXPECT_EQ(snap->availability, "partial");
    EXPECT_EQ(bed.dock.calls.count("eval " + bed.webview), c.script_ran ? 1 : 0);
    if (!c.reason.empty()) {
      EXPECT_NE(snap->diagnostics.capture_warnings[0].message.find(c.reason), std::string::npos)
          << snap->diagnostics.capture_warnings[0].message;
    }
    // The metadata page: title and URL, the URL's secret redacted.
    EXPECT_EQ(snap->page.visible_text, "Users\nhttp://127.0.0.1:5/users/42?tab=a&access_token=[redacted]");
    EXPECT_EQ(snap->source.url, "http://127.0.0.1:5/users/42?tab=a&access_token=[redacted]");
    EXPECT_TRUE(snap->omitted_capabilities.empty());
    // Evidence is kept and the session notes the snapshot.
    auto listed = list_browser_agent_evidence(bed.evidence, "w", 0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].evidence_id, snap->evidence.html_excerpt_ref);
    EXPECT_EQ(bed.sessions.find("s")->last_snapshot_id, snap->snapshot_id);
  }
}

// The agent must be able to tell which page it read: a path that looks like
// an address stays in the source, the evidence and the summary.
TEST(SnapshotCaptureTest, ThePageAddressKeepsItsPath) {
  CaptureBed bed;
  bed.add("s", BrowserSessionStatus::Ready);
  bed.sessions.modify("s", [](BrowserSession& s) { s.title.reset(); });
  bed.show("s");
  const std::string page = "https://example.org/@alice/post.v2?to=bob@mail.example";
  bed.answer(json_text(json{{"url", page}, {"visibleText", "hello"}}));
  auto snap = capture_browser_agent_snapshot(bed.context(), "s");
  ASSERT_TRUE(snap) << snap.error();
  const std::string kept = "https://example.org/@alice/post.v2?to=[redacted-email]";
  EXPECT_EQ(snap->source.url, kept);
  EXPECT_EQ(snap->source.normalized_url, kept);
  EXPECT_EQ(snap->source.origin, "https://example.org");
  auto evidence = list_browser_agent_evidence(bed.evidence, std::nullopt, 0);
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0].url, kept);
  EXPECT_EQ(evidence[0].summary, kept + "\nhello");
}

// Credentials in the page's address never reach the snapshot, whatever the
// host looks like.
TEST(SnapshotCaptureTest, TheOriginHidesCredentials) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://admin:pw@localhost:8080/x", "http://[redacted]@localhost:8080"},
      {"https://admin:pw@intranet/", "https://[redacted]@intranet"},
      {"https://user@example.org/a", "https://[redacted]@example.org"},
      {"https://example.org/@alice", "https://example.org"},
  };
  for (const auto& [page, origin] : cases) {
    SCOPED_TRACE(page);
    CaptureBed bed;
    bed.add("s", BrowserSessionStatus::Ready);
    bed.show("s");
    bed.answer(json_text(json{{"url", page}, {"visibleText", "hello"}}));
    auto snap = capture_browser_agent_snapshot(bed.context(), "s");
    ASSERT_TRUE(snap) << snap.error();
    EXPECT_EQ(snap->source.origin, origin);
    const std::string written = types::to_answer_form(*snap);
    EXPECT_EQ(written.find(":pw@"), std::string::npos) << written;
  }
}

TEST(SnapshotCaptureTest, AFullCaptureBuildsTheSanitisedPage) {
  CaptureBed bed;
  bed.add("s", BrowserSessionStatus::Ready);
  bed.show("s");
  std::string big(5000, 'x');  // several chunks
  bed.answer(json_text(json{{"title", "Form"},
                            {"url", "http://127.0.0.1:5/form?access_token=abc"},
                            {"visibleText", "Pay api_key=sk-live " + big},
                            {"viewport", {{"width", 800}}},
                            {"omittedCapabilities", {"iframe"}},
                            {"pageType", "form"}}));
  auto snap = capture_browser_agent_snapshot(bed.context(), "s");
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_EQ(snap->availability, "available");
  EXPECT_EQ(snap->freshness, BrowserSnapshotFreshness::Fresh);
  EXPECT_TRUE(snap->diagnostics.capture_warnings.empty());
  EXPECT_EQ(snap->source.url, "http://127.0.0.1:5/form?access_token=[redacted]");
  EXPECT_EQ(snap->source.title, "Form");
  EXPECT_EQ(snap->source.origin, "http://127.0.0.1:5");
  EXPECT_TRUE(snap->source.workspace_local_allowed);
  EXPECT_EQ(snap->viewport.width, 800.0);
  EXPECT_EQ(snap->omitted_capabilities, std::vector<std::string>{"iframe"});
  EXPECT_EQ(snap->page.page_type, BrowserPageType::Form);
  EXPECT_TRUE(snap->page.visible_text.starts_with("Pay api_key=[redacted] xxx"));
  const std::string written = types::to_answer_form(*snap);
  EXPECT_EQ(written.find("sk-live"), std::string::npos);
  EXPECT_EQ(written.find("abc"), std::string::npos);
  auto evidence = list_browser_agent_evidence(bed.evidence, std::nullopt, 0);
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_EQ(evidence[0].summary.substr(0, 24), "Form\nPay api_key=[redact");
  EXPECT_EQ(types::to_answer_form(evidence[0]).find("abc"), std::string::npos);

  // Unknown and closed sessions fail and keep nothing.
  bed.add("gone", BrowserSessionStatus::Closed);
  EXPECT_EQ(capture_browser_agent_snapshot(bed.context(), "gone").error(), "Browser session is closed: gone");
  EXPECT_EQ(capture_browser_agent_snapshot(bed.context(), "nope").error(), "Browser session not found: nope");
  EXPECT_EQ(list_browser_agent_evidence(bed.evidence, std::nullopt, 0).size(), 1u);
}

TEST(SnapshotCaptureTest, CapturesInOneMillisecondKeepTheirOwnIdsAndTheSessionsTimeNeverGoesBack) {
  CaptureBed bed;
  auto at = [&](std::int64_t ms) { bed.clock.set_system(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))); };
  at(5000);
  bed.add("s", BrowserSessionStatus::Ready);
  bed.show("s");
  bed.answer("{}");
  auto first = capture_browser_agent_snapshot(bed.context(), "s");
  auto second = capture_browser_agent_snapshot(bed.context(), "s");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->snapshot_id, "browser-snapshot-5000");
  EXPECT_EQ(second->snapshot_id, "browser-snapshot-5000-2");
  EXPECT_EQ(second->evidence.html_excerpt_ref, "browser-evidence-browser-snapshot-5000-2");
  std::vector<std::string> kept;
  for (const auto& r : list_browser_agent_evidence(bed.evidence, "w", 0)) kept.push_back(r.snapshot_id);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{first->snapshot_id, second->snapshot_id}));
  EXPECT_EQ(bed.sessions.find("s")->updated_at, 5000u);
  EXPECT_EQ(bed.sessions.find("s")->last_snapshot_id, second->snapshot_id);

  // A clock set back gives the snapshot its own time but leaves the session's.
  at(4000);
  auto third = capture_browser_agent_snapshot(bed.context(), "s");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->captured_at, 4000u);
  EXPECT_EQ(bed.sessions.find("s")->updated_at, 5000u);
  EXPECT_EQ(bed.sessions.find("s")->last_snapshot_id, third->snapshot_id);
  // Its id is still new, also once the clock is back at the earlier time.
  EXPECT_EQ(third->snapshot_id, "browser-snapshot-5000-3");
  at(5000);
  auto fourth = capture_browser_agent_snapshot(bed.context(), "s");
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->snapshot_id, "browser-snapshot-5000-4");
  EXPECT_EQ(list_browser_agent_evidence(bed.evidence, "w", 0).size(), 4u);
}

TEST(EvidenceTest, ListsNewestFirstAndCleansWhatExpired) {
  EvidenceMap evidence;
  evidence.with([](auto& map) {
    for (auto [id, ws, at, expires] : {std::tuple{"a", "w1", 10, 100}, {"b", "w1", 30, 300}, {"c", "w2", 20, 200}})
      map[id] = BrowserEvidenceRecord{.evidence_id = id, .workspace_id = ws, .captured_at = std::uint64_t(at),
                                      .expires_at = std::uint64_t(expires), .state = "available"};
  });
  auto ids = [](const std::vector<BrowserEvidenceRecord>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.evidence_id + ":" + r.state);
    return out;
  };
  EXPECT_EQ(ids(list_browser_agent_evidence(evidence, std::nullopt, 200)),
            (std::vector<std::string>{"b:available", "c:expired", "a:expired"}));
  EXPECT_EQ(ids(list_browser_agent_evidence(evidence, "w1", 0)), (std::vector<std::string>{"b:available", "a:available"}));
  EXPECT_TRUE(list_browser_agent_evidence(evidence, "nope", 0).empty());
  auto kept = cleanup_browser_agent_evidence(evidence, 199);
  EXPECT_EQ(kept.removed_evidence_ids, std::vector<std::string>{"a"});
  auto cleaned = cleanup_browser_agent_evidence(evidence, 200);
  EXPECT_EQ(cleaned.removed_evidence_ids, std::vector<std::string>{"c"});
  EXPECT_EQ(cleaned.retained_evidence_count, 1u);
}

TEST(EvidenceTest, SummaryIsTheLabelAndTheStartOfTheMainText) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> primary;
    std::string visible;
    std::string summary;
  };
  const std::string long_text(1000, 'a');
  const Case cases[] = {
      {"T", std::nullopt, "one\n   two", "T\none two"},
      {std::nullopt, std::nullopt, "x", "http://u/\nx"},
      {"", std::nullopt, "x", "\nx"},
      {"T", std::nullopt, " \xC2\xA0 ", "T"},
      {"T", "", "ignored", "T"},
      {"T", std::nullopt, long_text, "T\n" + long_text.substr(0, 360)},
      {"T", std::nullopt, std::string(400, 'e') , "T\n" + std::string(360, 'e')},
      {"T", std::nullopt, "\xC3\xA9" + std::string(400, 'e'), "T\n\xC3\xA9" + std::string(359, 'e')},
  };
  for (const auto& c : cases) {
    BrowserContextSnapshot s;
    s.source.title = c.title;
    s.source.normalized_url = "http://u/";
    s.page.visible_text = c.visible;
    if (c.primary) s.page.primary_content = BrowserPrimaryContent{.text = *c.primary};
    EXPECT_EQ(snapshot_summary(s), c.summary);
  }
}

TEST(CodeCandidatesTest, GuessARouteFileForLocalPagesOnly) {
  struct Case {
    std::string url;
    bool local;
    std::optional<std::string> path;
    std::string matched;
  };
  const Case cases[] = {
      {"http://localhost:3000/users/42?tab=a", true, "src/routes/users.tsx", "/users/42?tab=a"},
      {"http://127.0.0.1:5173", true, "src/routes/index.tsx", "/"},
      {"http://127.0.0.1:5173/", true, "src/routes/index.tsx", "/"},
      {"http://[::1]:8080/docs", true, "src/routes/docs.tsx", "/docs"},
      {"http://localhost/users?tab=a", true, "src/routes/users?tab=a.tsx", "/users?tab=a"},
      {"http://localhost/cb?access_token=abc", true, "src/routes/cb?access_token=[redacted].tsx",
       "/cb?access_token=[redacted]"},
      {"https://example.com/users", false, std::nullopt, ""},
      {"http://localhost.example.com/users", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    BrowserSession s{.normalized_url = c.url};
    EXPECT_EQ(is_workspace_local_snapshot(s), c.local);
    auto found = browser_code_candidates_for_session(s);
    if (!c.path) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file_path, *c.path);
    EXPECT_EQ(found[0].candidate_id, "route_match:" + *c.path);
    EXPECT_EQ(found[0].matched_text, c.matched);
    EXPECT_EQ(found[0].reason, "route_match");
    EXPECT_EQ(found[0].confidence, "low");
  }
}

}  // namespace
}  // namespace tolvex::browser_agent
