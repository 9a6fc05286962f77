// Pre-warm, interrupt and termination of children; compaction and the
// /context probe.

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "claude_home/claude_home.h"
#include "core/crypto.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "engine/claude/session.h"
#include "engine/claude_history/paths.h"

namespace tolvex::engine::claude {

using nlohmann::json;
namespace ev = engine::events;
namespace fs = std::filesystem;

// ---- termination ----

Status ClaudeSession::terminate_child_process(const std::string& turn_id, std::unique_ptr<process::Child> child) {
  // No child counts as already stopped, so callers may pass on whatever they took without a check.
  if (!child) return {};
  return process::ChildTable::end(*child, children_.owner() + " " + turn_id);
}

// ---- pre-warm ----

Result<std::optional<std::string>> ClaudeSession::prewarm(const SendMessageParams& params) {
  if (disposed_.load()) return Err("Claude session disposed; refusing to prewarm");
  // Works on a copy stripped of fork, images and text, since a parked child serves whichever later
  // turn matches its key.
  SendMessageParams copy = params;
  copy.fork_session_id.reset();
  copy.images.reset();
  copy.text.clear();
  if (!copy.continue_session) {
    // A new session gets a fresh id here, whatever id the caller passed. The id returned is the
    // one the next send must carry, because take_matching_prewarmed compares it for new sessions.
    copy.session_id = crypto::uuid_v4();
  } else if (!copy.session_id) {
    // Continuing without an id leaves nothing definite to resume, so the answer is an empty
    // optional, not an error.
    return std::optional<std::string>();
  }
  if (!is_safe_session_id(*copy.session_id)) return Err("invalid sessionId for Claude session");
  // A leading dash would let the model value be read as a command-line option.
  if (copy.model && copy.model->starts_with("-")) return Err("invalid model for Claude session");
  auto key = prewarm_key(copy, true);
  std::string warm_id = *copy.session_id;
  // Children to be killed are moved out under the lock and killed after it is released, so other
  // users of the warm slot don't wait for a process to end.
  std::unique_ptr<process::Child> stale;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (prewarmed_) {
      // The parked child stays only if it is alive, has an equal key and is younger than
      // kPrewarmMaxAge; at exactly that age it is replaced. When it stays, its own id is returned,
      // not the one generated above.
      bool exited = prewarmed_->child->exited();
      auto age = core::SteadyClock::now() - prewarmed_->spawned_at;
      if (exited || !(prewarmed_->key == key) || age >= kPrewarmMaxAge.get()) {
        stale = std::move(prewarmed_->child);
        prewarmed_.reset();
      } else {
        return std::optional<std::string>(prewarmed_->session_id);
      }
    }
  }
  kill_quietly(std::move(stale));
  // A session a turn runs in now is held by that turn's child: a warm one
  // beside it would be a second process holding the session. That turn's
  // own end warms the next.
  if (copy.continue_session && children_.size() > 0) return std::optional<std::string>();
  // Taken before the child starts: a write the turn before still makes to
  // the transcript after this shows as a change when the warm child is
  // wanted, and the child, which may have read the shorter file, is not used.
  auto transcript = key.resume_session_id ? transcript_stamp(key.resume_session_id) : std::nullopt;
  // A warm child carries no message, so the flag for the message form is
  // what the turn that takes it will use.
  auto spawned = spawn_child(build_command(copy, true, true));
  if (!spawned) return Err("Failed to prewarm claude: " + spawned.error());
  process::name_live_child((*spawned)->pid(), children_.owner() + " prewarm");
  std::unique_ptr<process::Child> displaced;
  bool kept = false;
  {
    std::lock_guard lock(prewarm_mutex_);
    // The spawn ran without the lock, so both conditions are tested again before the child is
    // parked.
    if (disposed_.load() || (copy.continue_session && children_.size() > 0)) {
      // Disposed, or a turn started in the session while the child did.
      displaced = std::move(*spawned);
    } else {
      kept = true;
      // Another prewarm may have filled the slot during the spawn. The later one wins, and the
      // child it displaces is killed below.
      if (prewarmed_) displaced = std::move(prewarmed_->child);
      prewarmed_ = Prewarmed{std::move(*spawned), warm_id, key, core::SteadyClock::now(), transcript};
    }
  }
  kill_quietly(std::move(displaced));
  if (disposed_.load()) return Err("Claude session disposed; refusing to prewarm");
  if (!kept) return std::optional<std::string>();
  return std::optional<std::string>(warm_id);
}

