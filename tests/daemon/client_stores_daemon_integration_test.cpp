// The page's client stores through the real tolvex_daemon: each data folder
// keeps its own, so a daemon on another folder never reads what the window
// or another daemon keeps; the daemon on the window's own data folder shares
// the window's; and a folder in use before takes along, once, what its
// daemon kept in the window's folder then.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/daemon_client.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "tolvex/version.h"

namespace tolvex::daemon {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::DaemonClient;
using tolvex::testing::DaemonProcess;
using tolvex::testing::json_of;
using tolvex::testing::read_file;

struct Served {
  std::unique_ptr<DaemonProcess> daemon;
  std::unique_ptr<DaemonClient> client;
};

Served serve(const fs::path& data_dir) {
  Served s;
  s.daemon = DaemonProcess::start({.data_dir = data_dir});
  if (s.daemon) s.client = DaemonClient::connect(*s.daemon);
  return s;
}

TEST(DaemonClientStores, EachDataFolderKeepsItsOwnAndTheWindowsFolderSharesTheWindows) {
  tolvex::testing::TempHome home;
  const auto window_layout = home.home() / ".tolvex" / "client" / "layout.json";
  tolvex::testing::write_file(window_layout, R"({"openTabs:window:main": {"w": {"active": "git", "extra": []}}})");

  auto a = serve(home.root() / "a");
  auto b = serve(home.root() / "b");
  // The window's data folder as the window finds it.
  auto own = serve(home.data() / tolvex::kIdentifier);
  for (auto* s : {&a, &b, &own}) ASSERT_TRUE(s->client);

  // A fresh folder reads nothing, not the window's.
  EXPECT_EQ(a.client->result("client_store_read", {{"store", "layout"}}), json(nullptr));
  EXPECT_EQ(a.client->result("client_store_patch", {{"store", "layout"}, {"patch", {{"sidebarWidth", 300}}}}),
            json(nullptr));
  EXPECT_EQ(json_of(read_file(home.root() / "a" / "client" / "layout.json")), json({{"sidebarWidth", 300}}));
  // Nor another daemon's.
  EXPECT_EQ(b.client->result("client_store_read", {{"store", "layout"}}), json(nullptr));
  // The window's own folder shares the window's stores, where they always were.
  auto shared = own.client->result("client_store_read", {{"store", "layout"}});
  EXPECT_EQ(shared, json_of(read_file(window_layout))) << shared;
  EXPECT_EQ(json_of(read_file(window_layout)).count("sidebarWidth"), 0u);
  // A bad name is still refused before any folder is touched.
  EXPECT_EQ(b.client->result("client_store_write", {{"store", "../x"}, {"data", 1}}),
            json("error: Invalid client store name: ../x"));
  EXPECT_TRUE(fs::is_empty(home.root() / "b" / "client"));
  EXPECT_FALSE(fs::exists(home.root() / "b" / "x.json"));
}

// A store the daemon cannot read (a link, broken JSON) is the read's error,
// and a patch then writes a file of the store's own, as a write does: it does
// not fail for good. A broken file is kept aside; a link's target stays.
TEST(DaemonClientStores, APatchOfAStoreItCannotReadWritesOneOfItsOwn) {
  tolvex::testing::TempHome home;
  const auto data = home.root() / "d";
  const auto elsewhere = home.root() / "elsewhere.json";
  tolvex::testing::write_file(elsewhere, R"({"theirs": 1})");
  fs::create_directories(data / "client");
  fs::create_symlink(elsewhere, data / "client" / "layout.json");
  tolvex::testing::write_file(data / "client" / "threads.json", "{broken");
  auto s = serve(data);
  ASSERT_TRUE(s.client);
  for (const char* store : {"layout", "threads"}) {
    SCOPED_TRACE(store);
    EXPECT_TRUE(s.client->result("client_store_read", {{"store", store}}).is_string());
    EXPECT_EQ(s.client->result("client_store_patch", {{"store", store}, {"patch", {{"kept", true}}}}), json(nullptr));
    EXPECT_EQ(s.client->result("client_store_read", {{"store", store}}), json({{"kept", true}}));
  }
  EXPECT_FALSE(fs::is_symlink(data / "client" / "layout.json"));
  EXPECT_EQ(read_file(elsewhere), R"({"theirs": 1})");
  std::size_t aside = 0;
  for (const auto& e : fs::directory_iterator(data / "client"))
    if (e.path().filename().string().starts_with("threads.json.corrupt-")) aside += read_file(e.path()) == "{broken";
  EXPECT_EQ(aside, 1u);
}

TEST(DaemonClientStores, AFolderInUseBeforeTakesItsEarlierStoresAlongOnce) {
  tolvex::testing::TempHome home;
  const auto earlier = home.home() / ".tolvex" / "client";
  tolvex::testing::write_file(earlier / "threads.json", R"({"names": {"t1": "kept"}})");
  const auto used = home.root() / "used";
  tolvex::testing::write_file(used / "settings.json", "{}");
  const auto fresh = home.root() / "fresh";
  {
    auto s = serve(used);
    ASSERT_TRUE(s.client);
    EXPECT_EQ(s.client->result("client_store_read", {{"store", "threads"}}), json({{"names", {{"t1", "kept"}}}}));
    EXPECT_EQ(s.client->result("client_store_patch", {{"store", "threads"}, {"patch", {{"pinned", {"t1"}}}}}),
              json(nullptr));
    // A fresh folder takes nothing, at its first start nor at a later one,
    // when its own files are there.
    for (int start = 0; start < 2; ++start) {
      auto f = serve(fresh);
      ASSERT_TRUE(f.client);
      EXPECT_EQ(f.client->result("client_store_read", {{"store", "threads"}}), json(nullptr)) << start;
      ASSERT_TRUE(f.client->result("update_app_settings", {{"settings", f.client->result("get_app_settings", json::object())}}).is_object());
      ASSERT_TRUE(fs::exists(fresh / "settings.json"));
    }
  }
  // The window's copy is the window's again; the folder's own goes on.
  EXPECT_EQ(json_of(read_file(earlier / "threads.json")), json({{"names", {{"t1", "kept"}}}}));
  tolvex::testing::write_file(earlier / "threads.json", R"({"names": {"t1": "the window's"}})");
  auto again = serve(used);
  ASSERT_TRUE(again.client);
  EXPECT_EQ(again.client->result("client_store_read", {{"store", "threads"}}),
            json({{"names", {{"t1", "kept"}}}, {"pinned", {"t1"}}}));
}

}  // namespace
}  // namespace tolvex::daemon
