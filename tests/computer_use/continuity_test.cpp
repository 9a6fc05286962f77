/*
 * Checks how the current host is described from its path and codesign output, and how that
 * description is compared with the one kept in a store file. Most tests build a HostPlatform, ask
 * for a status against a store in a temporary folder and read the resulting kind, message and
 * host. SignedHost supplies a scripted codesign, so a test changes the signature between two
 * status calls and sees match or drift. A host becomes the recorded one only when a test persists
 * it or writes the store text itself; asking for a status does not record it.
 */
#include <gtest/gtest.h>

#include "computer_use/authorization_continuity.h"
#include "core/file_io.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/json_io.h"

namespace tolvex::testing {
namespace {

namespace fs = std::filesystem;
using namespace computer_use;
using ContinuityKind = ComputerUseAuthorizationContinuityKind;
using types::BackendMode;

// A packaged app whose codesign output the test sets before each call.
struct SignedHost {
  // Must stay the first member: executable and store are initialised from it, and members are
  // initialised in declaration order.
  TempDir dir;
  FakeBin bin;
  // The .app/Contents/MacOS layout is what gets this path classified as a packaged app.
  fs::path executable = dir.path() / "Tolvex.app" / "Contents" / "MacOS" / "tolvex";
  // The "data" folder is not created here, so the first persist also has to cope with a missing
  // parent folder.
  fs::path store = dir.path() / "data" / std::string(kContinuityFileName);

