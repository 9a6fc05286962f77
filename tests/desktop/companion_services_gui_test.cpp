// Settings → Services in the real window: the dictation settings and the
// turn-end sound are kept as chosen, microphone access is asked and its
// answer shown, and the pet window is shown and hidden from the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "page_driver.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::testing {
namespace {

TEST(CompanionServices, DictationSoundAndThePetWindowFromSettings) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));

  const std::string dictation = "Dictation settings";
  ASSERT_TRUE(page.click("checkbox", "Dictation in the composer", "group", dictation));
  ASSERT_TRUE(page.choose("Speech model", "small", "group", dictation));
  ASSERT_TRUE(page.choose("Hold to talk", "ctrl", "group", dictation));
  ASSERT_TRUE(page.fill("textbox", "Language spoken", "zh", "group", dictation));
  // Leaving the field keeps it.
  EXPECT_EQ(page.evaluate("window.__driver.find('textbox', 'Language spoken').dispatchEvent(new FocusEvent('focusout', {bubbles: true}))"),
            "true");
  auto kept = [&] {
    types::AppSettings s;
    f.program->state()->app_settings.with([&](types::AppSettings& current) { s = current; });
    return s;
  };
  ASSERT_TRUE(pump_until([&] {
    auto s = kept();
    return s.dictation_enabled && s.dictation_model_id == "small" && s.dictation_hold_key == "ctrl" &&
           s.dictation_preferred_language == std::optional<std::string>("zh");
  }));
  // The model status below follows the chosen model.
  EXPECT_TRUE(pump_until([&] {
    return page.evaluate("window.__driver.find('status', 'Dictation model status')?.innerText ?? ''").find("small: not downloaded") !=
           std::string::npos;
  })) << page.evaluate("window.__driver.find('status', 'Dictation model status')?.innerText ?? ''");
  // What this platform answers for microphone access, in words.
  ASSERT_TRUE(page.click("button", "Ask for microphone access", "group", dictation));
  EXPECT_TRUE(pump_until([&] {
    auto text = page.evaluate("window.__driver.find('group', 'Dictation settings')?.innerText ?? ''");
    return text.find("Microphone access is granted.") != std::string::npos ||
           text.find("Microphone access was refused.") != std::string::npos;
  })) << page.evaluate("window.__driver.find('group', 'Dictation settings')?.innerText ?? ''");

  ASSERT_TRUE(page.choose("Sound when a turn ends", "chime", "group", "Notification sound"));
  ASSERT_TRUE(pump_until([&] { return kept().notification_sound_id == "chime"; }));
  ASSERT_TRUE(page.choose("Sound when a turn ends", "custom", "group", "Notification sound"));
  ASSERT_TRUE(page.fill("textbox", "Sound file", "/nowhere/ding.wav", "group", "Notification sound"));
  EXPECT_EQ(page.evaluate("window.__driver.find('textbox', 'Sound file').dispatchEvent(new FocusEvent('focusout', {bubbles: true}))"),
            "true");
  ASSERT_TRUE(pump_until([&] { return kept().notification_sound_custom_path == "/nowhere/ding.wav"; }));
  EXPECT_TRUE(page.wait_for("status", "That sound file cannot be read or played: check that it exists and is at most 20 MB.",
                            "group", "Notification sound"));

  // The pet window: each toggle flips it, and the page says which it is now.
  auto pet_shown = [&] {
    return page.evaluate("[...document.querySelectorAll('[role=status]')].some(e => e.textContent === 'The pet window is shown.')") == "true";
  };
  auto pet_said = [&] {
    return page.evaluate("[...document.querySelectorAll('[role=status]')].some(e => /^The pet window is (shown|hidden)\\.$/.test(e.textContent))") == "true";
  };
  ASSERT_TRUE(page.click("button", "Show or hide the pet window"));
  ASSERT_TRUE(pump_until(pet_said));
  bool first = pet_shown();
  EXPECT_TRUE(pump_until([&] { return f.program->shell().is_visible("pet").value_or(!first) == first; }));
  ASSERT_TRUE(page.click("button", "Show or hide the pet window"));
  ASSERT_TRUE(pump_until([&] { return pet_said() && pet_shown() != first; }));
  EXPECT_TRUE(pump_until([&] { return f.program->shell().is_visible("pet").value_or(first) == !first; }));
  page.screenshot("services");
}

