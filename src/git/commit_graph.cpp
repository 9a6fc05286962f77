// git's commit-graph file, version 1 with SHA-1 ids: a header, a table of
// chunks, then the fan-out of ids by first byte (OIDF), the sorted ids
// (OIDL), each commit's data (CDAT: root tree, two parent positions, the
// generation and the commit time) and the further parents of octopus merges
// (EDGE); the other chunks are not needed here.

#include "git/commit_graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "core/fd.h"
#include "git_utils/repository_files.h"

namespace tolvex::git {

namespace {

constexpr std::uint32_t kChunkFanout = 0x4f494446;  // "OIDF"
constexpr std::uint32_t kChunkLookup = 0x4f49444c;  // "OIDL"
constexpr std::uint32_t kChunkData = 0x43444154;    // "CDAT"
constexpr std::uint32_t kChunkEdges = 0x45444745;   // "EDGE"
constexpr std::uint32_t kParentNone = 0x70000000;
constexpr std::uint32_t kMoreParents = 0x80000000;  // an EDGE position, or its list's last entry
constexpr std::size_t kHash = 20;
constexpr std::size_t kDataWidth = kHash + 16;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kChunkEntry = 12;

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// A read-only mapping of a whole file, unmapped with its last holder.
struct Mapping {
  const void* data = MAP_FAILED;
  std::size_t size = 0;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data != MAP_FAILED) ::munmap(const_cast<void*>(data), size);
  }
};

// The file, opened without blocking (links followed, as git follows them),
// mapped when it is a regular file exactly as long as its chunk table says:
// a pipe, a device or a sparse file grown past its content is none, and the
// walk answers. Only the pages the reach touches are read.
std::shared_ptr<Mapping> map_graph_file(const std::filesystem::path& path) {
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
  auto length = git_utils::commit_graph_length(fd.get());
  if (!length || *length != static_cast<std::uint64_t>(st.st_size)) return nullptr;
  auto mapping = std::make_shared<Mapping>();
  mapping->size = static_cast<std::size_t>(st.st_size);
  mapping->data = ::mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapping->data == MAP_FAILED) return nullptr;
  return mapping;
}

class GraphFile {
 public:
  static std::optional<GraphFile> parse(std::shared_ptr<Mapping> mapping) {
    GraphFile graph;
    graph.mapping_ = std::move(mapping);
    if (!graph.read_layout()) return std::nullopt;
    return graph;
  }

  std::uint32_t size() const { return count_; }

  std::optional<std::uint32_t> find(const RawOid& oid) const {
    std::uint32_t lo = oid[0] == 0 ? 0 : be32(at(fanout_) + 4 * (oid[0] - 1u));
    std::uint32_t hi = be32(at(fanout_) + 4 * std::size_t{oid[0]});
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      int order = std::memcmp(at(lookup_) + std::size_t{mid} * kHash, oid.data(), kHash);
      if (order == 0) return mid;
      if (order < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return std::nullopt;
  }

  RawOid oid(std::uint32_t pos) const {
    RawOid out;
    std::memcpy(out.data(), at(lookup_) + std::size_t{pos} * kHash, kHash);
    return out;
  }

  // The commit time: 34 bits, the top two in the low bits of the word that
  // holds the generation.
  std::int64_t time(std::uint32_t pos) const {
    const unsigned char* p = commit(pos) + kHash + 8;
    return static_cast<std::int64_t>((std::uint64_t{be32(p) & 3u} << 32) | be32(p + 4));
  }

  // Calls visit(position) for each parent; false when a position lies
  // outside the file.
  template <class Visit>
  bool parents(std::uint32_t pos, Visit&& visit) const {
    const unsigned char* p = commit(pos) + kHash;
    std::uint32_t first = be32(p), second = be32(p + 4);
    if (first == kParentNone) return true;
    if (first >= count_) return false;
    visit(first);
    if (second == kParentNone) return true;
    if (!(second & kMoreParents)) {
      if (second >= count_) return false;
      visit(second);
      return true;
    }
    for (std::size_t edge = second & ~kMoreParents;; ++edge) {
      if (edge >= edge_count_) return false;
      std::uint32_t entry = be32(at(edges_) + 4 * edge);
      std::uint32_t parent = entry & ~kMoreParents;
      if (parent >= count_) return false;
      visit(parent);
      if (entry & kMoreParents) return true;
    }
  }

 private:
  const unsigned char* at(std::size_t offset) const {
    return static_cast<const unsigned char*>(mapping_->data) + offset;
  }
  const unsigned char* commit(std::uint32_t pos) const { return at(data_) + std::size_t{pos} * kDataWidth; }

  bool read_layout() {
    const std::size_t size = mapping_->size;
    if (size < kHeader + kChunkEntry + kHash) return false;
    const unsigned char* head = at(0);
    if (std::memcmp(head, "CGPH", 4) != 0 || head[4] != 1 || head[5] != 1) return false;
    // A file that builds on others is part of a split chain.
    if (head[7] != 0) return false;
    const std::size_t chunks = head[6];
    const std::size_t table_end = kHeader + (chunks + 1) * kChunkEntry;
    const std::size_t content_end = size - kHash;  // the checksum follows
    if (table_end > content_end) return false;
    std::optional<std::pair<std::size_t, std::size_t>> fanout, lookup, data, edges;
    for (std::size_t i = 0; i < chunks; ++i) {
      const unsigned char* entry = at(kHeader + i * kChunkEntry);
      std::uint64_t begin = be64(entry + 4), end = be64(entry + kChunkEntry + 4);
      if (begin < table_end || begin > end || end > content_end) return false;
      std::pair<std::size_t, std::size_t> span{static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)};
      switch (be32(entry)) {
        case kChunkFanout: fanout = span; break;
        case kChunkLookup: lookup = span; break;
        case kChunkData: data = span; break;
        case kChunkEdges: edges = span; break;
        default: break;
      }
    }
    if (be32(at(kHeader + chunks * kChunkEntry)) != 0) return false;
    if (!fanout || !lookup || !data || fanout->second != 256 * 4) return false;
    fanout_ = fanout->first;
    std::uint32_t previous = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      std::uint32_t value = be32(at(fanout_) + 4 * b);
      if (value < previous) return false;
      previous = value;
    }
    count_ = previous;
    if (lookup->second != std::size_t{count_} * kHash || data->second != std::size_t{count_} * kDataWidth)
      return false;
    lookup_ = lookup->first;
    data_ = data->first;
    if (edges) {
      if (edges->second % 4 != 0) return false;
      edges_ = edges->first;
      edge_count_ = edges->second / 4;
    }
    return true;
  }

  std::shared_ptr<Mapping> mapping_;
  std::size_t fanout_ = 0, lookup_ = 0, data_ = 0, edges_ = 0, edge_count_ = 0;
  std::uint32_t count_ = 0;
};

