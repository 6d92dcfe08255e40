/*
 * Wraps POSIX file calls so that a failure comes back as a value: an IoError built from errno or a
 * fixed text, or plain false or nothing from the simple queries. Reading passes through one gate,
 * as read_file takes its descriptor from open_regular_file and must then close it on every way
 * out. The path queries keep no state, so an answer can be out of date by the time a caller acts
 * on it.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tarnwick::files {
namespace {

Unexpected<IoError> os_error(int error_number) {
  return unexpected(IoError::from_errno(error_number));
}

const std::string& path_or_dot(const std::string& path) {
  static const std::string dot = ".";
  return path.empty() ? dot : path;
}

}  // namespace

Result<OpenFile, IoError> open_regular_file(const std::string& path) {
  // The status comes first, so that a device or a FIFO is never opened at
  // all (opening a FIFO would wait for a writer); the status of what was
  // opened is checked again in case the entry was swapped in between.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return unexpected(IoError::custom(std::string(NOT_A_REGULAR_FILE)));
  int fd;
  do {
    // O_NONBLOCK keeps this open from waiting for a writer if a FIFO took the path's place after
    // the stat.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return unexpected(IoError::custom(std::string(NOT_A_REGULAR_FILE)));
  }
  return OpenFile{fd, st};
}

Result<std::string, IoError> read_file(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return unexpected(std::move(opened).error());
  const int fd = opened->fd;
  std::string data;
  if (opened->status.st_size > 0) {
    // One byte of room past the size the file had, so that the read that
    // finds its end does not first double the buffer.
    data.resize(static_cast<std::size_t>(opened->status.st_size) + 1);
  } else {
    // A reported size of 0 does not prove the file empty: files under /proc on Linux report 0 and
    // still have content.
    data.resize(64 * 1024);
  }
  std::size_t filled = 0;
  for (;;) {
    // With a full buffer, read would be asked for 0 bytes and its answer of 0 would pass for the
    // end of the file. A 10-byte file starts with 11 bytes; if it has grown and fills them, the
    // buffer becomes 11 * 2 + 4096 = 4118.
    if (filled == data.size()) data.resize(data.size() * 2 + 4096);
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the error of the read is kept first.
      const int saved = errno;
      ::close(fd);
      return os_error(saved);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(filled);
  return data;
}

Result<void, IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return unexpected(IoError::custom(std::string(FAILED_TO_WRITE_WHOLE_BUFFER)));
    // A write may accept only part: after 3 of 10 bytes the next round offers the remaining 7.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<FileTime, IoError> modification_time(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
#if defined(__APPLE__)
  return FileTime{static_cast<long long>(st.st_mtimespec.tv_sec), st.st_mtimespec.tv_nsec};
#else
  return FileTime{static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
#endif
}

std::optional<std::string> resolved_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, so it is freed here once copied.
  char* resolved = ::realpath(path_or_dot(path).c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

IoError open_failure(const std::string& path, IoError error) {
  // ENOENT alone does not tell a missing entry from a link that leads nowhere; the lstat in
  // is_symlink does.
  if (error.is_not_found() && is_symlink(path)) {
    return IoError::custom("the symbolic link's target does not exist (a dangling link)");
  }
  return error;
}

bool is_symlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

EntryType entry_type(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryType::Missing;
  if (S_ISREG(st.st_mode)) return EntryType::RegularFile;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
  return EntryType::Other;
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)};
}

Result<void, IoError> remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

// rmdir itself refuses a directory that still has entries, so no separate check is needed that
// could go stale.
bool remove_empty_directory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace tarnwick::files
