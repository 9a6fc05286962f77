// The thread titles store: normalisation, the forms a file may hold, moving a
// title, concurrent writers, and list_thread_titles as the page calls it.
#include "codex_threads/thread_titles_core.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

#include <csignal>
#include <functional>

#include <sys/stat.h>

#include "core/env.h"
#include "core/process.h"
#include "support/helper_process.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_threads {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Parent directories are made first, so a store in a nested client directory can be written in one
// call. The temporary stream closes at the end of its statement, so the text is in the file when
// the function returns. A file already there is emptied and rewritten in place, which keeps its
// mode.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ThreadTitles, Normalisation) {
  const std::string hundred(100, 'a');
  const std::string eighty(80, 'b');
  // The limit is 80 characters, and the trim comes after the cut. With 79 letters and " tail", the
  // 80th character is the space, so the cut leaves a trailing blank and the result is 79 letters.
  // Runs of white space collapse to one space, and the no-break, ideographic and line separator
  // characters count as white space too.
  struct Case {
    std::string in, out;
  } cases[] = {
      {hundred, std::string(80, 'a')},
      {"  Fix \n the\tbuild   ", "Fix the build"},
      {"   ", ""},
      {eighty + " and more words", eighty},
      {std::string(79, 'c') + " tail", std::string(79, 'c')},
      {"\u00a0wide\u3000space\u2028here\u00a0", "wide space here"},
      {"über 日本語", "über 日本語"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_title(c.in), c.out) << c.in;
}