// Offers the parked id only for a warm child that starts a new session; one that resumes a session
// yields nothing but stays parked. An exited or expired child is dropped and killed on the way.
std::optional<std::string> ClaudeSession::reusable_prewarmed_session_id() {
  std::unique_ptr<process::Child> stale;
  std::optional<std::string> out;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (!prewarmed_) return std::nullopt;
    auto age = core::SteadyClock::now() - prewarmed_->spawned_at;
    if (!prewarmed_->child || prewarmed_->child->exited() || age >= kPrewarmMaxAge.get()) {
      stale = std::move(prewarmed_->child);
      prewarmed_.reset();
    } else if (!prewarmed_->key.resume_session_id) {
      out = prewarmed_->session_id;
    }
  }
  kill_quietly(std::move(stale));
  return out;
}

// Hands the warm child to a turn, or returns null so that the turn must start its own. A mismatch
// leaves the child parked if it concerns a different session, and kills it if the turn names the
// same session or the child is stale. The slot is emptied in the same locked section that decides,
// so two turns cannot take one child.
std::unique_ptr<process::Child> ClaudeSession::take_matching_prewarmed(const SendMessageParams& params,
                                                                       bool stream_json_input,
                                                                       bool include_hook_events) {
  auto key = prewarm_key(params, include_hook_events);
  std::unique_ptr<process::Child> out;
  std::unique_ptr<process::Child> stale;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (!prewarmed_) return nullptr;
    // Tests an id against both the session the child runs as and the one it resumes, since a clash
    // on either means two processes on one session.
    auto names_parked = [&](const std::optional<std::string>& id) {
      return id && (*id == prewarmed_->session_id || prewarmed_->key.resume_session_id == *id);
    };
    bool usable = stream_json_input && !params.fork_session_id;
    // A continued turn needs the whole key to match. A new one matches by session id alone here,
    // and its key is compared further down: the right id with another model, say, passes this test
    // but can still end in the branch that kills the child.
    bool identity = usable && (params.continue_session
                                   ? (prewarmed_->key.resume_session_id && prewarmed_->key == key)
                                   : (params.session_id && *params.session_id == prewarmed_->session_id));
    if (!identity) {
      // With session A parked and a turn for session B, nothing clashes, so A's child stays for a
      // later turn.
      if (!names_parked(params.session_id) && !names_parked(params.fork_session_id)) {
        if (usable)
          log::info("[claude] prewarm miss (identity): send key {} vs warm key {}", key.debug(),
                    prewarmed_->key.debug());
        return nullptr;
      }
      // The turn starts its own child for that session id: two `claude`
      // processes must never hold one session.
      log::info("[claude] prewarm miss (same session, stopping warm child): send key {} vs warm key {}", key.debug(),
                prewarmed_->key.debug());
      stale = std::move(prewarmed_->child);
      prewarmed_.reset();
    } else if (prewarmed_->key.resume_session_id && transcript_stamp(prewarmed_->key.resume_session_id) != prewarmed_->transcript) {
      // The session went on after the warm child read it: resumed now, it
      // would answer without the turns it missed.
      log::info("[claude] prewarm miss (transcript changed since the warm child started): warm key {}",
                prewarmed_->key.debug());
      stale = std::move(prewarmed_->child);
      prewarmed_.reset();
    } else if (auto age = core::SteadyClock::now() - prewarmed_->spawned_at;
               prewarmed_->key == key && age < kPrewarmMaxAge.get()) {
      out = std::move(prewarmed_->child);
      prewarmed_.reset();
      // The child may have died while parked. Moving it to stale leaves out null, so the caller
      // sees an ordinary miss.
      if (out->exited()) {
        stale = std::move(out);
      }
    } else {
      // Key and age are logged before the slot is reset, because the reset destroys the key.
      log::warn("[claude] prewarm miss (killing warm child): send key {} vs warm key {}, age {}s", key.debug(),
                prewarmed_->key.debug(), std::chrono::duration_cast<std::chrono::seconds>(age).count());
      stale = std::move(prewarmed_->child);
      prewarmed_.reset();
    }
  }
  kill_quietly(std::move(stale));
  return out;
}

// ---- interrupt ----

