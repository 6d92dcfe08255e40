// POSIX file services used by the export: whole-file reads, all-or-nothing
// writes, recursive directory creation, file copies with permission bits and
// modification times to the nanosecond. Every failure is the errno value (or
// one of the fixed failures) as an IoError; nothing here knows about notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/export_error.hpp"
#include "util/result.hpp"

namespace tarnwick::files {

// The whole content of the file at `path`.
Result<std::string, IoError> read_file(const std::string& path);

// Writes every byte of `data` to `fd`, repeating interrupted writes; a write
// that accepts no bytes fails with "failed to write whole buffer".
Result<void, IoError> write_all(int fd, std::string_view data);

// Creates `path` and every missing ancestor (mode 0777 before the umask). An
// existing directory, even one another thread has just made, is no error.
Result<void, IoError> create_dir_all(const std::string& path);

// Copies the regular file `source` (links followed) to `destination`,
// created or truncated, with the source's permission bits. A source that is
// not a regular file fails with NOT_A_REGULAR_FILE.
Result<void, IoError> copy_file(const std::string& source, const std::string& destination);

// Opens `path` for writing, created (0666 before the umask) or truncated.
Result<int, IoError> create_file(const std::string& path);

// Closes `fd`, reporting a delayed write failure.
Result<void, IoError> close_file(int fd);

// A modification time to the nanosecond.
struct FileTime {
  long long seconds;
  long nanoseconds;
};

// The modification time of `path` (links followed).
Result<FileTime, IoError> modification_time(const std::string& path);

// Sets the modification time of `path` (links followed), access time kept.
Result<void, IoError> set_modification_time(const std::string& path, FileTime time);

// The absolute form of `path` with every symbolic link, "." and ".." resolved
// (realpath; the empty path is the working directory); nothing when it cannot
// be resolved (missing, a dangling link, an ancestor that cannot be
// searched). For safety checks only: paths that are printed or linked stay as
// given.
std::optional<std::string> resolved_path(const std::string& path);

// True when `path` is itself a symbolic link (not followed).
bool is_symlink(const std::string& path);

// True when `path` exists (links followed; a dangling link does not).
bool exists(const std::string& path);
// True when `path` is a regular file (links followed).
bool is_regular_file(const std::string& path);
// True when `path` is a directory (links followed).
bool is_directory(const std::string& path);

// What `path` itself is, links not followed.
enum class EntryType { Missing, RegularFile, Directory, Symlink, Other };
EntryType entry_type(const std::string& path);

// The device and inode of `path` (links followed), or nothing when it
// cannot be read.
struct FileId {
  unsigned long long device;
  unsigned long long inode;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// Removes the directory entry `path` (a link itself, never its target).
Result<void, IoError> remove_file(const std::string& path);
// Removes `path` when it is an empty directory; false when it is not empty
// or not there.
bool remove_empty_directory(const std::string& path);
// Renames `from` to `to` in one step, replacing `to`.
Result<void, IoError> rename_file(const std::string& from, const std::string& to);

}  // namespace tarnwick::files