TEST(ThreadTitles, FormsAFileMayHold) {
  testing::TempDir dir;
  auto path = dir / "thread_titles.json";
  // An object is read either as a flat map of ids to titles or, when versioned, through its
  // "titles" key with other keys ignored. A version without titles is an empty store, not a thread
  // named "version". Blank text is empty as well, while a scalar, a "titles" that is no object, or
  // text missing its last brace is an error.
  struct Case {
    std::string text;
    std::optional<std::string> titles;  // the titles read, as JSON text; none: the parse error
  } cases[] = {
      {"", "{}"},
      {"  \n", "{}"},
      {"{}", "{}"},
      {R"({"t1":"One","t2":"Two"})", R"({"t1":"One","t2":"Two"})"},
      {R"({"version":1,"titles":{"t1":"One"},"other":3})", R"({"t1":"One"})"},
      {R"({"version":2})", "{}"},
      {R"("a string")", std::nullopt},
      {"42", std::nullopt},
      {R"({"titles":5})", std::nullopt},
      {R"({"version":1,"titles":{"t1":"One"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case goes through the same path, so each read has to reflect what the file holds now.
    write_text(path, c.text);
    auto store = read_store(path);
    if (!c.titles) {
      ASSERT_FALSE(store) << c.text;
      EXPECT_EQ(store.error(), "Failed to parse thread title mappings file");
      continue;
    }
    ASSERT_TRUE(store) << c.text << ": " << store.error();
    EXPECT_EQ(testing::json_text(json(store->titles)), *c.titles) << c.text;
  }
  // A file that does not exist is no error: it reads as an empty store of version 1, which lets
  // the first change start from nothing.
  auto missing = read_store(dir / "none.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->version, 1);
  EXPECT_TRUE(missing->titles.empty());
}

TEST(ThreadTitles, SettingMovingAndListing) {
  testing::TempDir dir;
  auto path = dir / "client" / "thread_titles.json";
  // The earlier form is listed, and rewritten versioned by the next change.
  write_text(path, R"({"old":"Old title","  ":"blank id","t0":"   "})");
  // The listing leaves out entries with a blank id or a blank title, but only from its answer; the
  // file still holds them after the next change.
  auto listed = list_thread_titles_at(path);
  ASSERT_TRUE(listed);
  EXPECT_EQ(testing::json_text(json(*listed)), R"({"old":"Old title"})");

  // The id is trimmed and the title normalised before both are stored, and the caller gets back
  // the title as stored.
  EXPECT_EQ(upsert_thread_title_at(path, " t1 ", "  First\ttitle ").value_or(""), "First title");
  // Blank ids and titles are judged after trimming and refused without a write, as the exact file
  // text compared next shows.
  EXPECT_EQ(upsert_thread_title_at(path, "  ", "x").error(), "threadId is required");
  EXPECT_EQ(upsert_thread_title_at(path, "t1", " \n ").error(), "title is required");
  // The whole text is compared: keys in sorted order, an indent of two spaces and no line break at
  // the end. The blank entries of the earlier form are carried over, so a change loses nothing it
  // does not understand.
  EXPECT_EQ(testing::read_file(path),
            "{\n  \"version\": 1,\n  \"titles\": {\n    \"  \": \"blank id\",\n    \"old\": \"Old title\",\n"
            "    \"t0\": \"   \",\n    \"t1\": \"First title\"\n  }\n}");

  // Onto an id that has a title: that one stays, the old entry goes.
  ASSERT_TRUE(rename_thread_title_at(path, "old", "t1"));
  // Onto a new id: the title moves.
  ASSERT_TRUE(upsert_thread_title_at(path, "t2", "Second"));
  ASSERT_TRUE(rename_thread_title_at(path, "t2", "t3"));
  listed = list_thread_titles_at(path);
  ASSERT_TRUE(listed);
  // "t1" keeps "First title" and does not take "Old title", "old" is gone, and "Second" is found
  // only under its new id.
  EXPECT_EQ(testing::json_text(json(*listed)), R"({"t1":"First title","t3":"Second"})");

  // From an id without a title, or onto itself: the file is not written.
  auto before = testing::read_file(path);
  // The time stamp is taken beside the text because a rewrite with the same bytes would leave the
  // text equal.
  auto written_at = fs::last_write_time(path);
  ASSERT_TRUE(rename_thread_title_at(path, "nobody", "t9"));
  // The ids are trimmed before they are compared, so " t1 " is the same id as "t1" and nothing
  // moves.
  ASSERT_TRUE(rename_thread_title_at(path, "t1", " t1 "));
  EXPECT_EQ(testing::read_file(path), before);
  EXPECT_EQ(fs::last_write_time(path), written_at);
  // No file: nothing to move, nothing written.
  ASSERT_TRUE(rename_thread_title_at(dir / "none.json", "a", "b"));
  EXPECT_FALSE(fs::exists(dir / "none.json"));
}

// The titles people give are theirs alone, as the client stores beside them
// are: a new file, an earlier one readable by all, and the file a link names
// (the link stays) all end readable by the user only.
TEST(ThreadTitles, TheStoreIsReadableByItsUserAlone) {
  testing::TempDir dir;
  // `make` puts the path into its starting state before the first title is set; for a new file it
  // does nothing, and the change has to create the directories itself.
  struct Case {
    const char* what;
    std::function<void(const fs::path& path)> make;
  };
  const Case cases[] = {
      {"a new file", [](const fs::path&) {}},
      {"an earlier file readable by all",
       [](const fs::path& path) {
         write_text(path, R"({"version":1,"titles":{}})");
         fs::permissions(path, fs::perms(0644));
       }},
      {"a link to a file readable by all",
       [&](const fs::path& path) {
         // The target lies outside the directory of the link, so a change has to follow the link
         // to reach it.
         write_text(dir / "kept" / "titles.json", R"({"version":1,"titles":{}})");
         fs::permissions(dir / "kept" / "titles.json", fs::perms(0644));
         fs::create_directories(path.parent_path());
         fs::create_symlink(dir / "kept" / "titles.json", path);
       }},
  };
  // Each case gets a numbered directory of its own. The link is the third case and so lands in
  // "2", which the check after the loop relies on: reordering the cases means changing that path.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto path = dir / std::to_string(n++) / "client" / "thread_titles.json";
    c.make(path);
    ASSERT_TRUE(upsert_thread_title_at(path, "t1", "A private name"));
    // stat follows links, so for the linked case this is the mode of the file that holds the
    // titles, not of the link.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission bits for user, group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::json_text(json(list_thread_titles_at(path).value())), R"({"t1":"A private name"})");
  }
  // Had the change renamed a new file over the path, the link itself would be gone and the target
  // left with its old contents.
  EXPECT_TRUE(fs::is_symlink(dir / "2" / "client" / "thread_titles.json"));
}

TEST(ThreadTitles, AFileThatDoesNotParseIsKeptAsideBeforeItIsReplaced) {
  testing::TempDir dir;
  auto path = dir / "thread_titles.json";
  // This is well-formed JSON, but "titles" is a number, so it fails as a store and not as JSON.
  write_text(path, R"({"titles": 5})");
  EXPECT_EQ(list_thread_titles_at(path).error(), "Failed to parse thread title mappings file");
  // The change succeeds where the listing fails: it starts from an empty store, so "t1" is the
  // only title afterwards.
  ASSERT_TRUE(upsert_thread_title_at(path, "t1", "Kept"));
  std::vector<std::string> aside;
  // The name carries a suffix after "corrupt-" that the test does not know, so the directory is
  // searched by prefix.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("thread_titles.json.corrupt-"))
      aside.push_back(testing::read_file(entry.path()));
  // Exactly one copy, with its bytes unchanged, is left by the failed listing and the change
  // together.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0], R"({"titles": 5})");
  EXPECT_EQ(testing::json_text(json(list_thread_titles_at(path).value())), R"({"t1":"Kept"})");
}

// Something in the store's place that is no file of titles (a pipe nobody
// writes, a file far beyond any store's size) is said, at once, by the
// listing and by a change, and a change then leaves it as it is.
TEST(ThreadTitles, APipeOrAHugeFileInTheStoresPlaceIsSaidAndNotWaitedOn) {
  testing::TempDir dir;
  auto fifo = dir / "fifo" / "thread_titles.json";
  fs::create_directories(fifo.parent_path());
  // Opening a pipe for reading normally blocks until some process opens it for writing. None does
  // here, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto huge = dir / "huge" / "thread_titles.json";
  fs::create_directories(huge.parent_path());
  { std::ofstream(huge, std::ios::binary) << "{}"; }
  // The file grows to 2^33 bytes, which is 8 GiB, without that much data being written. It begins
  // with "{}", so it has to be turned down for its size and not for its first bytes.
  fs::resize_file(huge, std::uint64_t{1} << 33);
  for (const auto& path : {fifo, huge}) {
    SCOPED_TRACE(path.string());
    auto listed = list_thread_titles_at(path);
    ASSERT_FALSE(listed);
    // This is the read error, not the parse error. The difference matters because a store that
    // does not parse is set aside and replaced, while one that cannot be read makes the change
    // fail.
    EXPECT_TRUE(listed.error().starts_with("Failed to read thread titles: ")) << listed.error();
    EXPECT_FALSE(upsert_thread_title_at(path, "t1", "One"));
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::file_size(huge), std::uint64_t{1} << 33);
}

// A change after an outside edit applies to the edited file, however the
// edit was made, and a change that changes nothing leaves the file alone.
TEST(ThreadTitles, AChangeSeesAnOutsideEditOfTheFile) {
  // `edit` runs between two changes made by this same process, so titles remembered from the first
  // change would show up as a wrong result after the second.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;
    const char* titles;  // after the edit and a title "t2"
  } cases[] = {
      {"replaced",
       [](const fs::path& p) {
         // The rename puts another file under the same name, so the path leads to a new inode.
         write_text(p.string() + ".new", R"({"version":1,"titles":{"t1":"One","x":"Outside"}})");
         fs::rename(p.string() + ".new", p);
       },
       R"({"t1":"One","t2":"Two","x":"Outside"})"},
      {"rewritten in place, shorter",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << R"({"t1":"Once more"})"; },
       R"({"t1":"Once more","t2":"Two"})"},
      {"rewritten in place, same size, time stamp moved back",
       [](const fs::path& p) {
         // "Uno" is as long as "One", so the size stays the same and cannot give the edit away.
         auto text = testing::read_file(p);
         auto at = text.find("One");
         text.replace(at, 3, "Uno");
         auto stamp = fs::last_write_time(p);
         // Adding the `in` flag opens the file without truncating it, so the bytes are overwritten
         // in the same inode. With the time stamp then set five seconds back, neither size, inode
         // nor a later modification time tells of the edit.
         std::ofstream(p, std::ios::binary | std::ios::in) << text;
         fs::last_write_time(p, stamp - std::chrono::seconds(5));
       },
       R"({"t1":"Uno","t2":"Two"})"},
      {"removed", [](const fs::path& p) { fs::remove(p); }, R"({"t2":"Two"})"},
      {"broken", [](const fs::path& p) { write_text(p, "{"); }, R"({"t2":"Two"})"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto path = dir / "thread_titles.json";
    ASSERT_TRUE(upsert_thread_title_at(path, "t1", "One"));
    c.edit(path);
    // After "removed" and "broken" the change still succeeds and starts from an empty store, which
    // is why "t1" is missing from those expected titles.
    ASSERT_TRUE(upsert_thread_title_at(path, "t2", "Two")) << c.name;
    auto listed = list_thread_titles_at(path);
    ASSERT_TRUE(listed) << c.name << ": " << listed.error();
    EXPECT_EQ(testing::json_text(json(*listed)), c.titles) << c.name;
  }

  testing::TempDir dir;
  auto path = dir / "thread_titles.json";
  ASSERT_TRUE(upsert_thread_title_at(path, "t1", "One"));
  auto written_at = fs::last_write_time(path);
  // A write by way of a new file would change the inode, and a write in place would change the
  // time stamp, so both are compared.
  struct stat st_before{};
  ASSERT_EQ(::stat(path.c_str(), &st_before), 0);
  // " One " normalises to the title already stored. The caller still gets "One" back, although
  // nothing is written.
  EXPECT_EQ(upsert_thread_title_at(path, "t1", " One ").value_or(""), "One");
  struct stat st_after{};
  ASSERT_EQ(::stat(path.c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_before.st_ino) << "the same title again is not written";
  EXPECT_EQ(fs::last_write_time(path), written_at);
}

TEST(ThreadTitles, ConcurrentWritersLoseNoTitle) {
  testing::TempDir dir;
  auto path = dir / "thread_titles.json";
  // Four writers with 25 ids each make 100 distinct ids. If two writers read the same store and
  // both wrote it back, one title would vanish and the count would fall short.
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  // The lambda copies `w`, which changes as the loop goes on, and refers to `path`, which outlives
  // the threads because they are joined below.
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(upsert_thread_title_at(path, "w" + std::to_string(w) + "-" + std::to_string(i), "Title"));
    });
  for (auto& t : writers) t.join();
  auto listed = list_thread_titles_at(path);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), static_cast<std::size_t>(kWriters * kEach));
}