  // The script reads codesign.out each time it runs and prints it on stderr, so new text takes
  // effect at the next status call without replacing the fake.
  SignedHost() {
    write_file(executable, "");
    bin.add("codesign", "cat '" + (dir.path() / "codesign.out").string() + "' >&2\n");
  }
  // Call this before status(), since codesign.out does not exist until then.
  void sign(std::string_view text) const { write_file(dir.path() / "codesign.out", text); }
  HostPlatform platform() const { return {.os = "macos", .executable = executable}; }
  ComputerUseAuthorizationContinuityStatus status(BackendMode mode = BackendMode::Local) const {
    return build_authorization_continuity_status(platform(), mode, store);
  }
};

// The two texts differ only in the team. The signing summary holds the whole text, so going from
// one to the other drifts in exactly two fields, team_identifier and signing_summary.
constexpr std::string_view kTeam1 = "Executable=/x\nIdentifier=com.tolvex.app\nTeamIdentifier=TEAM1\nAuthority=Developer ID";
constexpr std::string_view kTeam2 = "Executable=/x\nIdentifier=com.tolvex.app\nTeamIdentifier=TEAM2\nAuthority=Developer ID";

// The three steps share one store and depend on their order: nothing recorded, then the same host
// recorded, then a new signature against the old record.
TEST(ComputerUseContinuity, FirstHostThenMatchThenDrift) {
  SignedHost host;
  host.sign(kTeam1);
  auto first = host.status();
  EXPECT_EQ(first.kind, ContinuityKind::NoSuccessfulHost) << first.diagnostic_message.value_or("");
  ASSERT_TRUE(first.current_host);
  EXPECT_EQ(first.current_host->identifier, "com.tolvex.app");
  EXPECT_EQ(first.current_host->team_identifier, "TEAM1");
  EXPECT_EQ(first.current_host->launch_mode, ComputerUseAuthorizationLaunchMode::PackagedApp);
  // The line breaks of the codesign output become single spaces in the summary.
  EXPECT_EQ(first.current_host->signing_summary,
            "Executable=/x Identifier=com.tolvex.app TeamIdentifier=TEAM1 Authority=Developer ID");
  ASSERT_TRUE(persist_last_successful_authorization_host(host.store, *first.current_host));
  // Persisting must leave no lock file beside the store.
  EXPECT_FALSE(fs::exists(host.store.string() + ".lock"));
  // The file is the store record, two-space indented.
  auto file = read_file(host.store);
  EXPECT_TRUE(file.starts_with("{\n  \"lastSuccessfulHost\": {\n    \"displayName\": \"tolvex\",")) << file;

  auto second = host.status();
  EXPECT_EQ(second.kind, ContinuityKind::MatchingHost);
  EXPECT_EQ(second.last_successful_host, first.current_host);

  // The new signature is not persisted, so the store still holds TEAM1 while the current host
  // reads TEAM2.
  host.sign(kTeam2);
  auto third = host.status();
  EXPECT_EQ(third.kind, ContinuityKind::HostDriftDetected);
  EXPECT_EQ(third.drift_fields, (std::vector<std::string>{"team_identifier", "signing_summary"}));
  EXPECT_EQ(third.diagnostic_message,
            "Current Computer Use authorization host drifted from the last successful host. Drift fields: "
            "team_identifier, signing_summary.");
}

// Having a team is not enough: the second and third cases name team T but are marked ad hoc,
// spelled "AdHoc" and "adhoc", and are still refused. The last case carries a good signature, so
// remote mode alone causes its refusal.
TEST(ComputerUseContinuity, UnstableSignaturesAndRemoteModeAreUnsupported) {
  struct Case {
    std::string codesign;
    BackendMode mode;
    std::string_view message_start;
  };
  const std::string_view kUnsigned = "Computer Use authorization continuity is blocked because the current packaged";
  const std::string_view kRemote = "Computer Use authorization continuity is blocked in remote backend mode";
  std::vector<Case> cases{
      {"Identifier=a\nTeamIdentifier=not set", BackendMode::Local, kUnsigned},
      {"Identifier=a\nTeamIdentifier=T\nSignature=AdHoc", BackendMode::Local, kUnsigned},
      {"Identifier=a\nTeamIdentifier=T\nflags=0x20002(adhoc,LINKER-SIGNED)", BackendMode::Local, kUnsigned},
      {std::string(kTeam1), BackendMode::Remote, kRemote},
  };
  for (const auto& c : cases) {
    SignedHost host;
    host.sign(c.codesign);
    auto status = host.status(c.mode);
    EXPECT_EQ(status.kind, ContinuityKind::UnsupportedContext) << c.codesign;
    EXPECT_TRUE(status.diagnostic_message && status.diagnostic_message->starts_with(c.message_start))
        << status.diagnostic_message.value_or("");
    // A refused host is still described, so the caller can show which one it was.
    EXPECT_TRUE(status.current_host);
  }
}

TEST(ComputerUseContinuity, PathClassification) {
  using Role = ComputerUseAuthorizationHostRole;
  using Launch = ComputerUseAuthorizationLaunchMode;
  struct Case {
    std::string path;
    Role role;
    Launch launch;
  };
  // A build under target/release counts as a debug binary just like target/debug, and backslash
  // paths are understood. TolvexDaemon sits inside an app bundle yet is a daemon, so the file name
  // outweighs the bundle. The ".APP/contents" case shows that letter case is ignored.
  std::vector<Case> cases{
      {"/src/tolvex/target/release/tolvex", Role::DebugBinary, Launch::Debug},
      {"C:\\src\\target\\debug\\tolvex.exe", Role::DebugBinary, Launch::Debug},
      {"/Applications/Tolvex.app/Contents/MacOS/TolvexDaemon", Role::Daemon, Launch::Daemon},
      {"/Applications/Tolvex.APP/contents/MacOS/Tolvex", Role::ForegroundApp, Launch::PackagedApp},
      {"/usr/bin/tolvex", Role::Unknown, Launch::Unknown},
  };
  for (const auto& c : cases) {
    auto got = authorization_host_role_for_path(c.path);
    EXPECT_EQ(got.role, c.role) << c.path;
    EXPECT_EQ(got.launch_mode, c.launch) << c.path;
  }
}

TEST(ComputerUseContinuity, CodesignFields) {
  // "Identifier=" is also the tail of "TeamIdentifier=", so a plain search of the text would
  // return "T" here. The value is trimmed of blanks and of the carriage return.
  EXPECT_EQ(parse_codesign_field("TeamIdentifier=T\nIdentifier=  id.x \r\n", "Identifier="), "id.x");
  // The words "not set" stand for no team and must not come back as a team name.
  EXPECT_EQ(parse_codesign_field("  TeamIdentifier=not set\n", "TeamIdentifier="), std::nullopt);
  // The first matching line decides: its empty value gives nothing, and the later line is not used
  // instead.
  EXPECT_EQ(parse_codesign_field("Identifier=\nIdentifier=later", "Identifier="), std::nullopt);
  EXPECT_EQ(parse_codesign_field("nothing here", "Identifier="), std::nullopt);
}

// A debug binary is refused with its own message unless remote mode comes
// first; a missing codesign leaves the host described, unsigned.
TEST(ComputerUseContinuity, DebugBinaryAndMissingCodesign) {
  // No fake codesign is installed in this test, so the ENOENT summary below depends on none being
  // found.
  TempDir dir;
  auto store = dir.path() / std::string(kContinuityFileName);
  HostPlatform debug{.os = "macos", .executable = dir.path() / "target" / "release" / "tolvex"};
  auto status = build_authorization_continuity_status(debug, BackendMode::Local, store);
  EXPECT_EQ(status.kind, ContinuityKind::UnsupportedContext);
  ASSERT_TRUE(status.current_host);
  EXPECT_EQ(status.current_host->display_name, "tolvex (debug)");
  EXPECT_EQ(status.current_host->signing_summary, "codesign unavailable: " + core::os_error_text(ENOENT));
  EXPECT_EQ(status.current_host->identifier, std::nullopt);
  EXPECT_TRUE(status.diagnostic_message->find("debug binary") != std::string::npos);
  auto remote = build_authorization_continuity_status(debug, BackendMode::Remote, store);
  EXPECT_TRUE(remote.diagnostic_message->find("remote backend mode") != std::string::npos);
}

// A working codesign is put in place, yet the summary still carries the ENOENT text, so on Linux
// that text does not come from a real attempt to start it.
TEST(ComputerUseContinuity, LinuxDescribesTheHostWithoutStartingCodesign) {
  TempDir dir;
  FakeBin bin;
  auto marker = dir.path() / "codesign-ran";
  bin.add("codesign", "touch '" + marker.string() + "'\n");
  HostPlatform platform{.os = "linux", .executable = "/usr/bin/tolvex"};
  auto status = build_authorization_continuity_status(platform, BackendMode::Local, dir.path() / "store.json");
  EXPECT_EQ(status.kind, ContinuityKind::NoSuccessfulHost);
  ASSERT_TRUE(status.current_host);
  EXPECT_EQ(status.current_host->signing_summary, "codesign unavailable: " + core::os_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ComputerUseContinuity, UnreadableStoresMeanNoHostAndStayUntouched) {
  TempDir dir;
  HostPlatform platform{.os = "linux", .executable = "/usr/bin/tolvex"};
  // The second text is valid JSON, but "wizard" is no known host role; one unreadable field
  // discards the whole record.
  for (std::string text : {"not json", R"({"lastSuccessfulHost":{"displayName":"x","executablePath":"/usr/bin/tolvex",)"
                                       R"("backendMode":"local","hostRole":"wizard","launchMode":"unknown"}})"}) {
    auto store = dir.write("store.json", text);
    auto status = build_authorization_continuity_status(platform, BackendMode::Local, store);
    EXPECT_EQ(status.kind, ContinuityKind::NoSuccessfulHost) << text;
    // Asking for a status must not rewrite or clear a store it cannot read.
    EXPECT_EQ(read_file(store), text);
  }
  // Unknown keys are ignored and missing optionals read as null; a path
  // differing only by a trailing slash matches.
  auto store = dir.write("store.json", R"({"lastSuccessfulHost":{"displayName":"other","executablePath":"/usr/bin/tolvex/",)"
                                       R"("backendMode":"local","hostRole":"unknown","launchMode":"unknown",)"
                                       R"("signingSummary":"codesign unavailable: )" +
                                           core::os_error_text(ENOENT) + R"(","extra":1},"more":2})");
  // The record is named "other" and still matches, so the display name takes no part in the
  // comparison. The signing summary does, which is why the stored one repeats the ENOENT text.
  auto status = build_authorization_continuity_status(platform, BackendMode::Local, store);
  EXPECT_EQ(status.kind, ContinuityKind::MatchingHost) << types::to_answer_form(status);
}

TEST(ComputerUseContinuity, StorePathIsBesideTheStorageFile) {
  EXPECT_EQ(computer_use_authorization_continuity_path("/d/settings.json"),
            fs::path("/d") / "computer_use_authorization_continuity.json");
  // A bare file name has an empty parent path, which is turned into "." here.
  EXPECT_EQ(computer_use_authorization_continuity_path("settings.json"),
            fs::path(".") / "computer_use_authorization_continuity.json");
}

}  // namespace
}  // namespace tolvex::testing
