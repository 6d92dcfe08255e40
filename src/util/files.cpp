#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "util/paths.hpp"

#if defined(__APPLE__)
#include <copyfile.h>
#endif

namespace tarnwick::files {
namespace {

Unexpected<IoError> os_error(int error_number) {
  return unexpected(IoError::from_errno(error_number));
}

const std::string& path_or_dot(const std::string& path) {
  static const std::string dot = ".";
  return path.empty() ? dot : path;
}

// Copies the rest of `in` to `out` with read and write.
Result<void, IoError> copy_with_read_write(int in, int out) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return {};
    auto written = write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!written) return written;
  }
}

Result<void, IoError> copy_contents(int in, int out, off_t size) {
#if defined(__linux__)
  // The kernel copies (and may share extents) without a round trip through
  // user space; fall back to read and write where it cannot.
  off_t copied = 0;
  while (copied < size) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                        static_cast<std::size_t>(size - copied), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EPERM || errno == EBADF) {
        break;
      }
      return os_error(errno);
    }
    if (n == 0) break;
    copied += n;
  }
  return copy_with_read_write(in, out);
#elif defined(__APPLE__)
  (void)size;
  if (::fcopyfile(in, out, nullptr, COPYFILE_DATA) == 0) return {};
  return copy_with_read_write(in, out);
#else
  (void)size;
  return copy_with_read_write(in, out);
#endif
}

}  // namespace

Result<std::string, IoError> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  struct stat st;
  std::string data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.resize(static_cast<std::size_t>(st.st_size));
  } else {
    data.resize(64 * 1024);
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) data.resize(data.size() * 2 + 4096);
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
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
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, IoError> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  // Bottom up: usually only the last directory is missing, so try it first
  // and climb only while ancestors are missing too. Then create downwards.
  std::vector<std::string_view> missing;
  std::string_view current = path;
  for (;;) {
    const std::string attempt(current);
    if (::mkdir(attempt.c_str(), 0777) == 0) break;
    const int saved = errno;
    if (saved == EEXIST) {
      if (is_directory(attempt)) break;
      return os_error(saved);
    }
    if (saved != ENOENT) return os_error(saved);
    const auto parent = paths::parent(current);
    if (!parent || parent->empty()) return os_error(saved);
    missing.push_back(current);
    current = *parent;
  }
  while (!missing.empty()) {
    const std::string attempt(missing.back());
    missing.pop_back();
    if (::mkdir(attempt.c_str(), 0777) == 0) continue;
    const int saved = errno;
    // Another worker may have made it in the meantime.
    if (saved == EEXIST && is_directory(attempt)) continue;
    return os_error(saved);
  }
  return {};
}

Result<int, IoError> create_file(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) return os_error(errno);
  }
}

Result<void, IoError> close_file(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

Result<void, IoError> copy_file(const std::string& source, const std::string& destination) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return unexpected(IoError::custom(std::string(NOT_A_REGULAR_FILE)));
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return os_error(errno);
  const mode_t mode = st.st_mode & 07777;
  int out;
  do {
    out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (out < 0 && errno == EINTR);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    return os_error(saved);
  }
  auto copied = copy_contents(in, out, st.st_size);
  ::close(in);
  if (copied && ::fchmod(out, mode) != 0) copied = os_error(errno);
  auto closed = close_file(out);
  if (!copied) return copied;
  return closed;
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

Result<void, IoError> set_modification_time(const std::string& path, FileTime time) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.seconds);
  times[1].tv_nsec = time.nanoseconds;
  if (::utimensat(AT_FDCWD, path_or_dot(path).c_str(), times, 0) != 0) return os_error(errno);
  return {};
}

std::optional<std::string> resolved_path(const std::string& path) {
  char* resolved = ::realpath(path_or_dot(path).c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out = resolved;
  std::free(resolved);
  return out;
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

bool remove_empty_directory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

Result<void, IoError> rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace tarnwick::files