bool path_present(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<CommitReach> reach_by_commit_time(const std::filesystem::path& store_dir, const RawOid& start,
                                                std::size_t newest, const ReadOutsideCommit& read_outside) {
  // libgit2 joins or cuts history at these; its walk then answers.
  if (path_present(store_dir / "shallow") || path_present(store_dir / "info" / "grafts")) return std::nullopt;
  auto mapping = map_graph_file(store_dir / "objects" / "info" / "commit-graph");
  if (!mapping) return std::nullopt;
  auto graph = GraphFile::parse(std::move(mapping));
  if (!graph) return std::nullopt;

  const std::uint32_t in_graph = graph->size();
  std::vector<std::uint8_t> seen(in_graph, 0);
  std::vector<std::uint32_t> pending;
  // Commits newer than the file, read from their objects; few unless the
  // file is old.
  std::set<RawOid> outside_seen;
  std::vector<RawOid> outside_pending, outside;
  auto reach = [&](const RawOid& oid) {
    if (auto pos = graph->find(oid)) {
      if (!seen[*pos]) {
        seen[*pos] = 1;
        pending.push_back(*pos);
      }
    } else if (outside_seen.insert(oid).second) {
      outside_pending.push_back(oid);
    }
  };
  // (time, position); outside commits come after the file's positions.
  std::vector<std::pair<std::int64_t, std::size_t>> times;
  reach(start);
  while (!outside_pending.empty()) {
    RawOid oid = outside_pending.back();
    outside_pending.pop_back();
    auto commit = read_outside(oid);
    if (!commit) return std::nullopt;
    times.emplace_back(commit->time, std::size_t{in_graph} + outside.size());
    outside.push_back(oid);
    for (const auto& parent : commit->parents) reach(parent);
  }
  bool consistent = true;
  while (!pending.empty() && consistent) {
    std::uint32_t pos = pending.back();
    pending.pop_back();
    times.emplace_back(graph->time(pos), pos);
    consistent = graph->parents(pos, [&](std::uint32_t parent) {
      if (seen[parent]) return;
      seen[parent] = 1;
      pending.push_back(parent);
    });
  }
  if (!consistent) return std::nullopt;

  CommitReach answer;
  answer.count = times.size();
  std::size_t kept = std::min(newest, times.size());
  // One more than kept: a tie at the edge leaves open which commit is in.
  std::size_t ordered = std::min(kept + 1, times.size());
  std::partial_sort(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(ordered), times.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 1; i < ordered; ++i)
    if (times[i - 1].first == times[i].first) return std::nullopt;
  answer.newest.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    std::size_t at = times[i].second;
    answer.newest.push_back(at < in_graph ? graph->oid(static_cast<std::uint32_t>(at)) : outside[at - in_graph]);
  }
  return answer;
}

}  // namespace tolvex::git
