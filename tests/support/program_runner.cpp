/*
 * Gives tests a way to lay out files, run a program on them and see what changed. Fixtures are
 * written below a TempDir, run_process() starts the program with its three standard streams on
 * pipes, and the directory is read back as a Tree, texts keyed by relative path, before the
 * TempDir removes it. Trouble in the harness is mostly reported through ADD_FAILURE, so the test
 * fails with a reason while the helper returns an empty or false result.
 */
#include "support/program_runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

extern char** environ;

namespace tarnwick::harness {
namespace {

std::string errno_text(int error_number) { return std::strerror(error_number); }

// An empty base gives the relative path alone, which is how tree keys come out without a leading
// slash. The bases a and a/ both give a/b for b.
std::string join(std::string_view base, std::string_view relative) {
  std::string out(base);
  if (relative.empty()) return out;
  if (!out.empty() && out.back() != '/') out += '/';
  out += relative;
  return out;
}

// Creates `path` and its missing parents; true when it exists as a directory
// afterwards.
bool make_directories(const std::string& path) {
  if (path.empty()) return true;
  struct stat st;
  // stat() follows links, so a link to a directory counts as a directory.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = path.find_last_of('/');
  // Parents are made first, from the top down. A slash at position 0 is the root directory and
  // needs no creating.
  if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash))) {
    return false;
  }
  // EEXIST counts as success because another process may have made the directory since the stat()
  // above.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return true;
  ADD_FAILURE() << "cannot create directory " << path << ": " << errno_text(errno);
  return false;
}

// Closes a descriptor, ignoring an interruption (the descriptor is gone
// either way on the systems we run on).
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // Marks the descriptor as closed: the loop in run_process() skips negative ones, and a second
  // call does nothing.
  fd = -1;
}

bool make_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  // Keeps the started program from inheriting pipe ends besides its three streams. If it held the
  // write end of its own input, it would never see that input end.
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return true;
}

// The names in the directory `root`/`relative`, or nothing (with a test
// failure) when it cannot be listed.
std::optional<std::vector<std::string>> list_names(const std::string& root,
                                                   const std::string& relative) {
  const std::string dir_path = join(root, relative);
  DIR* dir = ::opendir(dir_path.c_str());
  if (dir == nullptr) {
    ADD_FAILURE() << "cannot list " << dir_path << ": " << errno_text(errno);
    return std::nullopt;
  }
  // The names are collected and the directory is closed before a caller descends, so a deep tree
  // does not hold one open descriptor per level.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

void read_tree_into(const std::string& root, const std::string& relative, Tree& tree) {
  const std::optional<std::vector<std::string>> listed = list_names(root, relative);
  // A directory that could not be listed must not pass for an empty one, which would get an entry
  // below.
  if (!listed) return;
  const std::vector<std::string>& names = *listed;
  // Other directories show through the files in them; an empty one gets an entry of its own with a
  // trailing slash. An empty root leaves the tree empty.
  if (names.empty() && !relative.empty()) {
    tree[relative + "/"] = "";
    return;
  }
  for (const std::string& name : names) {
    const std::string rel = join(relative, name);
    const std::string full = join(root, rel);
    struct stat st;
    // lstat() describes the link itself, so links are recorded by their target and not followed,
    // and a link to a parent cannot cause endless recursion.
    if (::lstat(full.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot stat " << full << ": " << errno_text(errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      read_tree_into(root, rel, tree);
    } else if (S_ISLNK(st.st_mode)) {
      // st_size is normally the length of the target, and the 256 spare bytes allow for one that
      // has grown since. readlink() adds no terminator, so the string is cut to the count it
      // returns.
      std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
      const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
      target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      tree[rel] = "-> " + target;
    } else if (S_ISREG(st.st_mode)) {
      std::optional<std::string> bytes = read_file(full);
      if (!bytes) ADD_FAILURE() << "cannot read " << full;
      tree[rel] = bytes.value_or("");
    } else {
      tree[rel] = "<special file>";
    }
  }
}

// Drops the file type and keeps the permission bits together with setuid, setgid and sticky:
// 0100644 gives 0644.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Walks like read_tree_into(), but records enough to notice changes that leave contents alone:
// modes for everything except links, and times and sizes for regular files. Directories get an
// entry whether empty or not, without their time.
void snapshot_into(const std::string& root, const std::string& relative,
                   const std::vector<std::string>& leave_out, Tree& tree) {
  const std::optional<std::vector<std::string>> listed = list_names(root, relative);
  if (!listed) return;
  const std::vector<std::string>& names = *listed;
  for (const std::string& name : names) {
    const std::string rel = join(relative, name);
    // Compared with the path relative to the root, without a trailing slash. Leaving out a
    // directory leaves out everything below it, as it is not entered.
    if (std::find(leave_out.begin(), leave_out.end(), rel) != leave_out.end()) continue;
    const std::string full = join(root, rel);
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) {
      ADD_FAILURE() << "cannot stat " << full << ": " << errno_text(errno);
      continue;
    }
    const std::string mode = octal_mode(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
      tree[rel + "/"] = "dir " + mode;
      snapshot_into(root, rel, leave_out, tree);
    } else if (S_ISLNK(st.st_mode)) {
      std::string target(static_cast<std::size_t>(st.st_size) + 256, '\0');
      const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
      target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      tree[rel] = "link -> " + target;
    } else if (S_ISREG(st.st_mode)) {
      std::optional<std::string> bytes = read_file(full);
      if (!bytes) ADD_FAILURE() << "cannot read " << full;
#if defined(__APPLE__)
      // macOS has its own name for this field.
      const struct timespec mtime = st.st_mtimespec;
#else
      const struct timespec mtime = st.st_mtim;
#endif
      // The nanoseconds are not padded, so 5 seconds and 7 nanoseconds read 5.7. The text is meant
      // for comparing, not as a decimal number.
      tree[rel] = "file " + mode + " mtime " + std::to_string(mtime.tv_sec) + "." +
                  std::to_string(mtime.tv_nsec) + " size " + std::to_string(st.st_size) +
                  ": " + bytes.value_or("");
    } else {
      tree[rel] = "special " + mode;
    }
  }
}

// The environment block for the child: "NAME=value" strings.
std::vector<std::string> child_environment(const RunOptions& options) {
  // Filled from the inherited variables first, so that the options can then replace or remove
  // them.
  std::map<std::string, std::string> vars;
  if (!options.clear_environment) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view entry = *e;
      // Split at the first equals sign, so a value may contain more of them: A=b=c is A with the
      // value b=c.
      const std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
  }
  for (const auto& [name, value] : options.environment) {
    // A name without a value removes the variable, which differs from setting it to an empty
    // string.
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// Builds the null-terminated array that execve() expects. The pointers lead into the given
// strings, which have to outlive the array and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp() replaces the X characters in place, so the final
  // path is taken from this string after the call.
  std::string pattern =
      join(base != nullptr && *base != '\0' ? base : "/tmp", "tarnwick-test-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a temporary directory from %s: %s\n", pattern.c_str(),
                 std::strerror(errno));
    // A constructor has no result to report through, and with an empty path_ the fixtures would
    // land in the current directory.
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::operator/(std::string_view relative) const { return join(path_, relative); }

// Creates missing parents and replaces an existing file's contents. A failure midway leaves the
// part already written.
bool write_file(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash))) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path << ": " << errno_text(errno);
    return false;
  }
  std::size_t done = 0;
  // write() may take fewer bytes than offered, so the loop goes on from done and repeats an
  // interrupted call. Empty contents skip it and leave an empty file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << path << ": " << errno_text(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