// Computer use on this platform: its state and what stands in its way, then
// the activation probe, the host-contract check and a task, each answered by
// the native side and said in words.
TEST(CompanionServices, ComputerUseSaysWhatThisPlatformAnswers) {
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  const std::string cu = "Computer use";
  const auto text = [&] {
    return page.evaluate("(window.__driver.find('group', 'Computer use')?.innerText ?? '').replace(/\\s+/g, ' ')");
  };
  const auto shows = [&](const std::string& part) { return pump_until([&] { return text().find(part) != std::string::npos; }); };
  EXPECT_TRUE(shows("Status on this machine (linux): not supported on this platform")) << text();
  EXPECT_TRUE(shows("This platform is not one computer use runs on.")) << text();

  // Each check is asked for by the test before the page asks for it: one run at a
  // time holds the checks' lock, so a call beside the page's own could be
  // answered "already running" instead.
  auto probe = f.page_call("run_computer_use_activation_probe", nlohmann::json::object());
  ASSERT_TRUE(page.click("button", "Run the activation probe", "group", cu));
  EXPECT_EQ(probe["failureKind"], "unsupported_platform") << probe;
  EXPECT_TRUE(shows("Activation probe: " + std::string(probe["outcome"] == "blocked" ? "blocked" : "failed") +
                    " because this platform is not supported."))
      << text();
  auto contract = f.page_call("run_computer_use_host_contract_diagnostics", nlohmann::json::object());
  ASSERT_TRUE(page.click("button", "Check the host contract", "group", cu));
  EXPECT_EQ(contract["kind"], "unknown") << contract;
  EXPECT_TRUE(shows("Host contract: not known on this platform. The native side said: " + contract["diagnosticMessage"].get<std::string>()))
      << text();
  ASSERT_TRUE(page.fill("textbox", "What to do", "Open the settings app", "form", "A task for computer use"));
  ASSERT_TRUE(page.click("button", "Run the task", "form", "A task for computer use"));
  EXPECT_TRUE(shows("Task: blocked because this platform is not supported. The native side said: Computer Use broker is only available on macOS."))
      << text();
  page.evaluate("(window.__driver.find('group', 'Computer use').scrollIntoView(), 'ok')");
  page.screenshot("computer-use");
}

// A short mono 16-bit tone as a ".wav" file.
std::string tone_wav() {
  const std::uint32_t rate = 8000, samples = 800;
  std::string out;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  auto u16 = [&](std::uint16_t v) { out.push_back(static_cast<char>(v)); out.push_back(static_cast<char>(v >> 8)); };
  out += "RIFF";
  u32(36 + samples * 2);
  out += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  out += "data";
  u32(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i / 8) % 2 ? 8000 : -8000));
  return out;
}

// A sound file outside every workspace plays when it is chosen; a file that is
// not audio is refused with words, and nothing is read for it.
TEST(CompanionServices, ASoundFileChosenAnywherePlays) {
  TempDir elsewhere{"tolvex-sounds"};
  elsewhere.write("tunes/done.wav", tone_wav());
  elsewhere.write("tunes/notes.txt", "not a sound");
  ProgramFixture f;
  ASSERT_TRUE(f.program);
  ASSERT_TRUE(f.wait_for_page());
  PageDriver page(f);
  // Count what the page's audio starts and what it fetches.
  ASSERT_EQ(page.evaluate("(() => { window.__played = 0; window.__fetched = [];"
                          " const start = AudioBufferSourceNode.prototype.start;"
                          " AudioBufferSourceNode.prototype.start = function (...a) { window.__played++; return start.apply(this, a); };"
                          " const fetch0 = window.fetch;"
                          " window.fetch = (u, ...a) => { window.__fetched.push(String(u)); return fetch0(u, ...a); };"
                          " return true; })()"),
            "true");
  ASSERT_TRUE(page.click("button", "Settings", "navigation", "Workspaces"));
  ASSERT_TRUE(page.click("button", "Services", "navigation", "Settings"));
  const std::string group = "Notification sound";
  auto leave_field = [&] {
    return page.evaluate("window.__driver.find('textbox', 'Sound file').dispatchEvent(new FocusEvent('focusout', {bubbles: true}))");
  };

  ASSERT_TRUE(page.choose("Sound when a turn ends", "custom", "group", group));
  ASSERT_TRUE(page.fill("textbox", "Sound file", (elsewhere.path() / "tunes/notes.txt").string(), "group", group));
  EXPECT_EQ(leave_field(), "true");
  EXPECT_TRUE(page.wait_for("status", "That is not an audio file: choose a .wav, .mp3, .ogg, .opus, .flac, .m4a, .aac or .weba file.",
                            "group", group));
  EXPECT_EQ(page.evaluate("String(window.__fetched.some(u => u.startsWith('asset:')))"), "false");

  const auto wav = (elsewhere.path() / "tunes/done.wav").string();
  ASSERT_TRUE(page.fill("textbox", "Sound file", wav, "group", group));
  EXPECT_EQ(leave_field(), "true");
  EXPECT_TRUE(pump_until([&] { return page.evaluate("String(window.__played)") == "1"; }))
      << page.evaluate("window.__driver.find('group', 'Notification sound')?.innerText ?? ''");
  types::AppSettings kept;
  f.program->state()->app_settings.with([&](types::AppSettings& s) { kept = s; });
  EXPECT_EQ(kept.notification_sound_id, "custom");
  EXPECT_EQ(kept.notification_sound_custom_path, wav);
  // Its neighbour, never chosen, is not served.
  EXPECT_EQ(page.evaluate("(() => { window.__neighbour = null; fetch('asset://localhost/' + encodeURIComponent(" +
                          nlohmann::json((elsewhere.path() / "tunes/notes.txt").string()).dump() +
                          ")).then(r => { window.__neighbour = String(r.status); }, () => { window.__neighbour = 'refused'; });"
                          " return true; })()"),
            "true");
  EXPECT_TRUE(pump_until([&] { return page.evaluate("String(window.__neighbour)") != "null"; }));
  EXPECT_NE(page.evaluate("String(window.__neighbour)"), "200");
  page.screenshot("services-sound-file");
}

}  // namespace
}  // namespace tolvex::testing
