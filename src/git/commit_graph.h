#pragma once
// The commits reachable from HEAD, counted from git's commit-graph file
// (objects/info/commit-graph: parents and commit times of every commit it
// holds) instead of reading each commit object. libgit2 reads that file too,
// but its time-ordered walk still visits every commit before the first one
// comes out; here a long history is counted in a millisecond or two.
//   auto reach = reach_by_commit_time(store_dir, head, 40, read_outside);
//   if (!reach) { /* walk as before */ }

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tolvex::git {

using RawOid = std::array<unsigned char, 20>;

// What a commit that the file does not hold (newer than the file) says of
// itself.
struct OutsideCommit {
  std::vector<RawOid> parents;
  std::int64_t time = 0;
};
// Reads such a commit; nothing when it cannot be read.
using ReadOutsideCommit = std::function<std::optional<OutsideCommit>(const RawOid&)>;

struct CommitReach {
  std::uint64_t count = 0;      // commits reachable from the start, itself included
  std::vector<RawOid> newest;   // the newest of them by commit time, newest first
};

// The reach of `start` in the repository whose common folder is `store_dir`,
// with its `newest` commits in the order a walk sorted by commit time gives.
// Nothing when the file is absent, not one SHA-1 file of its own (a split
// chain), malformed, or when history may be rewritten under it (a shallow or
// grafts file), when an outside commit cannot be read, or when two of the
// newest share a commit time (their order is the walk's own); the caller
// then walks.
std::optional<CommitReach> reach_by_commit_time(const std::filesystem::path& store_dir, const RawOid& start,
                                                std::size_t newest, const ReadOutsideCommit& read_outside);

}  // namespace tolvex::git