void write_tree(const std::string& root, const std::vector<FixtureFile>& files) {
  make_directories(root);
  for (const FixtureFile& file : files) {
    const std::string full = join(root, file.path);
    // A trailing slash asks for a directory, and the entry's bytes are ignored.
    if (!file.path.empty() && file.path.back() == '/') {
      make_directories(full.substr(0, full.size() - 1));
    } else {
      write_file(full, file.bytes);
    }
  }
}

// Reports no test failure itself: nothing is returned when the file is missing or a read fails,
// and the caller decides what that means. An empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Tree read_tree(const std::string& root) {
  Tree tree;
  struct stat st;
  // A missing root gives an empty tree without a test failure, just like an empty directory,
  // whereas snapshot_tree() reports it.
  if (::lstat(root.c_str(), &st) != 0) return tree;
  if (!S_ISDIR(st.st_mode)) {
    ADD_FAILURE() << root << " is not a directory";
    return tree;
  }
  read_tree_into(root, "", tree);
  return tree;
}

Tree snapshot_tree(const std::string& root, const std::vector<std::string>& leave_out) {
  Tree tree;
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << root << ": " << errno_text(errno);
    return tree;
  }
  // The root has its own entry, so a change of its mode is noticed. For a root that is not a
  // directory this is the whole tree.
  tree["/"] = "root " + octal_mode(st.st_mode);
  if (S_ISDIR(st.st_mode)) snapshot_into(root, "", leave_out, tree);
  return tree;
}