void ClaudeSession::close() {
  // Marked before the interrupt: prewarm tests the disposed flag again after its spawn, so a child
  // still starting is killed instead of parked.
  mark_disposed();
  if (auto stopped = interrupt(); !stopped)
    log::warn("[claude] closing session workspace={}: {}", workspace_id_, stopped.error());
}

// Stops the children of every turn, then drops all per-turn state even when a stop failed; the
// stop's status is returned. The warm child and the remembered session id are not touched here.
Status ClaudeSession::interrupt() {
  auto stopped = children_.stop_all();
  if (!stopped) log::warn("[claude] interrupt failed to terminate a child: {}", stopped.error());
  tool_names_.with([](auto& m) { m.clear(); });
  tool_inputs_.with([](auto& m) { m.clear(); });
  tool_block_ids_.with([](auto& m) { m.clear(); });
  pending_tools_.with([](auto& m) { m.clear(); });
  emitted_text_by_turn_.with([](auto& m) { m.clear(); });
  user_input_notifies_.with([](auto& m) { m.clear(); });
  user_input_answers_.with([](auto& m) { m.clear(); });
  user_input_request_by_turn_.with([](auto& m) { m.clear(); });
  turn_thread_ids_.with([](auto& m) { m.clear(); });
  pending_question_diagnostics_.with([](auto& m) { m.clear(); });
  pending_user_inputs_.with([](auto& m) { m.clear(); });
  return stopped;
}

// Stops one turn and its compactions. For turn "t1" the children tried are "t1",
// "t1::auto-compact" and "t1::proactive-compact", so these suffixes must equal the ones the
// compaction code builds.
Status ClaudeSession::interrupt_turn(const std::string& turn_id) {
  // A turn's own compactions belong to it; other turns are left alone.
  const std::string ids[] = {turn_id, turn_id + "::auto-compact", turn_id + "::proactive-compact"};
  std::optional<std::string> first_failure;
  for (const auto& id : ids) {
    if (auto t = children_.stop(id); !t) {
      log::warn("[claude] interrupt_turn failed to terminate child for turn={}: {}", id, t.error());
      // A failure does not end the loop: the remaining children are still stopped, and the first
      // error is the one reported.
      if (!first_failure) first_failure = t.error();
    }
  }
  // Unlike interrupt, a failed stop keeps the turn's state, since its child may still be running
  // and producing events.
  if (first_failure) return Err(*first_failure);
  clear_turn_ephemeral_state(turn_id);
  return {};
}

// Drops what still points at a deleted session: a warm child that runs as it or resumes it, and
// the remembered id. Left in place, that id would be picked up by later compactions and /context
// probes.
void ClaudeSession::forget_deleted_session(const std::string& session_id) {
  std::unique_ptr<process::Child> warm;
  {
    std::lock_guard lock(prewarm_mutex_);
    if (prewarmed_ && (prewarmed_->session_id == session_id || prewarmed_->key.resume_session_id == session_id)) {
      warm = std::move(prewarmed_->child);
      prewarmed_.reset();
    }
  }
  kill_quietly(std::move(warm));
  session_id_.with([&](auto& v) {
    if (v == session_id) v.reset();
  });
}

// ---- compaction ----

void ClaudeSession::record_context_used_tokens(std::int64_t count) {
  // A negative count is dropped and the last value stays. Cast to unsigned, -1 would become
  // 18446744073709551615 and pass any compaction threshold.
  if (count < 0) return;
  context_used_tokens_.set(static_cast<std::uint64_t>(count));
}

// Sends a system event whose subtype is the phase. Fields of extra are merged last, so one named
// "source" or "subtype" replaces the default; an extra that is not an object is ignored.
void ClaudeSession::emit_compaction_signal(const std::string& turn_id, std::string_view phase,
                                           std::optional<json> extra) {
  json v = json::object();
  v["source"] = "auto_compact_retry";
  v["subtype"] = phase;
  v["type"] = "system";
  if (extra && extra->is_object())
    for (const auto& [k, val] : extra->items()) v[k] = val;
  emit(turn_id, EngineEvent(ev::Raw{workspace_id_, std::move(v), EngineType::Claude}));
}

