#include "util/destination.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "util/interrupt.hpp"
#include "util/paths.hpp"

namespace tarnwick {
namespace {

// Directories are only looked up in, never read: on Linux a path descriptor
// serves, so a directory without read permission can still be entered.
#if defined(O_PATH)
constexpr int DIRECTORY_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The largest piece written or copied in one call. Limit: between pieces an
// interrupt request is looked at, so this bounds how long a stop waits for a
// copy of a huge file.
constexpr std::size_t PIECE_SIZE = 8 * 1024 * 1024;

// Limit: how many taken names a temporary file tries before giving up (only
// leftovers of a killed run with the same process number can take them).
constexpr int TEMPORARY_NAME_ATTEMPTS = 64;

// Numbers the temporary files of this process, so that no two workers pick
// the same name.
std::atomic<unsigned long> next_temporary{0};

Unexpected<WriteFailure> failure(IoError error, WriteStep step = WriteStep::Write) {
  return unexpected(WriteFailure{step, std::move(error)});
}

IoError interrupted() { return IoError::custom(std::string(INTERRUPTED)); }

// Owns one descriptor.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The names of `relative`, each a plain name; fails for anything else (an
// empty path, a root, "." or "..").
Result<std::vector<std::string>, IoError> names_of(std::string_view relative) {
  std::vector<std::string> names;
  for (const paths::Component& c : paths::components(relative)) {
    if (c.kind != paths::ComponentKind::Normal) {
      return unexpected(IoError::custom("'" + paths::display(relative) +
                                        "' is not a path below the destination"));
    }
    names.emplace_back(c.text);
  }
  if (names.empty()) return unexpected(IoError::custom("an empty path names no file"));
  return names;
}

// Opens the directory `name` in `dir` without following a link; with
// `create`, a missing one is made first. `shown` names it in messages.
Result<int, IoError> enter(int dir, const std::string& name, const std::string& shown,
                           bool create) {
  // Limit: a directory that keeps vanishing between its creation and its
  // opening (another program removing it) is given up on after a few turns.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::openat(dir, name.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENOENT && create) {
      if (::mkdirat(dir, name.c_str(), 0777) == 0 || errno == EEXIST) continue;
      return unexpected(IoError::from_errno(errno));
    }
    struct stat st;
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return unexpected(IoError::custom("'" + paths::display(shown) +
                                        "' is a symbolic link; the export does not write "
                                        "through one"));
    }
    return unexpected(IoError::from_errno(error));
  }
  return unexpected(IoError::from_errno(ENOENT));
}

Result<void, IoError> write_pieces(int fd, std::string_view data) {
  while (!data.empty()) {
    if (interrupt::requested() != 0) return unexpected(interrupted());
    const std::size_t n = std::min(PIECE_SIZE, data.size());
    if (auto written = files::write_all(fd, data.substr(0, n)); !written) return written;
    data.remove_prefix(n);
  }
  return {};
}

// Copies the rest of `in` to `out` with read and write, through one buffer
// per thread (made on first use and kept, so that a vault of many small
// attachments does not allocate and clear a fresh buffer for each).
Result<void, IoError> copy_with_read_write(int in, int out) {
  constexpr std::size_t BUFFER_SIZE = 256 * 1024;
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[BUFFER_SIZE]);
  for (;;) {
    if (interrupt::requested() != 0) return unexpected(interrupted());
    const ssize_t n = ::read(in, buffer.get(), BUFFER_SIZE);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return {};
    auto written = files::write_all(out, std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    if (!written) return written;
  }
}

Result<void, IoError> copy_contents(int in, int out) {
#if defined(__linux__)
  // The kernel copies (and may share extents) without a round trip through
  // user space. Once it has copied something, its 0 is the end of the file;
  // read and write take over where it cannot copy at all, or when it copies
  // nothing from the start (an empty file, or one whose file system reports
  // no size, such as some virtual files).
  bool copied = false;
  for (;;) {
    if (interrupt::requested() != 0) return unexpected(interrupted());
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, PIECE_SIZE, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EPERM || errno == EBADF) {
        break;
      }
      return unexpected(IoError::from_errno(errno));
    }
    if (n == 0) {
      if (copied) return {};
      break;
    }
    copied = true;
  }