// Works as far as it can: errors are not reported, and what cannot be removed stays. Because of
// lstat(), a link to a directory is unlinked and the directory behind it is left alone.
void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken permissions away; give them back so the
    // directory can be listed and emptied.
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
      // Gathered before deleting, so that entries do not vanish from a directory that is still
      // being read.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
      for (const std::string& name : names) remove_tree(join(path, name));
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Prepares arguments and pipes, forks, moves data until the pipes are closed or the deadline
// passes, and then waits for the child. The executable is a path given to execve(), so PATH is not
// searched, and argv has to begin with the program's own name. When a pipe or the fork fails, the
// reason is also put in the result's err.
RunResult run_process(const std::string& executable, const std::vector<std::string>& argv,
                      const RunOptions& options) {
  RunResult result;
  // Everything the child needs is built before fork: after it the child only
  // makes async-signal-safe calls.
  std::vector<std::string> arg_strings = argv;
  std::vector<char*> arg_pointers = pointers(arg_strings);
  std::vector<std::string> env_strings = child_environment(options);
  std::vector<char*> env_pointers = pointers(env_strings);

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (!make_pipe(in_pipe)) {
    result.err = "pipe: " + errno_text(errno);
    ADD_FAILURE() << result.err;
    return result;
  }
  if (!make_pipe(out_pipe)) {
    result.err = "pipe: " + errno_text(errno);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ADD_FAILURE() << result.err;
    return result;
  }
  if (!make_pipe(err_pipe)) {
    result.err = "pipe: " + errno_text(errno);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    ADD_FAILURE() << result.err;
    return result;
  }

  const char* working_directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();
  const pid_t pid = ::fork();
  if (pid < 0) {
    result.err = "fork: " + errno_text(errno);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      ::close(fd);
    }
    ADD_FAILURE() << result.err;
    return result;
  }
  if (pid == 0) {
    // The child: wire the pipes to 0, 1 and 2 (dup2 clears close-on-exec on
    // the copies), move to the working directory, and become the program.
    if (::dup2(in_pipe[0], 0) < 0 || ::dup2(out_pipe[1], 1) < 0 || ::dup2(err_pipe[1], 2) < 0) {
      ::_exit(126);
    }
    // Descriptor 2 is already the pipe, so the message arrives in result.err, where the test can
    // see it. The status 126 is shared with a failed dup2(), while 127 means that the program
    // could not be started.
    if (working_directory != nullptr && ::chdir(working_directory) != 0) {
      static const char message[] = "harness: cannot change to the working directory\n";
      (void)!::write(2, message, sizeof message - 1);
      ::_exit(126);
    }
    ::execve(executable.c_str(), arg_pointers.data(), env_pointers.data());
    // Reached when execve() failed, since on success it does not return.
    static const char message[] = "harness: cannot execute the program\n";
    (void)!::write(2, message, sizeof message - 1);
    ::_exit(127);
  }

  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The child's ends were closed just above. With a write end of the output pipes still open here,
  // reading would never come to an end of file.
  int in_fd = in_pipe[1];
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  // Writing to a child that exited early must not kill the test binary.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t input_done = 0;
  // Gives a child that reads its input an immediate end of file.
  if (options.input.empty()) close_fd(in_fd);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  char buffer[65536];
  // Serves the three pipes together. Reading one to its end before the next could hang: a child
  // blocked on a full stderr pipe would not finish stdout.
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    // Rebuilt in each round from the descriptors still open, so an entry's position does not tell
    // which pipe it is; below it is recognized by its number.
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // What has arrived so far stays in the result, and the kill lets the waitpid() below finish.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // Capped at one second, so the value fits an int whatever the timeout is. When nothing is
    // ready, the loop just goes round again.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ADD_FAILURE() << "poll: " << errno_text(errno);
      ::kill(pid, SIGKILL);
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up sets revents too, even with no data left; the read below then returns 0 and the
      // pipe is closed.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t n =
            ::write(in_fd, options.input.data() + input_done, options.input.size() - input_done);
        if (n > 0) input_done += static_cast<std::size_t>(n);
        // A child that ended or closed its input makes write() fail with EPIPE. That is no test
        // failure: the input is dropped and the output is still collected.
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || input_done == options.input.size()) {
          close_fd(in_fd);
        }
        continue;
      }
      // A reference, so that close_fd() sets the variable the loop tests to -1.
      int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    }
  }
  // Does nothing after a normal end of the loop; after a timeout or a poll error it releases what
  // is still open.
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);

  int status = 0;
  // Needed for a killed child as well, which would otherwise remain as a zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << errno_text(errno);
      return result;
    }
  }
  // One of the two fields is set, and the other keeps its initial value.
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Stored on the first call, so the reference stays valid for the rest of the run.
const std::string& program_path() {
  static const std::string path = TARNWICK_PROGRAM;
  return path;
}

RunResult run_program(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  // The program sees this name as argv[0] whatever its file is called; args starts with the first
  // real argument.
  argv.emplace_back("tarnwick-export");
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(program_path(), argv, options);
}

// Names a signal and a timeout when there was one, and marks off both streams so that empty output
// is visible.
std::string describe(const RunResult& result) {
  std::string out = "exit status " + std::to_string(result.exit_status);
  if (result.signal != 0) out += ", killed by signal " + std::to_string(result.signal);
  if (result.timed_out) out += ", timed out";
  out += "\n--- stdout ---\n" + result.out + "\n--- stderr ---\n" + result.err + "\n--- end ---";
  return out;
}

std::string describe(const Tree& tree) {
  std::string out;
  for (const auto& [path, bytes] : tree) out += path + ": " + bytes + "\n";
  // Spelled out so that a failure message does not just show a blank.
  return out.empty() ? "(empty tree)\n" : out;
}

}  // namespace tarnwick::harness