// Makes way for a user turn by ending a running proactive compaction. It does not wait for that
// compaction to unwind; the caller does so through compaction_lock_.
void ClaudeSession::cancel_proactive_compact_if_running() {
  auto k = proactive_compact_turn_id_.get();
  if (!k) return;
  // Set before the child is killed, so that when the compaction's send fails,
  // maybe_proactive_compact finds the flag and logs a cancel, not a failure.
  proactive_compact_cancel_requested_.store(true);
  if (auto child = take_child(*k)) {
    if (auto t = terminate_child_process(*k, std::move(child)); !t)
      log::debug("[claude] failed to terminate proactive compact child (turn={}): {}", *k, t.error());
  }
  clear_turn_ephemeral_state(*k);
}

// Sends a turn and, if the prompt was too long, runs /compact and sends it once more. A plain
// success may be followed by a proactive compaction, which runs before this returns.
Result<std::string> ClaudeSession::send_message_with_auto_compact_retry(const SendMessageParams& params,
                                                                        const std::string& turn_id) {
  // The lock below is taken and released at once: maybe_proactive_compact holds it for its whole
  // run, so getting it means the cancelled compaction has finished and the session is free.
  cancel_proactive_compact_if_running();
  { std::lock_guard wait_for_compaction(compaction_lock_); }
  auto result = send_message(params, turn_id);
  if (result) {
    maybe_proactive_compact(params, turn_id);
    return result;
  }
  // Only errors carrying the retry marker are recovered; others go back unchanged. The marker is
  // internal, so it is stripped before an error is emitted or returned.
  if (!result.error().starts_with(kRetryMarker)) return result;

  auto trigger = clear_retryable_prompt_too_long_marker(result.error());
  auto session_id = params.session_id ? params.session_id : get_session_id();
  if (!session_id) {
    // Nothing to compact: "--continue" would pick an unrelated conversation.
    emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, trigger, std::nullopt}));
    return Err(trigger);
  }
  log::warn("[claude] turn={} hit prompt-too-long boundary, triggering one-time /compact recovery", turn_id);
  emit_compaction_signal(turn_id, "compacting");
  SendMessageParams compact = params;
  compact.text = "/compact";
  compact.images.reset();
  compact.continue_session = true;
  compact.session_id = session_id;
  // The fork already happened (or failed); compaction works on the session itself.
  compact.fork_session_id.reset();
  // Runs under its own child key, so its state stays apart from the turn's while interrupt_turn
  // can still find it.
  auto compacted = send_message(compact, turn_id + "::auto-compact");
  if (!compacted) {
    auto message = "Prompt is too long and automatic /compact failed: " +
                   clear_retryable_prompt_too_long_marker(compacted.error());
    json extra = json::object();
    extra["reason"] = message;
    emit_compaction_signal(turn_id, "compaction_failed", extra);
    emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::nullopt}));
    return Err(message);
  }
  // Starts again from the original parameters, so the user's text and images are sent, not
  // "/compact". The session's current id is preferred because the compaction may have changed it.
  SendMessageParams retry = params;
  retry.continue_session = true;
  retry.session_id = get_session_id() ? get_session_id() : session_id;
  retry.fork_session_id.reset();
  // Calls send_message directly, not this function, so a second too-long error ends the turn
  // instead of compacting again.
  auto retried = send_message(retry, turn_id);
  if (retried) return retried;
  auto message = "Prompt is too long. Retried once after /compact but still failed: " +
                 clear_retryable_prompt_too_long_marker(retried.error());
  log::error("[claude] auto /compact retry failed (turn={}): trigger={}, final={}", turn_id, trigger, message);
  emit(turn_id, EngineEvent(ev::TurnError{workspace_id_, message, std::nullopt}));
  return Err(message);
}

