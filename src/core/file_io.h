#pragma once
// Whole-file reads and the one atomic writer every file of the system goes
// through: a uniquely named temporary file in the target's folder, created
// exclusively, written, flushed to disk and renamed over the target. Readers
// see the old file or the new one, never a part of either.
//
//   TRY(core::write_string_atomically(dir / "settings.json", text));
//   TRY(core::replace_file_atomically(home / "auth.json", text, {.new_file_mode = 0600}));
//
// The temporary is ".{name}.{uuid}.tmp". It is removed on every failure; one
// left by a writer that was killed is removed by a later writer of the same
// file once it is older than kStaleTemporaryAfter.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace tolvex::core {

// "No such file or directory (os error 2)": operating-system errors in one form.
std::string os_error_text(int error_number);
Error last_os_error();  // errno as it is now, kept with the text
std::string os_error_text(const std::error_code& ec);

// Paths from outside text. The system calls take C strings, so a NUL would
// make them act on a shorter name ("a\0b" as "a"): every reader and writer
// here refuses one (EINVAL with kNulPathText), and a command turns its text
// into a path with path_from_text or absolute_path_from_text.
inline constexpr std::string_view kNulPathText = "file name contained an unexpected NUL byte";
Status refuse_nul_path(std::string_view path);
Result<std::filesystem::path> path_from_text(std::string_view text);
// The same for a path that must be absolute, taken as sent (not trimmed):
// "{label} cannot be empty." for a blank text, "{label} must be absolute."
// for a relative one, which would land beside the program.
Result<std::filesystem::path> absolute_path_from_text(std::string_view text, std::string_view label);

// Everything left to read from an open descriptor; the error is the OS text
// with its errno.
Result<std::string> read_fd_bytes(int fd);
// Every byte to an open descriptor, across short writes and interruptions.
Status write_fd_bytes(int fd, std::string_view bytes);
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// A file named from outside, read whole: opened without blocking (a FIFO with
// no writer, a device), checked to be a regular file ("not a regular file")
// and read up to `cap` bytes ("file is larger than {cap} bytes"), so no file
// without an end can hold the caller or fill the memory. Both refusals are OS
// errors (EINVAL and EFBIG; a folder is EISDIR), as a failed open is.
Result<std::string> read_regular_file_capped(const std::filesystem::path& path, std::uint64_t cap);
// The first `bytes` bytes (fewer in a shorter file) of a regular file, opened
// without blocking (a FIFO named as a program); none for anything else. What
// a "#!" line's reader needs: the kernel reads no more of a script either.
std::optional<std::string> read_regular_file_head(const std::filesystem::path& path, std::size_t bytes);
// The same for the entry `name` of the folder open at dir_fd, itself no link
// (ELOOP for one): a program's own record in its own folder, where a link
// could only lead the read somewhere else.
Result<std::string> read_regular_file_capped_at(int dir_fd, const std::string& name, std::uint64_t cap);
// The same for a path a check resolved (canonical, every link followed):
// the file opened must be at that very path, so a folder on the way swapped
// for a link after the check cannot lead the read into `.git` or out of the
// checked root ("the file moved after it was checked").
Result<std::string> read_checked_file_capped(const std::filesystem::path& resolved, std::uint64_t cap);

// The same for a file already open at fd (opened without blocking): the one
// capped reader the others use. A file over the cap fails with EFBIG.
Result<std::string> read_fd_capped(int fd, std::uint64_t cap);

inline constexpr std::chrono::seconds kStaleTemporaryAfter{30};

// Where a chain of symbolic links ends (the path itself when it is no link);
// the end need not exist. "Too many levels of symbolic links" past 40 links.
Result<std::filesystem::path> final_link_target(const std::filesystem::path& path);

// The store's form: writes where a link points (the link stays), creates the
// target's folder, mode 0666 before the umask.
// Error texts are the operating system's, or "Storage path has no parent: {}"
// / "Storage path has invalid filename: {}".
Status write_string_atomically(const std::filesystem::path& target, std::string_view contents);

struct ReplaceOptions {
  // Mode of a file that does not exist yet, or that replaces a link (before
  // the umask for 0666; exactly this mode for anything stricter, such as 0600).
  mode_t new_file_mode = 0666;
  // Write to the final target of a symbolic link instead of replacing the link.
  bool through_symlink = false;
  // Create the target's folder when missing.
  bool create_parent = false;
  // Secrets: end with new_file_mode even when the file existed with another.
  bool force_mode = false;
};

// Keeps the permission bits of an existing regular file. Errors are the
// operating system's texts.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view contents,
                               const ReplaceOptions& options = {});

