// The one place that writes under the destination. It knows the rules every
// write follows, so that no caller has to:
//
// - Never outside the destination directory: a file is named by a path of
//   plain names below the directory, and the directory is held open, so
//   every step is taken relative to it.
// - Never through a symbolic link: each directory on the way is opened
//   without following a link (O_NOFOLLOW at every step, the same on Linux
//   and macOS). A link in place of a directory is refused, not replaced: the
//   user may have put it there on purpose, and removing it would be a
//   surprise. A link at the file's own name is replaced by the new file, as
//   a rename replaces the name and never its target.
// - Temporary file, then rename: the bytes go to a fresh hidden file in the
//   target directory, which gets its permission bits and modification time
//   and is then renamed over the final name. An interrupted or failed write
//   therefore never leaves a truncated file under a final name, the previous
//   copy survives until the new one is complete, and a final name that is a
//   hard link of some other file (a vault file, say) is replaced instead of
//   written through.
// - An interrupt request (util/interrupt) is honoured before a file is
//   created and between the pieces of a long copy: the temporary file is
//   removed and the write fails.
//
// The directory the user named is opened as named (a link there is the
// user's choice and is followed); only what lies below it is guarded.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/files.hpp"
#include "util/result.hpp"

namespace tarnwick {

// What a written file ends with besides its bytes.
struct WriteOptions {
  mode_t mode = 0644;                   // permission bits, exactly (see DestinationDir::file_mode)
  std::optional<files::FileTime> mtime;  // modification time; none keeps the time of writing
};

// Which part of a write failed: the file itself, or setting its modification
// time (the file is not written then either).
enum class WriteStep { Write, ModTime };

struct WriteFailure {
  WriteStep step;
  IoError error;
};

template <class T>
using WriteResult = Result<T, WriteFailure>;

// How the file system of a directory compares names.
struct NameRules {
  bool folds_case = false;  // "A.md" and "a.md" name one file
  bool normalises = false;  // an NFC and an NFD spelling of a name name one file
};

// The failure of a write that an interrupt request stopped.
inline constexpr std::string_view INTERRUPTED = "interrupted";

class DestinationDir {
 public:
  // Opens the existing directory `path` (links in `path` itself are
  // followed). Reads the process's file-creation mask, so call it before
  // other threads create files. Fails with the system's error.
  static Result<DestinationDir, IoError> open(const std::string& path);

  DestinationDir(DestinationDir&& other) noexcept;
  DestinationDir& operator=(DestinationDir&& other) noexcept;
  DestinationDir(const DestinationDir&) = delete;
  DestinationDir& operator=(const DestinationDir&) = delete;
  ~DestinationDir();

  // The directory as it was named.
  const std::string& path() const { return path_; }
  // The directory's own status (device and inode identify it).
  const struct stat& status() const { return status_; }

  // The permission bits a file made from a source with `source_mode` gets:
  // the source's read, write and execute bits less the file-creation mask.
  // Set-user-ID, set-group-ID and sticky bits are never passed on.
  mode_t file_mode(mode_t source_mode) const;

  // The status of `relative` below the directory, not following a link at
  // any step; nothing when it does not exist or cannot be reached.
  std::optional<struct stat> status_of(std::string_view relative) const;

  // Finds out, with a short-lived probe file in the directory, whether names
  // that differ only in case, or only in Unicode normalisation, name one
  // file here. A probe that cannot be made counts as "they do not".
  NameRules probe_name_rules() const;

  // Writes `data` as the file `relative` (plain names separated by "/"),
  // creating missing directories on the way (0777 before the mask).
  WriteResult<void> write(std::string_view relative, std::string_view data,
                          const WriteOptions& options) const;

  // Copies the rest of the open regular file `source_fd` as the file
  // `relative`, as `write` does.
  WriteResult<void> copy(std::string_view relative, int source_fd,
                         const WriteOptions& options) const;

 private:
  DestinationDir(std::string path, int fd, const struct stat& status, mode_t umask);

  std::string path_;
  int fd_ = -1;
  struct stat status_ {};
  mode_t umask_ = 022;
  unsigned long number_ = 0;  // tells destinations apart (see the kept directory)
};

}  // namespace tarnwick
