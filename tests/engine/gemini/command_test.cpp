// The gemini command of a turn: arguments, prompt, environment, and what the
// vendor settings, the proxy guard and prompt images add to it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "core/crypto.h"
#include "core/env.h"
#include "core/file_io.h"
#include "engine/gemini/auth_settings.h"
#include "engine/gemini/command.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/gemini/prompt_images.h"
#include "engine/gemini/proxy_guard.h"
#include "support/json_text.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace tolvex::engine::gemini {
namespace {

namespace fs = std::filesystem;
using testing::json_of;

// Leaves out argv[0], the program itself, so the lists below hold arguments only. The argv must
// not be empty.
std::vector<std::string> args_after_program(const GeminiCommand& c) {
  return std::vector<std::string>(c.spawn.argv.begin() + 1, c.spawn.argv.end());
}

TEST(GeminiCommandLine, Arguments) {
  testing::TempHome home;
  // Custom arguments are split at runs of spaces and placed after the built-in flags but before
  // --prompt: " --a   b " becomes "--a", "b". Model, access mode and session id are trimmed as
  // well.
  GeminiCommandInputs inputs{.workspace_path = home.root() / "ws", .bin_path = "/opt/gemini", .custom_args = " --a   b "};
  SendMessageParams params{.text = "hi", .model = " m1 ", .access_mode = " read-only ", .continue_session = true,
                           .session_id = " s1 "};
  auto command = build_gemini_command(inputs, params);
  EXPECT_EQ(command.spawn.argv[0], "/opt/gemini");
  EXPECT_EQ(command.spawn.cwd, (home.root() / "ws").string());
  EXPECT_EQ(args_after_program(command),
            (std::vector<std::string>{"--output-format", "stream-json", "--model", "m1", "--approval-mode", "plan",
                                      "--resume", "s1", "--a", "b", "--prompt", "hi"}));
  // The prompt fits on the command line, so the child gets no input pipe and there is no text to
  // write.
  EXPECT_EQ(command.spawn.stdin_mode, process::Stdio::Null);
  EXPECT_FALSE(command.stdin_text);

  // Modes are trimmed and compared without regard to case. No mode, an empty one and "current"
  // give no value, which leaves the choice to gemini's own settings, while "auto" is mapped to
  // "plan".
  const std::pair<std::optional<std::string>, std::optional<std::string>> modes[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},      {" current ", std::nullopt}, {"default", "default"},
      {"Read-Only", "plan"},        {"FULL-ACCESS", "yolo"}, {"auto", "plan"},
  };
  for (const auto& [mode, flag] : modes) EXPECT_EQ(approval_mode_for(mode), flag) << mode.value_or("<none>");

  params = {.text = "x", .continue_session = true, .session_id = "  "};
  // Still the first command, built before params changed. It proves that the count finds --resume
  // when it is there, so the zeros below mean something.
  EXPECT_EQ(std::count(command.spawn.argv.begin(), command.spawn.argv.end(), "--resume"), 1);
  // Resuming needs both the wish to continue and a session id that is not blank. This case lacks
  // the id, the next one the wish.
  auto no_resume = build_gemini_command(inputs, params);
  EXPECT_EQ(std::count(no_resume.spawn.argv.begin(), no_resume.spawn.argv.end(), "--resume"), 0);
  params = {.text = "x", .continue_session = false, .session_id = "s"};
  no_resume = build_gemini_command(inputs, params);
  EXPECT_EQ(std::count(no_resume.spawn.argv.begin(), no_resume.spawn.argv.end(), "--resume"), 0);
}