#endif
  return copy_with_read_write(in, out);
}

std::string temporary_prefix() {
  static const std::string prefix = ".tarnwick-export-" + std::to_string(::getpid()) + "-";
  return prefix;
}

// Numbers the opened destinations, so that a thread's kept directory is
// never used for another one.
std::atomic<unsigned long> next_destination_number{1};

// The directory this thread last wrote into, kept open: the files of one
// directory come one after another in the walk's order, so most writes skip
// the walk down from the destination. It was opened by that walk, so it is
// as safe to use as a fresh one.
struct LastDirectory {
  unsigned long destination = 0;  // the DestinationDir's number; 0 for none
  std::string relative;           // its path below the destination
  int fd = -1;

  LastDirectory() = default;
  LastDirectory(const LastDirectory&) = delete;
  LastDirectory& operator=(const LastDirectory&) = delete;
  ~LastDirectory() { keep(0, std::string(), -1); }
  void keep(unsigned long number, std::string path, int directory) {
    if (fd >= 0) ::close(fd);
    destination = number;
    relative = std::move(path);
    fd = directory;
  }
};
thread_local LastDirectory last_directory;

}  // namespace

DestinationDir::DestinationDir(std::string path, int fd, const struct stat& status, mode_t umask)
    : path_(std::move(path)),
      fd_(fd),
      status_(status),
      umask_(umask),
      number_(next_destination_number.fetch_add(1, std::memory_order_relaxed)) {}

DestinationDir::DestinationDir(DestinationDir&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      status_(other.status_),
      umask_(other.umask_),
      number_(other.number_) {
  other.fd_ = -1;
  other.number_ = 0;
}

DestinationDir& DestinationDir::operator=(DestinationDir&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    status_ = other.status_;
    umask_ = other.umask_;
    number_ = other.number_;
    other.fd_ = -1;
    other.number_ = 0;
  }
  return *this;
}

DestinationDir::~DestinationDir() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DestinationDir, IoError> DestinationDir::open(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), DIRECTORY_FLAGS);
  if (fd < 0) return unexpected(IoError::from_errno(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return unexpected(IoError::from_errno(error));
  }
  // The mask can only be read by setting it; put it straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return DestinationDir(path, fd, st, mask);
}

mode_t DestinationDir::file_mode(mode_t source_mode) const {
  return static_cast<mode_t>(source_mode & 0777 & ~umask_);
}