// This test program started again as a title writer (the helper test below):
// `count` titles named "<prefix>-<i>" into the store at `path`, or titles
// without end when count is 0.
std::unique_ptr<process::Child> title_writer(const fs::path& path, const std::string& prefix, int count) {
  // The DISABLED_ prefix keeps the helper out of ordinary runs. It takes its arguments from the
  // environment, since a test body has no parameters.
  auto child = testing::spawn_helper_test("ThreadTitlesHelper.DISABLED_Write",
                                          {{"TOLVEX_TITLES_HELPER_PATH", path.string()},
                                           {"TOLVEX_TITLES_HELPER_PREFIX", prefix},
                                           {"TOLVEX_TITLES_HELPER_COUNT", std::to_string(count)}});
  // EXPECT is used because an ASSERT returns without a value and cannot stand in a function that
  // returns one. The caller has to check for null.
  EXPECT_TRUE(child) << (child ? "" : child.error());
  return child ? std::move(*child) : nullptr;
}

TEST(ThreadTitles, TwoProgramsLoseNoTitleAndAKilledWriterLeavesAWholeFile) {
  testing::TempDir dir;
  auto path = dir / "thread_titles.json";
  // Both children are started before either is waited for, so their writes can overlap.
  auto a = title_writer(path, "a", 40);
  auto b = title_writer(path, "b", 40);
  ASSERT_TRUE(a && b);
  auto sa = a->wait(testing::hang_deadline());
  auto sb = b->wait(testing::hang_deadline());
  ASSERT_TRUE(sa && sa->success());
  ASSERT_TRUE(sb && sb->success());
  // The prefixes keep the ids apart, so 40 and 40 must make 80.
  EXPECT_EQ(list_thread_titles_at(path).value().size(), 80u);

  // Killed while it writes without end: the store is the one before or after
  // some write, never a part of one.
  auto endless = title_writer(path, "k", 0);
  ASSERT_TRUE(endless);
  // With 80 titles there already, more than 120 means the endless writer has added over 40, so the
  // kill falls in the middle of its work. A listing that fails only leads to another try.
  ASSERT_TRUE(testing::eventually([&] {
    auto listed = list_thread_titles_at(path);
    return listed && listed->size() > 120;
  }));
  ::kill(endless->pid(), SIGKILL);
  (void)endless->wait(testing::hang_deadline());
  // A partly written file would fail to parse here. Titles are only ever added in this test, so
  // the count cannot be lower than the one seen before the kill.
  auto store = read_store(path);
  ASSERT_TRUE(store) << store.error();
  EXPECT_GT(store->titles.size(), 120u);
  EXPECT_TRUE(store->titles.contains("a-39") && store->titles.contains("b-39"));
}