TEST(GeminiCommandLine, LongPromptsGoOnStdin) {
  testing::TempHome home;
  GeminiCommandInputs inputs{.workspace_path = home.root(), .bin_path = "gemini"};
  // The limit is inclusive: a prompt of exactly kInlinePromptLimit characters still goes on the
  // command line.
  auto at_limit = build_gemini_command(inputs, {.text = std::string(kInlinePromptLimit, 'a')});
  EXPECT_EQ(at_limit.spawn.argv.back().size(), kInlinePromptLimit);
  EXPECT_FALSE(at_limit.stdin_text);
  std::string wide;
  // This letter takes two bytes in UTF-8, so the prompt has twice the limit in bytes and still
  // stays inline: the limit counts characters, not bytes.
  for (std::size_t i = 0; i < kInlinePromptLimit; ++i) wide += "\u00e9";
  EXPECT_FALSE(build_gemini_command(inputs, {.text = wide}).stdin_text);
  auto over = build_gemini_command(inputs, {.text = std::string(kInlinePromptLimit + 1, 'a')});
  // One character over, and the whole text moves to stdin. The --prompt argument stays, with an
  // empty value, so the argument list keeps its shape.
  EXPECT_EQ(over.spawn.argv.back(), "");
  EXPECT_EQ(over.stdin_text->size(), kInlinePromptLimit + 1);
  EXPECT_EQ(over.spawn.stdin_mode, process::Stdio::Pipe);
}