std::optional<struct stat> DestinationDir::status_of(std::string_view relative) const {
  auto names = names_of(relative);
  if (!names) return std::nullopt;
  int dir = fd_;
  Descriptor held;
  std::string shown = path_;
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    shown = paths::join(shown, (*names)[i]);
    auto next = enter(dir, (*names)[i], shown, false);
    if (!next) return std::nullopt;
    held.reset(*next);
    dir = held.get();
  }
  struct stat st;
  if (::fstatat(dir, names->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

NameRules DestinationDir::probe_name_rules() const {
  // One name in lower case with a composed "é"; the same name in upper case,
  // and with a decomposed "é", are looked up.
  const std::string prefix = temporary_prefix() + "probe-";
  const std::string name = prefix + "a\xC3\xA9";
  std::string upper = prefix + "A\xC3\x89";
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::string decomposed = prefix + "ae\xCC\x81";
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
  if (fd < 0) return {};
  ::close(fd);
  NameRules rules;
  struct stat made, seen;
  if (::fstatat(fd_, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
    const auto same = [&](const std::string& other) {
      return ::fstatat(fd_, other.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
             seen.st_dev == made.st_dev && seen.st_ino == made.st_ino;
    };
    rules.folds_case = same(upper);
    rules.normalises = same(decomposed);
  }
  ::unlinkat(fd_, name.c_str(), 0);
  return rules;
}

namespace {

// The body of every write: the way to the file's directory, the temporary
// file, `fill`, the bits and the time, the rename.
WriteResult<void> put(int root, unsigned long number, mode_t mask, const std::string& root_path,
                      std::string_view relative, const WriteOptions& options,
                      const std::function<Result<void, IoError>(int)>& fill) {
  int dir = root;
  std::string name;
  // The directory this thread wrote into last, when `relative` is a plain
  // name in it: the names on the way were checked when it was opened.
  const std::size_t slash = relative.rfind('/');
  const std::string_view last_name =
      slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  const bool plain_last = !last_name.empty() && last_name != "." && last_name != "..";
  if (plain_last && slash != std::string_view::npos && slash != 0 &&
      last_directory.destination == number && last_directory.relative == relative.substr(0, slash)) {
    dir = last_directory.fd;
    name = std::string(last_name);
  } else {
    auto names = names_of(relative);
    if (!names) return failure(std::move(names).error());
    if (names->size() > 1) {
      std::string parent = (*names)[0];
      for (std::size_t i = 1; i + 1 < names->size(); ++i) parent += "/" + (*names)[i];
      if (last_directory.destination == number && last_directory.relative == parent) {
        dir = last_directory.fd;
      } else {
        Descriptor held;
        std::string shown = root_path;
        for (std::size_t i = 0; i + 1 < names->size(); ++i) {
          shown = paths::join(shown, (*names)[i]);
          auto next = enter(dir, (*names)[i], shown, true);
          if (!next) return failure(std::move(next).error());
          held.reset(*next);
          dir = held.get();
        }
        last_directory.keep(number, std::move(parent), held.release());
      }
    }
    name = std::move(names->back());
  }
  if (interrupt::requested() != 0) return failure(interrupted());

  // A mode the file-creation mask leaves whole is given at creation (the
  // descriptor is writable whatever the bits say), which saves a call per
  // file; any other is set exactly afterwards, from a private 0600.
  const bool mode_at_creation = (options.mode & mask) == 0;
  const mode_t create_mode = mode_at_creation ? options.mode : 0600;
  const std::string prefix = temporary_prefix();
  std::string temporary;
  int out = -1;
  for (int attempt = 0; out < 0; ++attempt) {
    if (attempt == TEMPORARY_NAME_ATTEMPTS) return failure(IoError::from_errno(EEXIST));
    temporary = prefix + std::to_string(next_temporary.fetch_add(1, std::memory_order_relaxed)) +
                ".tmp";
    out = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   create_mode);
    if (out < 0 && errno != EEXIST && errno != EINTR) return failure(IoError::from_errno(errno));
  }
  const auto discard = [&](IoError error, WriteStep step = WriteStep::Write) {
    if (out >= 0) ::close(out);
    ::unlinkat(dir, temporary.c_str(), 0);
    return failure(std::move(error), step);
  };

  if (auto filled = fill(out); !filled) return discard(std::move(filled).error());
  if (!mode_at_creation && ::fchmod(out, options.mode) != 0) {
    return discard(IoError::from_errno(errno));
  }
  if (options.mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(options.mtime->seconds);
    times[1].tv_nsec = options.mtime->nanoseconds;
    if (::futimens(out, times) != 0) return discard(IoError::from_errno(errno), WriteStep::ModTime);
  }
  const int closing = out;
  out = -1;
  if (::close(closing) != 0 && errno != EINTR) return discard(IoError::from_errno(errno));
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    return discard(IoError::from_errno(errno));
  }
  return {};
}

}  // namespace

WriteResult<void> DestinationDir::write(std::string_view relative, std::string_view data,
                                        const WriteOptions& options) const {
  return put(fd_, number_, umask_, path_, relative, options,
             [data](int out) { return write_pieces(out, data); });
}

WriteResult<void> DestinationDir::copy(std::string_view relative, int source_fd,
                                       const WriteOptions& options) const {
  return put(fd_, number_, umask_, path_, relative, options,
             [source_fd](int out) { return copy_contents(source_fd, out); });
}

}  // namespace tarnwick
