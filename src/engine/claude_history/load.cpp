/*
 * Turns a transcript file into the list of messages to show, and later fetches single images that
 * were left out of that list. Loading passes each parsable line to one loader object, which sorts
 * the entry by class, role and content blocks and appends zero or more messages, while it keeps
 * the latest token usage. Oversized images become locators made of session id, line index, block
 * index and message id. The image fetch takes such a locator back, reads the file again up to that
 * line and checks that the line still fits before it returns the data.
 */
#include "engine/claude_history/load.h"

#include <nlohmann/json.hpp>

#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude_history/large_payload.h"
#include "engine/claude_history/paths.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace tolvex::engine::claude_history {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Returns null for a missing key and also when the value is no object, so callers can chain
// lookups on unchecked input. A key whose value is JSON null gives a non-null pointer. The pointer
// leads into the given value and is good only while that lives unchanged.
const json* load_member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> load_string(const json& value, std::string_view key) {
  const json* m = load_member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<std::int64_t> usage_count(const json& usage, std::string_view key) {
  const json* m = load_member(usage, key);
  if (m == nullptr) return std::nullopt;
  // The library counts unsigned numbers as integers too, so they are excluded here and
  // range-checked below. A count above the int64 maximum, a fraction or a string gives no value
  // instead of a wrong one.
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<std::int64_t>();
  if (m->is_number_unsigned()) {
    auto v = m->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

// The first of the keys that is present decides: a present key that is no
// usable string does not fall through.
std::optional<std::string> first_present_id(const json& block, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    const json* m = load_member(block, key);
    if (m == nullptr) continue;
    if (m->is_string() && !m->get_ref<const std::string&>().empty()) return m->get<std::string>();
    // Example: {"id":"","tool_use_id":"t1"} gives no id, although the second key would have one.
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::string_view kResumeOpen = "<tolvex-approval-resume>";
constexpr std::string_view kResumeClose = "</tolvex-approval-resume>";

// The message this program hands a resumed CLI after approvals: the JSON list
// of what was approved between the tags, then texts meant for the model.
std::optional<json> approval_resume_entries(std::string_view text) {
  // The tag must be the very first characters, so the caller trims the text first. Any mismatch
  // from here on means the text is treated as an ordinary message.
  if (!text.starts_with(kResumeOpen)) return std::nullopt;
  auto close = text.find(kResumeClose);
  if (close == std::string_view::npos) return std::nullopt;
  auto list = types::parse_json_text(text.substr(kResumeOpen.size(), close - kResumeOpen.size()));
  if (!list || !list->is_array()) return std::nullopt;
  return *list;
}

// The entry's messages, appended to `out` (the loader's per-entry rules).
class TranscriptLoader {
 public:
  explicit TranscriptLoader(std::string session_id) : session_id_(std::move(session_id)) {}

  // The order of the checks matters: hidden entries and other roles drop out first, usage is taken
  // next, and only then do meta entries drop out. A control event or an approval resume replaces
  // the entry's normal content.
  void entry(const json& value, std::uint64_t line_index) {
    auto cls = classify_claude_history_entry(value);
    if (cls.kind == EntryClass::Hidden) return;
    const json* message = load_member(value, "message");
    if (message == nullptr || !message->is_object()) return;
    auto role = load_string(*message, "role");
    if (!role || (*role != "user" && *role != "assistant")) return;
    if (*role == "assistant") {
      if (const json* usage = load_member(*message, "usage")) {
        // Each assistant entry with a usage member overwrites the whole record, so the last one in
        // the file stands and counts are not summed. A count missing there ends up empty, not
        // carried over from an earlier entry.
        result_.usage = ClaudeSessionUsage{.input_tokens = usage_count(*usage, "input_tokens"),
                                           .output_tokens = usage_count(*usage, "output_tokens"),
                                           .cache_creation_input_tokens =
                                               usage_count(*usage, "cache_creation_input_tokens"),
                                           .cache_read_input_tokens = usage_count(*usage, "cache_read_input_tokens")};
      }
    }
    const json* meta = load_member(value, "isMeta");
    // The flag inside the message counts only if the entry itself has none; an outer false beats
    // an inner true.
    if (meta == nullptr) meta = load_member(*message, "isMeta");
    if (meta != nullptr && meta->is_boolean() && meta->get<bool>()) return;
    auto timestamp = load_string(value, "timestamp");
    auto uuid = load_string(value, "uuid");
    // An empty uuid counts as missing, so that message ids fall back to the counter and image
    // locators carry no message id to compare.
    if (uuid && uuid->empty()) uuid.reset();

    if (cls.kind == EntryClass::ControlEvent) {
      // The counter is raised only when a message is appended, hence the + 1: the first message of
      // a session gets number 1. Loading the same file again gives the same ids.
      std::string id = uuid ? *uuid + "-control-event" : "claude-control-event-" + std::to_string(counter_ + 1);
      append(claude_control_event_message(cls.event, std::move(id), timestamp));
      return;
    }
    const json* content = load_member(*message, "content");
    if (content == nullptr) return;
    // Must come before the plain content handling, which would show the raw tags and JSON as
    // something the person typed.
    if (*role == "user" && approval_resume(*content, timestamp, uuid)) return;
    if (content->is_string()) {
      auto text = unicode::trim(content->get_ref<const std::string&>());
      if (text.empty()) return;
      ClaudeSessionMessage m{.role = *role, .text = std::string(text), .timestamp = timestamp, .kind = "message"};
      m.id = uuid ? *uuid : "claude-msg-" + std::to_string(counter_ + 1);
      append(std::move(m));
      return;
    }
    if (!content->is_array()) return;
    // The line index and uuid go into the locators of oversized images, so they must be those of
    // this very entry.
    auto images = extract_images_and_deferred_from_content(*content, session_id_, line_index, uuid);
    std::vector<std::string> texts;
    // Reasoning and tool blocks become messages at once, while texts are collected for one message
    // after the loop. [text "A", tool_use, text "B"] thus gives the tool message first and then
    // "A\n\nB".
    for (const auto& block : *content) {
      auto type = load_string(block, "type");
      if (!type) continue;
      if (*type == "text") {
        if (auto text = load_string(block, "text")) {
          auto trimmed = unicode::trim(*text);
          if (!trimmed.empty()) texts.emplace_back(trimmed);
        }
      } else if (*type == "thinking" || *type == "reasoning") {
        std::string text;
        // The first key present decides: if its value is not a string, the later keys are not
        // tried and the block is skipped as empty.
        for (auto key : {"thinking", "reasoning", "text"}) {
          const json* m = load_member(block, key);
          if (m == nullptr) continue;
          if (m->is_string()) text = std::string(unicode::trim(m->get_ref<const std::string&>()));
          break;
        }
        if (text.empty()) continue;
        ClaudeSessionMessage m{.role = *role, .text = std::move(text), .timestamp = timestamp, .kind = "reasoning"};
        m.id = uuid ? *uuid + "-reasoning" : "claude-reasoning-" + std::to_string(counter_ + 1);
        append(std::move(m));
      } else if (*type == "tool_use") {
        std::string name = load_string(block, "name").value_or("tool");
        auto id = first_present_id(block, {"id", "tool_use_id", "toolUseId", "tool_useId", "toolId", "tool_id"});
        const json* input = load_member(block, "input");
        ClaudeSessionMessage m{.role = *role,
                               .text = input ? types::write_json(*input, types::JsonForm::File) : std::string(),
                               .timestamp = timestamp,
                               .kind = "tool",
                               .tool_type = name,
                               .title = name};
        // A call without input gets empty text and no tool_input, which differs from one whose
        // input is JSON null.
        if (input) m.tool_input = *input;
        m.id = id ? *id : "claude-tool-" + std::to_string(counter_ + 1);
        append(std::move(m));
      } else if (*type == "tool_result") {
        const json* result = load_member(block, "content");
        std::string text;
        if (result != nullptr && result->is_string()) {
          text = result->get<std::string>();
        } else if (result != nullptr && result->is_array()) {
          bool first = true;
          for (const auto& part : *result) {
            if (load_string(part, "type") != std::optional<std::string>("text")) continue;
            auto part_text = load_string(part, "text");
            if (!part_text) continue;
            // A flag rather than a test for empty text, so that an empty first part still counts
            // as a line: "" and "a" give "\na".
            if (!first) text += '\n';
            text += *part_text;
            first = false;
          }
        }
        // A result without text, for example one made of images alone, gives no message.
        if (text.empty()) continue;
        // Here "id" comes last, unlike for tool_use: the other keys name the call that is
        // answered, and that one is preferred.
        auto tool_id =
            first_present_id(block, {"tool_use_id", "toolUseId", "tool_useId", "toolUseID", "toolId", "tool_id", "id"});
        const json* error_flag = load_member(block, "is_error");
        if (error_flag == nullptr) error_flag = load_member(block, "isError");
        bool error = error_flag != nullptr && error_flag->is_boolean() && error_flag->get<bool>();
        // The role is set to assistant whatever the entry says, so results sit on the same side as
        // the calls they belong to.
        ClaudeSessionMessage m{.role = "assistant",
                               .text = std::move(text),
                               .timestamp = timestamp,
                               .kind = "tool",
                               .tool_type = error ? "error" : "result",
                               .title = error ? "Error" : "Result"};
        // toolUseResult is a member of the whole entry and goes before the block's own output.
        if (const json* r = load_member(value, "toolUseResult")) {
          m.tool_output = *r;
        } else if (const json* o = load_member(block, "output")) {
          m.tool_output = *o;
        }
        // Built from the call's id, so the two can be paired: call "t1" has the result
        // "t1-result".
        m.id = tool_id ? *tool_id + "-result" : "claude-toolresult-" + std::to_string(counter_ + 1);
        append(std::move(m));
      }
    }
    // An entry with images and no text still gives a message, with empty text.
    if (!texts.empty() || !images.images.empty() || !images.deferred.empty()) {
      std::string joined;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) joined += "\n\n";
        joined += texts[i];
      }
      ClaudeSessionMessage m{.role = *role,
                             .text = std::move(joined),
                             .images = std::move(images.images),
                             .deferred_images = std::move(images.deferred),
                             .timestamp = timestamp,
                             .kind = "message"};
      m.id = uuid ? *uuid : "claude-msg-" + std::to_string(counter_ + 1);
      append(std::move(m));
    }
  }

  // Moves the result out, so it is meant as the last call on a loader.
  ClaudeSessionLoadResult take() { return std::move(result_); }

 private:
  // The person did not write the resume message: it shows as the approvals
  // it reports, one each.
  bool approval_resume(const json& content, const std::optional<std::string>& timestamp,
                       const std::optional<std::string>& uuid) {
    std::string_view text;
    if (content.is_string()) {
      text = content.get_ref<const std::string&>();
    } else if (content.is_array()) {
      for (const auto& block : content)
        if (load_string(block, "type") == std::optional<std::string>("text"))
          if (const json* t = load_member(block, "text"); t && t->is_string()) {
            // Read through load_member and not load_string: the view must point into the content,
            // as a returned copy would be gone before the view is used. Only the first text block
            // with string text is looked at.
            text = t->get_ref<const std::string&>();
            break;
          }
    }
    auto entries = approval_resume_entries(unicode::trim(text));
    // False sends the entry on to the normal handling. An empty list is still a resume message: it
    // returns true below and the entry leaves no message.
    if (!entries) return false;
    std::size_t index = 0;
    for (const auto& e : *entries) {
      auto summary = load_string(e, "summary").value_or("");
      auto status = load_string(e, "status").value_or("completed");
      json input = json::object();
      if (auto path = load_string(e, "path")) input["path"] = *path;
      if (auto kind = load_string(e, "kind")) input["kind"] = *kind;
      // Fields missing from an item get defaults, so even an item that is no object shows as a
      // completed "Approval". Any status other than "failed" shows as completed.
      ClaudeSessionMessage m{.role = "system",
                             .text = summary,
                             .timestamp = timestamp,
                             .kind = "tool",
                             .tool_type = "approval",
                             .title = summary.empty() ? std::string("Approval") : summary,
                             .tool_input = std::move(input),
                             .status = status == "failed" ? "failed" : "completed"};
      // The index keeps the ids of one entry apart: uuid "u1" with two approvals gives
      // "u1-approval-0" and "u1-approval-1".
      m.id = (uuid ? *uuid : "claude-approval-" + std::to_string(counter_ + 1)) + "-approval-" + std::to_string(index++);
      append(std::move(m));
    }
    return true;
  }

  // The one place that adds messages, which keeps counter_ equal to their number. A message added
  // elsewhere would make fallback ids repeat.
  void append(ClaudeSessionMessage m) {
    ++counter_;
    result_.messages.push_back(std::move(m));
  }

  std::string session_id_;
  std::uint64_t counter_ = 0;
  ClaudeSessionLoadResult result_;
};

}  // namespace

// The event text is stored both as the message text and as the detail in tool_output. The title
// and status come from the table entry for the event's kind.
ClaudeSessionMessage claude_control_event_message(const ClaudeControlEvent& event, std::string id,
                                                  std::optional<std::string> timestamp) {
  const auto& info = control_event_info(event.kind);
  ClaudeSessionMessage m{.id = std::move(id),
                         .role = "system",
                         .text = event.text,
                         .timestamp = std::move(timestamp),
                         .kind = "tool",
                         .tool_type = "claudeControlEvent",
                         .title = std::string(info.title),
                         .status = std::string(info.status)};
  m.tool_input = json{{"eventType", info.event_type}, {"source", "claude-history"}};
  m.tool_output = json{{"detail", event.text}, {"eventType", info.event_type}, {"source", "claude-history"}};
  return m;
}

// Uses the session id as given; the variant with a config normalizes it first. Blank, badly
// encoded or unparsable lines are skipped, so a damaged line costs only its own messages.
Result<ClaudeSessionLoadResult> load_claude_session_from_base_dir(const fs::path& projects_dir,
                                                                  std::string_view workspace_path,
                                                                  const std::string& session_id) {
  auto file = TRY(find_claude_session_file(projects_dir, workspace_path, session_id));
  TranscriptLoader loader(session_id);
  auto read = session_logs::read_indexed_lines(file, [&](const session_logs::IndexedLine& line) {
    auto text = unicode::trim(line.text);
    if (text.empty() || !unicode::is_valid_utf8(text)) return true;
    auto value = types::parse_json_text(text);
    // The reader's own line index is passed on, not a count of parsed entries: skipped lines would
    // shift such a count, and the image fetch would then look at the wrong line.
    if (value) loader.entry(*value, line.index);
    return true;
  });
  if (!read) {
    if (read.error().kind == session_logs::IndexedReadFailure::Open)
      return Err("Failed to open session file: " + read.error().text);
    return Err("Failed to read session file: " + read.error().text);
  }
  return loader.take();
}

Result<ClaudeSessionLoadResult> load_claude_session_with_config(std::string_view workspace_path,
                                                                std::string_view session_id,
                                                                const std::optional<EngineConfig>& config) {
  auto id = TRY(normalize_claude_session_id(session_id));
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  return load_claude_session_from_base_dir(*projects, workspace_path, id);
}

namespace {

Result<ClaudeDeferredImageLocator> read_locator(const json& value) {
  auto locator = types::record_from_json_value<ClaudeDeferredImageLocator>(value);
  if (!locator) return Err("Invalid Claude deferred image locator: " + locator.error());
  return locator;
}

}  // namespace

// The locator comes from the caller and the file may have changed since it was made, so each part
// is checked again and a mismatch is an error, never a different image. Checks that need no file
// come first.
Result<ClaudeHydratedImage> hydrate_claude_deferred_image_with_config(std::string_view workspace_path,
                                                                      const json& locator_value,
                                                                      const std::optional<EngineConfig>& config) {
  auto locator = TRY(read_locator(locator_value));
  auto id = TRY(normalize_claude_session_id(locator.session_id));
  // An id that normalizing would alter is refused, as the loader writes the session id it was
  // given into its locators unchanged.
  if (id != locator.session_id) return Err("Invalid Claude deferred image session id");
  auto projects = claude_projects_dir(config);
  if (!projects) return Err(std::string(kNoClaudeHomeText));
  if (!is_supported_image_media_type(locator.media_type))
    return Err("Unsupported Claude deferred image media type: " + locator.media_type);
  auto file = TRY(find_claude_session_file(*projects, workspace_path, id));
  std::optional<std::string> wanted;
  auto read = session_logs::read_indexed_lines(file, [&](const session_logs::IndexedLine& line) {
    // Reading stops at the first line that is not before the wanted index, so the rest of a long
    // transcript is not read for one image.
    if (line.index < locator.line_index) return true;
    wanted = std::string(line.text);
    return false;
  });
  if (!read && read.error().kind == session_logs::IndexedReadFailure::Open)
    return Err("Failed to open Claude deferred image session file: " + read.error().text);
  if (!wanted) return Err("Claude deferred image locator line no longer exists");
  auto parsed = types::parse_json_text(unicode::trim(*wanted));
  if (!parsed) return Err("Failed to parse Claude deferred image line: " + parsed.error());
  const json& entry = *parsed;
  // Catches a file rewritten so that another entry now stands on this line; an entry without uuid
  // fails too. A locator without a message id skips this check and relies on the block checks
  // below.
  if (locator.message_id) {
    auto uuid = load_string(entry, "uuid");
    if (uuid != locator.message_id) return Err("Claude deferred image locator no longer matches message id");
  }
  const json* message = load_member(entry, "message");
  const json* content = message ? load_member(*message, "content") : nullptr;
  if (content == nullptr || !content->is_array()) return Err("Claude deferred image locator line has no content blocks");
  // Must come before the indexing below, which does no range check of its own on a constant array.
  if (locator.block_index >= content->size()) return Err("Claude deferred image block no longer exists");
  const json* source = load_member((*content)[locator.block_index], "source");
  if (source == nullptr || !source->is_object()) return Err("Claude deferred image block has no source");
  auto type = load_string(*source, "type").value_or("");
  if (core::ascii_lower(unicode::trim(type)) != "base64") return Err("Claude deferred image block is not base64 media");
  // A block without a media type counts as image/png, and must then still equal the type in the
  // locator.
  std::string media = std::string(unicode::trim(load_string(*source, "media_type").value_or("image/png")));
  if (media != locator.media_type || !is_supported_image_media_type(media))
    return Err("Claude deferred image media type no longer matches");
  auto data_text = load_string(*source, "data").value_or("");
  auto data = unicode::trim(data_text);
  if (data.empty()) return Err("Claude deferred image payload is missing");
  // The budget is measured on the base64 text, not the decoded bytes: 16777216 characters still
  // pass and decode to about 12582912 bytes.
  if (data.size() > kHydrationBudget) return Err("Claude deferred image payload exceeds hydration budget");
  ClaudeHydratedImage out{.locator = locator,
                          .src = "data:" + media + ";base64," + std::string(data),
                          .media_type = media,
                          .byte_size = estimate_base64_decoded_bytes(data)};
  return out;
}

}  // namespace tolvex::engine::claude_history
