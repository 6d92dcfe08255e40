// POSIX file services used by the export: whole-file reads of regular files,
// all-or-nothing writes and modification times to the nanosecond. (Whatever
// writes under the destination goes through util/destination.) Every failure is the errno value (or
// one of the fixed failures) as an IoError; nothing here knows about notes.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::files {

// A regular file open for reading, with its status.
struct OpenFile {
  int fd;
  struct stat status;
};

// Opens `path` (links followed) for reading, provided it is a regular file:
// anything else (a FIFO, a device, a socket, a directory, a link to one)
// fails with NOT_A_REGULAR_FILE without being opened. The caller closes it.
Result<OpenFile, IoError> open_regular_file(const std::string& path);

// The whole content of the regular file at `path` (links followed); anything
// else fails as in open_regular_file.
Result<std::string, IoError> read_file(const std::string& path);

// Writes every byte of `data` to `fd`, repeating interrupted writes; a write
// that accepts no bytes fails with "failed to write whole buffer".
Result<void, IoError> write_all(int fd, std::string_view data);

// A modification time to the nanosecond.
struct FileTime {
  long long seconds;
  long nanoseconds;
};

// The modification time of `path` (links followed).
Result<FileTime, IoError> modification_time(const std::string& path);

// The absolute form of `path` with every symbolic link, "." and ".." resolved
// (realpath; the empty path is the working directory); nothing when it cannot
// be resolved (missing, a dangling link, an ancestor that cannot be
// searched). For safety checks only: paths that are printed or linked stay as
// given.
std::optional<std::string> resolved_path(const std::string& path);

// `error`, the failure to open `path` for reading, told plainly when `path`
// is a symbolic link whose target does not exist (a dangling link).
IoError open_failure(const std::string& path, IoError error);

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

}  // namespace tarnwick::files