// Appends bytes to a file (created with mode 0666 before the umask when
// missing) in one write, then flushes it to disk: a reader never sees half of
// what one call appended, short of a crash in the middle. Errors are the
// operating system's texts.
Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

// For callers whose error texts name the step that failed.
enum class AtomicWriteStep : std::uint8_t {
  Prepare,         // the target's folder
  WriteTemporary,  // create, write or flush the temporary file
  Replace,         // put it in the target's place (also: the target is a folder)
};
struct AtomicWriteError {
  AtomicWriteStep step;
  std::filesystem::path temporary;  // empty before it was named
  std::string text;                 // the operating system's text
};
std::expected<void, AtomicWriteError> replace_file_atomically_in_steps(const std::filesystem::path& target,
                                                                       std::string_view contents,
                                                                       const ReplaceOptions& options = {});

// The same inside an open folder: the temporary file and the rename are
// relative to dir_fd, so the folder cannot be swapped for a link in between,
// and whatever entry `name` is (a link included) is replaced, not followed.
Status replace_file_atomically_at(int dir_fd, const std::string& name, std::string_view contents,
                                  mode_t new_file_mode = 0666);


// Confined descent: the folder `rel` below dir_fd, opened one component at a
// time with O_NOFOLLOW, so no link on the way is taken ("." vanishes; ".." is
// EXDEV). With `create`, missing folders are made (mode 0777 before the
// umask). A link where a folder should be fails with ELOOP; other failures
// keep their errno.
Result<UniqueFd> open_dir_beneath(int dir_fd, const std::filesystem::path& rel, bool create = false);

// The same from a path that is trusted as it is (the first folder is opened
// by path, everything below it by descriptor).
Result<UniqueFd> open_dir_beneath(const std::filesystem::path& base, const std::filesystem::path& rel,
                                  bool create = false);

// A file or folder below dir_fd by a path every component of which is a real
// entry: no link is taken on the way or at its end (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else one
// O_NOFOLLOW step at a time), so a folder swapped for a link after a check
// fails with ELOOP instead of leading elsewhere. `flags` are open's; the
// descriptor is close-on-exec. An empty `rel` opens dir_fd's own folder.
Result<UniqueFd> open_beneath(int dir_fd, const std::filesystem::path& rel, int flags);
// The way without openat2 (tests reach it directly: the kernels they run on
// have the call).
Result<UniqueFd> open_beneath_by_steps(int dir_fd, const std::filesystem::path& rel, int flags);

// The names in the folder open at dir_fd ("." and ".." left out), read
// through a copy of the descriptor. Errors keep their errno.
Result<std::vector<std::string>> entry_names_at(int dir_fd);
// As entry_names_at, but a listing that fails part-way keeps the names read
// before the failure, and `error` (never null) holds the failure's text
// (empty when the listing read to its end).
std::vector<std::string> entry_names_so_far_at(int dir_fd, std::string* error);

// Removes the entry `name` of dir_fd and, when it is a folder, everything below
// it, through descriptors: a link is removed, never followed. A missing entry
// is success. Errors keep their errno.
Status remove_tree_at(int dir_fd, const std::string& name);

// A new file written in pieces: the bytes go to a temporary in the target's
// folder, and the file appears under its name only when complete, and only
// where no entry of that name exists. Destroyed before commit(), it leaves
// nothing behind.
//
//   auto out = TRY(core::NewFileWriter::create(folder));
//   TRY(out.write(line));
//   TRY(out.commit("new.jsonl"));
class NewFileWriter {
 public:
  static Result<NewFileWriter> create(const std::filesystem::path& folder, mode_t mode = 0666);
  // The same in a folder already open (the descriptor is duplicated).
  static Result<NewFileWriter> create_at(int dir_fd, mode_t mode = 0666);
  NewFileWriter(NewFileWriter&& other) noexcept;
  NewFileWriter& operator=(NewFileWriter&&) = delete;
  ~NewFileWriter();

  Status write(std::string_view bytes);
  // Exactly these permission bits, the umask aside, set on the open file.
  Status set_mode(mode_t mode);
  // Flushed to disk, then linked in under `name`; an existing entry of that
  // name is an error (EEXIST) and stays as it was.
  Status commit(const std::string& name);
  // The temporary's name in the folder (for messages); empty once committed.
  const std::string& temp_name() const { return temp_; }

 private:
  NewFileWriter() = default;
  Status flush_buffer();
  void discard();

  int dir_fd_ = -1;
  int fd_ = -1;
  std::string temp_;
  std::string buffer_;
};

}  // namespace tolvex::core