TEST(ThreadTitlesHelper, DISABLED_Write) {
  fs::path path = env::get_or("TOLVEX_TITLES_HELPER_PATH", "");
  auto prefix = env::get_or("TOLVEX_TITLES_HELPER_PREFIX", "x");
  int count = std::stoi(env::get_or("TOLVEX_TITLES_HELPER_COUNT", "1"));
  // A count of 0 makes the condition true for good, and only a kill ends the loop. A failed ASSERT
  // ends the test, and the parent sees that as a child without success.
  for (int i = 0; count == 0 || i < count; ++i)
    ASSERT_TRUE(upsert_thread_title_at(path, prefix + "-" + std::to_string(i), "Title " + std::to_string(i)));
}

TEST(ThreadTitles, ListedThroughTheProgramAndForwardedInRemoteMode) {
  testing::TempHome home;
  write_text(home.home() / ".tolvex" / "client" / "thread_titles.json",
             R"({"version":1,"titles":{"t1":"  One  "}})");
  testing::ProgramDispatcher local(home);
  // The stored "  One  " comes back as "One", so titles are normalised when listed as well as when
  // set.
  auto answer = local.call("list_thread_titles", {{"workspaceId", "w1"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->text(), R"({"t1":"One"})");
  EXPECT_FALSE(local.call("list_thread_titles", json::object()));

  // Both values are captured by reference and declared before the dispatcher that uses them, so
  // the reply can be changed later without building a second one.
  json calls = json::array();
  json reply = {{"t9", "Remote"}};
  testing::ProgramDispatcher remote(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
    wiring.remote.active = [] { return true; };
    wiring.remote.call = [&](std::string_view method, const json& params) -> Result<json> {
      calls.push_back({{"method", method}, {"params", params}});
      return reply;
    };
  });
  answer = remote.call("list_thread_titles", {{"workspaceId", "w1"}});
  ASSERT_TRUE(answer) << answer.error();
  // The local store under the same home still holds "t1", so an answer with only "t9" shows that
  // it was not read or merged in.
  EXPECT_EQ(answer->text(), R"({"t9":"Remote"})");
  EXPECT_EQ(testing::json_text(calls), R"([{"method":"list_thread_titles","params":{"workspaceId":"w1"}}])");
  // A title that is a number does not fit the expected map, so the remote answer is checked before
  // it is passed on.
  reply = {{"t9", 5}};
  answer = remote.call("list_thread_titles", {{"workspaceId", "w1"}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("Invalid thread titles payload: ")) << answer.error();
}

}  // namespace
}  // namespace tolvex::codex_threads