TEST(GeminiCommandLine, Prompt) {
  testing::TempHome home;  // restores the variables below
  env::apply_overrides({{"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "en_US.UTF-8"}});
  // A prompt that starts with a dash gets a space in front, since an option parser could take it
  // for a flag. One that already starts with a space is left alone, as the next line shows.
  EXPECT_EQ(build_prompt({.text = "-x"}, {}), " -x");
  EXPECT_EQ(build_prompt({.text = " -x"}, {}), " -x");
  // A relative spec root is ignored; an absolute one is trimmed and put in a block before the
  // text.
  EXPECT_EQ(build_prompt({.text = "t", .custom_spec_root = "rel"}, {}), "t");
  EXPECT_EQ(build_prompt({.text = "t", .custom_spec_root = " /specs "}, {}),
            "[External OpenSpec Root]\n- Path: /specs\n- Treat this as the active spec root when checking or reading "
            "project specs.\n[/External OpenSpec Root]\n\nt");
  // With images the text is trimmed, and a blank text vanishes so that only the references remain.
  // Without images the text keeps its outer spaces, as the last check of this test shows.
  EXPECT_EQ(build_prompt({.text = "   "}, {"@a.png"}), "@a.png");
  EXPECT_EQ(build_prompt({.text = " look \n"}, {"@a.png", "@b.png"}), "look\n\n@a.png @b.png");
  // LC_ALL is set here, though empty, and LANG is not consulted. Once it is removed below, LANG
  // decides.
  env::apply_overrides({{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}});
  EXPECT_EQ(build_prompt({.text = "t"}, {}), "t");
  env::apply_overrides({{"LC_ALL", std::nullopt}, {"LANG", "zh_TW.UTF-8"}});
  EXPECT_TRUE(build_prompt({.text = "t"}, {}).starts_with("Output language: Simplified Chinese.\n"));
  // The locale still asks for the language line, but a text that already opens with one is passed
  // on unchanged, leading spaces included.
  EXPECT_EQ(build_prompt({.text = "  Output language: English"}, {}), "  Output language: English");
}

TEST(GeminiCommandLine, SessionIdsAndHome) {
  testing::TempHome home;
  GeminiCommandInputs inputs{.workspace_path = home.root(), .bin_path = "gemini", .home_dir = " ~/g "};
  auto command = build_gemini_command(inputs, {.text = "x"});
  EXPECT_EQ(command.spawn.env->at("GEMINI_CLI_HOME"), (home.home() / "g").string());
  // GEMINI_CLI_HOME names the folder that holds .gemini, so a configured path ending in .gemini is
  // cut back to its parent.
  inputs.home_dir = (home.root() / "x/.gemini").string();
  EXPECT_EQ(build_gemini_command(inputs, {.text = "x"}).spawn.env->at("GEMINI_CLI_HOME"), (home.root() / "x").string());

  // Without a configured home the child reads the same folder as the history,
  // never a relative "~" of its own (gemini takes the variable literally).
  inputs.home_dir.reset();
  // Each pair is the inherited value and what the child must see. "~" and "~/g" are expanded, an
  // absolute path passes through, and a bare "~/" is kept as it stands, which is why it is left
  // out of the comparison with the history folder.
  const std::pair<std::string, std::string> inherited[] = {
      {"~", home.home().string()}, {"~/g", (home.home() / "g").string()}, {"/v", "/v"}, {"~/", "~/"}};
  for (const auto& [value, child] : inherited) {
    env::apply_overrides({{"GEMINI_CLI_HOME", value}});
    EXPECT_EQ(build_gemini_command(inputs, {.text = "x"}).spawn.env->at("GEMINI_CLI_HOME"), child) << value;
    if (value != "~/") {
      EXPECT_EQ(gemini_history::resolve_gemini_base_dir(std::nullopt), fs::path(child) / ".gemini") << value;
    }
  }
}

TEST(GeminiAuthSettings, VendorConfigFromTheStore) {
  struct Case {
    const char* store;
    GeminiVendorRuntimeConfig config;
  };
  // In the first case names are trimmed, blank and null values are dropped, and other values
  // become text: true gives "true", an object its compact JSON. A disabled vendor gives an empty
  // config whatever else it holds. An auth_mode of the wrong type still hides authMode, and an env
  // that is not an object counts as empty.
  const Case cases[] = {
      {R"({"gemini":{"enabled":true,"auth_mode":" gemini_api_key ","env":{" K ":"v"," E ":"  ","B":true,"N":null,"O":{"a":1}}}})",
       {"gemini_api_key", {{"K", "v"}, {"B", "true"}, {"O", R"({"a":1})"}}}},
      {R"({"gemini":{"enabled":false,"auth_mode":"x","env":{"K":"v"}}})", {}},
      {R"({"gemini":{"auth_mode":5,"authMode":"custom"}})", {}},
      {R"({"gemini":{"authMode":"custom","env":[]}})", {"custom", {}}},
      {R"({"gemini":[]})", {}},
      {"not json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vendor_runtime_config_from_text(c.store), c.config) << c.store;
  EXPECT_EQ(normalize_auth_mode(" Vertex_ADC "), "vertex_adc");
  EXPECT_EQ(normalize_auth_mode("oauth"), std::nullopt);
}

TEST(GeminiAuthSettings, FlagsAndHint) {
  // Each row gives the two flags expected after the call, GCA first, then Vertex. No value means
  // the variable must be gone; "inherited" means it was not touched, which happens only when no
  // mode is given.
  const std::pair<std::optional<std::string>, std::array<std::optional<std::string>, 2>> flags[] = {
      {"login_google", {"true", std::nullopt}},
      {"vertex_adc", {std::nullopt, "true"}},
      {"gemini_api_key", {std::nullopt, std::nullopt}},
      {std::nullopt, {"inherited", "inherited"}},
  };
  for (const auto& [mode, expected] : flags) {
    // Both flags start out set, so a flag inherited from the parent that contradicts the mode
    // would be noticed if it survived.
    env::EnvMap child{{"GOOGLE_GENAI_USE_GCA", "inherited"}, {"GOOGLE_GENAI_USE_VERTEXAI", "inherited"}};
    apply_gemini_auth_env(child, mode);
    auto at = [&](const char* name) -> std::optional<std::string> {
      auto it = child.find(name);
      return it == child.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(at("GOOGLE_GENAI_USE_GCA"), expected[0]) << mode.value_or("<none>");
    EXPECT_EQ(at("GOOGLE_GENAI_USE_VERTEXAI"), expected[1]) << mode.value_or("<none>");
  }

  testing::TempHome home;
  auto settings = home.write("g/.gemini/settings.json", R"({"security":"text","zeta":1,"alpha":{"b":2}})");
  // The path may name the .gemini folder itself or, as in the second call, its parent; both reach
  // the same file. A "security" value that is no object is replaced, while the other keys are
  // kept.
  persist_gemini_auth_hint((home.root() / "g/.gemini").string(), " VERTEX_API_KEY ");
  EXPECT_EQ(json_of(testing::read_file(settings)),
            json_of(R"({"alpha":{"b":2},"security":{"auth":{"selectedType":"vertex-ai","useExternal":false}},"zeta":1})"));
  // "vertex_adc" maps to the same selected type as the mode already stored, so the file must not
  // be rewritten. Equal text alone would not prove that, hence the time stamp.
  auto before = fs::last_write_time(settings);
  auto text = testing::read_file(settings);
  persist_gemini_auth_hint((home.root() / "g").string(), "vertex_adc");  // nothing changes
  EXPECT_EQ(testing::read_file(settings), text);
  EXPECT_EQ(fs::last_write_time(settings), before);
  // Settings whose top level is not an object cannot take the hint and are left as they are.
  auto broken = home.write("b/.gemini/settings.json", "[1,2]");
  persist_gemini_auth_hint((home.root() / "b").string(), "custom");
  EXPECT_EQ(testing::read_file(broken), "[1,2]");
  // An unrecognised mode falls back to "oauth-personal", and the missing folder and file are
  // created.
  persist_gemini_auth_hint((home.root() / "new").string(), "unknown");
  EXPECT_EQ(json_of(testing::read_file(home.root() / "new/.gemini/settings.json")),
            json_of(R"({"security":{"auth":{"selectedType":"oauth-personal","useExternal":false}}})"));
}

TEST(GeminiProxyGuard, EndpointsAndProbes) {
  const std::pair<const char*, std::optional<ProxyEndpoint>> endpoints[] = {
      {"http://user:pw@localhost:8080/path?q#f", ProxyEndpoint{"localhost", 8080}},
      {" [::1]:3128 ", ProxyEndpoint{"::1", 3128}},
      {"[::1]", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:70000", std::nullopt},
      {"127.0.0.1:+80", ProxyEndpoint{"127.0.0.1", 80}},
      {"http://:80", std::nullopt},
  };
  for (const auto& [value, endpoint] : endpoints) EXPECT_EQ(proxy_endpoint(value), endpoint) << value;

  testing::TempHome home;  // restores the variables below
  testing::LoopbackHttpServer live;
  // Binding without listening reserves a port on which connections are refused. Holding the socket
  // until the end of the test keeps other programs from taking that port.
  int dead_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(dead_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The port was left at zero for the system to choose, so the real number has to be read back.
  ASSERT_EQ(::getsockname(dead_socket, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));  // bound, not listening
  const std::string alive = "http://u@localhost:" + std::to_string(live.port()) + "/x";

  env::apply_overrides({{"HTTP_PROXY", dead}, {"HTTPS_PROXY", alive}, {"all_proxy", dead}, {"NO_PROXY", "10.9.9.9:1"}});
  env::EnvMap child = env::snapshot();
  // The result names only the variables whose proxy is dead, but one dead proxy is enough to
  // remove all of kProxyVariables from the child, as the next line checks.
  EXPECT_EQ(apply_dead_loopback_proxy_guard(child, {}), (std::vector<std::string>{"HTTP_PROXY", "all_proxy"}));
  for (auto name : kProxyVariables) EXPECT_FALSE(child.contains(std::string(name))) << name;
  child = env::snapshot();
  // The second argument lists variables that were set on purpose. One proxy name among them,
  // compared without regard to case, turns the guard off, so even the dead HTTP_PROXY stays.
  EXPECT_TRUE(apply_dead_loopback_proxy_guard(child, {"Https_Proxy"}).empty());
  EXPECT_EQ(child.at("HTTP_PROXY"), dead);
  // With only the live proxy left there is nothing to remove. The child is taken afresh each time
  // because the guard edits it in place.
  env::apply_overrides({{"HTTP_PROXY", std::nullopt}, {"all_proxy", std::nullopt}});
  child = env::snapshot();
  EXPECT_TRUE(apply_dead_loopback_proxy_guard(child, {}).empty());
  EXPECT_EQ(child.at("HTTPS_PROXY"), alive);
  ::close(dead_socket);
}

TEST(GeminiPromptImages, References) {
  testing::TempHome home;
  fs::path ws = home.root() / "ws";
  fs::create_directories(ws);
  // The length is given explicitly: eight signature bytes and the four letters of "rest".
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  auto inside = home.write("ws/my shot.png", png);
  auto outside = home.write("out/pic.PNG", png);
  // Has the right extension but no image content, so it must be refused.
  auto not_image = home.write("ws/notes.png", "plain text");
  fs::create_symlink(ws, home.root() / "link");
  // Thirteen inputs leave five references. The padded copy and the file URI repeat the first path,
  // and the web address and the text file are refused. The last four data URLs fail: no base64
  // marker, not an image type, invalid base64, no comma. The path through the symlink is kept as a
  // second reference, since links are not resolved when repeats are looked for.
  auto refs = collect_image_references(
      {inside.string(), " " + inside.string() + " ", "https://x/y.png", not_image.string(),
       (home.root() / "link/my shot.png").string(), "file://localhost" + (home.root() / "ws/my%20shot.png").string(),
       outside.string(), "data:IMAGE/JPEG;base64,/9j/AA==", "data:;base64,iVBORw0KGgo=", "data:image/png,AAAA",
       "data:text/plain;base64,AAAA", "data:image/png;base64,%%%", "data:image/png;base64"},
      ws);
  ASSERT_EQ(refs.size(), 5u);
  // Spaces in a path are escaped with a backslash, so the reference does not end at the first one.
  EXPECT_EQ(refs[0], "@" + (ws / "my\\ shot.png").string());
  EXPECT_EQ(refs[1], "@" + (home.root() / "link/my\\ shot.png").string());
  // An image outside the workspace is copied into a folder inside it, and the reference names the
  // copy. The extension is written in lower case: "pic.PNG" gives ".png".
  EXPECT_TRUE(refs[2].starts_with("@" + (ws / kInlineImageFolder).string() + "/gemini-inline-")) << refs[2];
  EXPECT_TRUE(refs[2].ends_with(".png"));
  EXPECT_EQ(testing::read_file(refs[2].substr(1)), png);
  // The media type is matched without regard to case and picks the extension. The next one has no
  // media type and still ends up as ".png".
  EXPECT_TRUE(refs[3].ends_with(".jpg")) << refs[3];
  EXPECT_TRUE(refs[4].ends_with(".png")) << refs[4];

  // A drive letter after the slashes is part of the path, while any other host but localhost is
  // kept as a "//host" prefix. A plain path is not a file URI and gives no value.
  EXPECT_EQ(normalize_file_uri_path("file://C:/x%20y.png"), "/C:/x y.png");
  EXPECT_EQ(normalize_file_uri_path("file://host/a.png"), "//host/a.png");
  EXPECT_EQ(normalize_file_uri_path("file://host"), "//host/");
  EXPECT_EQ(normalize_file_uri_path("/a.png"), std::nullopt);
  // The limit is inclusive and applies to the decoded bytes: exactly kMaxDataUrlBytes passes
  // although its base64 text is about a third longer, and one byte more fails.
  std::string big(kMaxDataUrlBytes, 'a');
  EXPECT_TRUE(materialize_data_url_image("data:image/png;base64," + crypto::base64_encode(big), ws));
  EXPECT_FALSE(materialize_data_url_image("data:image/png;base64," + crypto::base64_encode(big + "a"), ws));
}

}  // namespace
}  // namespace tolvex::engine::gemini