// Compacts after a successful turn once the context has grown large enough. It needs a known token
// count at or above the threshold, enough growth and time since the last compaction, and a session
// id. Failures are only logged, because the user's turn has already succeeded.
void ClaudeSession::maybe_proactive_compact(const SendMessageParams& params, const std::string& turn_id) {
  // A turn that was itself a /compact, even with leading spaces or arguments, is not followed by
  // another.
  if (core::trim(params.text).starts_with("/compact")) return;
  auto threshold = parse_compact_threshold(env::get("VANTIRO_CLAUDE_COMPACT_THRESHOLD_TOKENS"));
  std::lock_guard lock(compaction_lock_);
  auto used = context_used_tokens_.get();
  auto last_at = last_proactive_compact_at_.get();
  auto last_tokens = last_proactive_compact_tokens_.get();
  if (!used || !threshold || *used < *threshold) return;
  // Growth is measured from what the last compaction left. If that was 90000 tokens, the next run
  // waits for 90000 plus kProactiveCompactGrowthTokens, so a context that stays large after
  // compaction does not trigger one each turn.
  if (last_tokens && *used < *last_tokens + kProactiveCompactGrowthTokens) return;
  if (last_at && core::SteadyClock::now() - *last_at < kProactiveCompactInterval.get()) return;
  auto id = get_session_id();
  if (!id) return;
  // Stamped before the attempt, so a failed or cancelled compaction also starts the waiting
  // interval.
  last_proactive_compact_at_.set(core::SteadyClock::now());
  log::info("[claude] turn={} context ~{} tokens >= threshold {}, running proactive /compact", turn_id, *used,
            *threshold);
  SendMessageParams compact = params;
  compact.text = "/compact";
  compact.images.reset();
  compact.continue_session = true;
  compact.session_id = id;
  compact.fork_session_id.reset();
  std::string k = turn_id + "::proactive-compact";
  // Cleared before the key is published: a cancel acts only once it sees the key, so clearing
  // afterwards could wipe out a real request.
  proactive_compact_cancel_requested_.store(false);
  proactive_compact_turn_id_.set(k);
  // A cancel can arrive once the key is visible but before there is a child to take; the flag is
  // then its only trace.
  if (proactive_compact_cancel_requested_.load()) {
    proactive_compact_turn_id_.set(std::nullopt);
    return;
  }
  auto result = send_message(compact, k);
  proactive_compact_turn_id_.set(std::nullopt);
  if (!result) {
    // The exchange reads and clears the flag in one step, so this cancel is not counted against a
    // later compaction.
    if (proactive_compact_cancel_requested_.exchange(false))
      log::info("[claude] proactive /compact cancelled for user turn (turn={})", turn_id);
    else
      log::warn("[claude] proactive /compact failed (turn={}): {}", turn_id,
                clear_retryable_prompt_too_long_marker(result.error()));
    return;
  }
  auto snapshot = fetch_context_command_usage_snapshot(*id);
  // Without a measurement the count from before the compaction becomes the growth baseline, which
  // puts the next run later rather than sooner.
  std::uint64_t after = snapshot ? static_cast<std::uint64_t>(snapshot->used_tokens) : *used;
  last_proactive_compact_tokens_.set(after);
  log::info("[claude] proactive /compact done (turn={}), post-compact context ~{} tokens", turn_id, after);
  // An unmeasured context is set to unknown, not left at the old high count. The next check then
  // stops at the missing value until a new count is recorded.
  context_used_tokens_.set(snapshot ? std::optional<std::uint64_t>(after) : std::nullopt);
  emit_compaction_signal(turn_id, "compact_boundary");
}

// ---- /context probe ----

bool ClaudeSession::reserve_context_command_probe(const std::string& session_id) {
  // Expired entries are erased and the id is tested and reserved within one locked call, so two
  // turns ending together cannot both probe a session. The reservation is made before the probe
  // runs, so a failed probe uses up the cooldown too.
  auto now = core::SteadyClock::now();
  return context_probe_reservations_.with([&](auto& m) {
    std::erase_if(m, [&](const auto& kv) { return now - kv.second >= kContextProbeCooldown.get(); });
    if (m.contains(session_id)) return false;
    m[session_id] = now;
    return true;
  });
}

// Measures the context with /context after a turn, at most once per session per cooldown, and
// emits the figures as a usage update. The count is also stored, which is what
// maybe_proactive_compact later compares with its threshold.
void ClaudeSession::run_context_probe_after_turn(const std::string& turn_id) {
  auto id = get_session_id();
  if (!id) return;
  if (!reserve_context_command_probe(*id)) {
    log::debug("[claude] skipping /context probe for turn={} session={} reason=SkipCooldown", turn_id, *id);
    return;
  }
  auto snapshot = fetch_context_command_usage_snapshot(*id);
  if (!snapshot) return;
  record_context_used_tokens(snapshot->used_tokens);
  ev::UsageUpdate u;
  u.workspace_id = workspace_id_;
  u.model_context_window = snapshot->context_window;
  u.context_used_tokens = snapshot->used_tokens;
  u.context_used_percent = snapshot->used_percent;
  // Clamped at zero: a reported use of 103.5 percent gives 0 remaining, not -3.5.
  u.context_remaining_percent = std::max(0.0, 100.0 - snapshot->used_percent);
  u.context_usage_source = "context_command";
  u.context_usage_freshness = "estimated";
  if (!snapshot->tool_usages.empty()) u.context_tool_usages = snapshot->tool_usages;
  u.context_tool_usages_truncated = snapshot->tool_usages_truncated;
  if (!snapshot->category_usages.empty()) u.context_category_usages = snapshot->category_usages;
  emit(turn_id, EngineEvent(std::move(u)));
}

