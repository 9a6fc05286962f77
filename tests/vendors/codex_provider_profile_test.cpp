/*
 * Resolves Codex provider profiles from a config store, writes them out as a provider's own home
 * folder and checks the strings built from them. The fixture supplies a temporary home, put_store
 * sets the store, and resolve_codex_provider_profile turns an id into either the disk profile or a
 * managed one. Materialising a managed profile then writes config.toml and, if there is one,
 * auth.json, and returns the folder with extra command line arguments. The last test covers the
 * helpers for folder names, runtime keys and shell quoting.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "support/json_text.h"
#include "support/temp_dir.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::vendors::provider_profile {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CodexProfileTest : ::testing::Test {
  testing::TempHome home;
  // Built from home, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  fs::path app_home = home.home() / ".tolvex";
  void put_store(std::string_view text) { testing::write_file(app_home / "config.json", text); }
  fs::path provider_home(std::string_view id) { return app_home / "codex-provider-homes" / id; }
};

TEST_F(CodexProfileTest, ResolvesDiskAndManagedProfiles) {
  // No id, an empty one, a blank one and the marker with spaces around it all mean the disk
  // profile. No store has been written yet, so none is needed for it.
  for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>(""),
                                        std::optional<std::string>("  "), std::optional<std::string>(" __disk__ ")}) {
    auto profile = resolve_codex_provider_profile(id);
    ASSERT_TRUE(profile);
    EXPECT_TRUE(std::holds_alternative<DiskProfile>(*profile));
  }
  // The marker must match in case; in capitals it is looked up like any other id.
  EXPECT_EQ(resolve_codex_provider_profile("__DISK__").error(), "Codex provider __DISK__ not found");
  // A blank store counts as one without providers, not as a parse failure.
  put_store("  ");
  EXPECT_EQ(resolve_codex_provider_profile("p").error(), "Codex provider p not found");

  put_store(R"({"codex": {"providers": {
      "num": {"name": 5}, "blank": {"name": "  "}, "obj": {"name": " Obj ", "configToml": {}},
      "ok": {"name": " OK ", "configToml": "  model = \"m\"\n ", "authJson": "   "}}}})");
  EXPECT_EQ(resolve_codex_provider_profile("num").error(), "Codex provider num is missing a name");
  EXPECT_EQ(resolve_codex_provider_profile("blank").error(), "Codex provider blank is missing a name");
  // The message uses the trimmed name and not the id. A configToml that is an object instead of a
  // string is treated as empty.
  EXPECT_EQ(resolve_codex_provider_profile("obj").error(), "Codex provider Obj has empty configToml");
  auto ok = resolve_codex_provider_profile(" ok ");
  ASSERT_TRUE(ok) << ok.error();
  // Id, name and TOML text come back trimmed, and an authJson of spaces only becomes no auth at
  // all.
  EXPECT_EQ(std::get<ManagedProfile>(*ok), (ManagedProfile{"ok", "OK", "model = \"m\"", std::nullopt}));

  // A binding is returned even for an unknown id: the id then stands in for the name and the
  // status is "unavailable".
  EXPECT_EQ(codex_provider_binding_for_profile_id("gone"),
            (CodexProviderBinding{"gone", "managed", "gone", "unavailable"}));
  // A binding can be available although the profile does not resolve: "obj" fails above for its
  // empty configToml.
  EXPECT_EQ(codex_provider_binding_for_profile_id("obj"), (CodexProviderBinding{"obj", "managed", "Obj", "available"}));
  EXPECT_EQ(codex_provider_binding_for_profile_id(""),
            (CodexProviderBinding{"__disk__", "disk", "codex-tui/default-config", "available"}));

  put_store(R"({"codex": {"providers": 3}})");
  EXPECT_TRUE(resolve_codex_provider_profile("p").error().starts_with("failed to parse provider config "));
}

TEST_F(CodexProfileTest, MaterialisesOwnerOnlyFilesAndOverrides) {
  ManagedProfile profile{"p1", "P", "sandbox_mode = \"read-only\"\nmodel = \"gpt-x\"\n[t]\nmodel_provider = \"no\"",
                         R"({"OPENAI_API_KEY": "sk"})"};
  auto done = materialize_codex_provider_profile(profile);
  ASSERT_TRUE(done) << done.error();
  // The result has two layers: the outer one tells success from failure, the inner one whether
  // there was anything to write out.
  ASSERT_TRUE(*done);
  EXPECT_EQ((*done)->codex_home, provider_home("p1"));
  // Only top-level keys become overrides, so model_provider under [t] is left out. The model comes
  // first although the TOML names sandbox_mode first, and the single quotes keep the inner double
  // quotes from the shell.
  EXPECT_EQ((*done)->extra_args, R"(-c 'model="gpt-x"' -c 'sandbox_mode="read-only"')");
  for (const char* name : {"config.toml", "auth.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((provider_home("p1") / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(testing::read_file(provider_home("p1") / "auth.json"), R"({"OPENAI_API_KEY": "sk"})");

  // A profile without auth leaves no stale credentials behind.
  profile.auth_json.reset();
  profile.config_toml = "[t]\nmodel = \"x\"";
  done = materialize_codex_provider_profile(profile);
  ASSERT_TRUE(done);
  // The only model key is now inside [t], so there are no arguments at all, which is not the same
  // as an empty string.
  EXPECT_FALSE((*done)->extra_args);
  EXPECT_FALSE(fs::exists(provider_home("p1") / "auth.json"));

  // Bad texts are refused before anything is written.
  auto before = testing::read_file(provider_home("p1") / "config.toml");
  ManagedProfile bad_auth{"p1", "P", "model = 1", "{nope"};
  EXPECT_TRUE(materialize_codex_provider_profile(bad_auth).error().starts_with("invalid authJson for Codex provider P: "));
  ManagedProfile bad_toml{"p1", "P", "model = = 1", std::nullopt};
  EXPECT_TRUE(materialize_codex_provider_profile(bad_toml).error().starts_with("invalid Codex provider configToml: "));
  EXPECT_EQ(testing::read_file(provider_home("p1") / "config.toml"), before);

  auto disk = materialize_codex_provider_profile(DiskProfile{});
  ASSERT_TRUE(disk);
  // The disk profile succeeds with an empty inner value, as it has no home folder of its own.
  EXPECT_FALSE(*disk);
}

TEST_F(CodexProfileTest, FolderNamesRuntimeKeysAndEscaping) {
  // Besides separators, "..", trailing dots, control characters and the empty name, this refuses
  // the Windows device names in any case and even with an extension, as in Com1.txt.
  for (const char* id : {"a/b", "a\\b", "..", "a..b", "x.", ".", "con", "Com1.txt", "LPT9", "a\tb", "a|b", ""})
    EXPECT_FALSE(is_valid_provider_dir_name(id)) << id;
  // The device numbers run from 1 to 9, so COM0 and LPT10 are ordinary names, and "console" merely
  // begins with "con".
  for (const char* id : {"COM0", "LPT10", "console", ".hidden", "p-1"}) EXPECT_TRUE(is_valid_provider_dir_name(id)) << id;
  EXPECT_EQ(materialize_codex_provider_profile(ManagedProfile{"a/b", "n", "x = 1", {}}).error(),
            "invalid Codex provider id");

  EXPECT_EQ(codex_runtime_key("ws1", " p1 "), "codex::ws1::p1");
  // A blank id falls back to the disk marker, so the key keeps its three parts.
  EXPECT_EQ(codex_runtime_key("ws1", " "), "codex::ws1::__disk__");
  EXPECT_EQ(shell_escape_codex_arg("-c"), "-c");
  EXPECT_EQ(shell_escape_codex_arg("model_provider=openai"), "model_provider=openai");
  EXPECT_EQ(shell_escape_codex_arg(""), "''");
  EXPECT_EQ(shell_escape_codex_arg("a b"), "'a b'");
  // A single quote cannot stand inside single quotes. The quoting closes after it, adds the quote
  // in double quotes and opens again for s, and the shell joins the three pieces into one word.
  EXPECT_EQ(shell_escape_codex_arg("it's"), "'it'\"'\"'s'");
}

}  // namespace
}  // namespace tolvex::vendors::provider_profile