// Runs /context in a separate short-lived process and parses its output. Where possible it resumes
// a temporary copy of the transcript under a new id, so that the probe does not open the real
// session. If the copy cannot be made, it resumes the session itself.
std::optional<ContextCommandUsageSnapshot> ClaudeSession::fetch_context_command_usage_snapshot(
    const std::string& session_id) {
  std::optional<fs::path> home;
  // An explicit home wins, then a non-empty CLAUDE_CONFIG_DIR, then the resolved default.
  if (home_dir_) home = fs::path(*home_dir_);
  else if (auto config = env::get("CLAUDE_CONFIG_DIR"); config && !config->empty()) home = fs::path(*config);
  else home = claude_home::resolve_effective_claude_home();
  std::optional<fs::path> copy;
  std::optional<claude_history::TransientTranscript> unlisted;
  std::string resume_id = session_id;
  // The id becomes part of a file name below, so one that fails the check never reaches the path.
  if (home && is_safe_session_id(session_id)) {
    std::string encoded = unicode::to_valid_utf8(workspace_path_.string());
    // Every byte that is not an ASCII letter or digit becomes a dash: "/srv/my_app" gives
    // "-srv-my-app". This works on bytes, so a two-byte UTF-8 letter gives two dashes.
    for (auto& c : encoded)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '-';
    fs::path folder = *home / "projects" / encoded;
    if (auto read = core::read_file_bytes(folder / (session_id + ".jsonl"))) {
      std::string text = std::move(*read);
      std::string new_id = crypto::uuid_v4();
      std::string replaced;
      replaced.reserve(text.size());
      std::size_t pos = 0;
      while (true) {
        auto hit = text.find(session_id, pos);
        // Copies the text up to the next hit, or the whole tail when there is none, and the search
        // resumes after the old id. With a hit at offset 10, bytes 0 to 9 are copied, the new id
        // is added, and pos becomes 10 plus the old id's length.
        replaced.append(text, pos, hit == std::string::npos ? std::string::npos : hit - pos);
        if (hit == std::string::npos) break;
        replaced += new_id;
        pos = hit + session_id.size();
      }
      fs::path target = folder / (new_id + ".jsonl");
      // Created before the file is written and held until the function returns, so it covers the
      // whole time the copy exists.
      unlisted.emplace(new_id);
      if (core::write_string_atomically(target, replaced)) {
        copy = target;
        resume_id = new_id;
      }
    }
  }
  std::string program = bin_path_ ? *bin_path_ : resolve_cli_binary();
  auto env = env::snapshot();
  env["CLAUDE_NON_INTERACTIVE"] = "1";
  // Both variables are set only for an explicit home; otherwise the child gets them as they stand
  // in this process's environment.
  if (home_dir_) {
    env["CLAUDE_HOME"] = *home_dir_;
    env["CLAUDE_CONFIG_DIR"] = *home_dir_;
  }
  // Runs in the workspace directory, the same path the transcript folder's name was built from.
  // The deadline bounds how long the calling turn can be held up.
  auto out = process::run({.argv = {program, "-p", "/context", "--resume", resume_id, "--no-session-persistence"},
                           .env = std::move(env),
                           .cwd = workspace_path_.string()},
                          core::Deadline::after(kContextProbeTimeout.get()));
  if (copy) {
    // The copy is removed before the result is examined, so every failure return below leaves none
    // behind. With the error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove(*copy, ec);
  }
  if (!out) {
    log::debug("[claude] /context probe failed: {}", out.error());
    return std::nullopt;
  }
  if (!out->status.success()) {
    log::debug("[claude] /context probe exited with status {}: {}", out->status.describe(),
               core::trim(out->stderr_text));
    return std::nullopt;
  }
  return parse_context_command_usage(unicode::to_valid_utf8(out->stdout_text));
}

}  // namespace tolvex::engine::claude
