// End-to-end test harness: temporary directories, fixture trees written from
// a table of (relative path, bytes), the built program run as a child process
// with captured standard output, standard error and exit status, and trees
// read back as a sorted map so that a whole destination can be compared in
// one assertion.
//
// The child is started with fork and execve, never through a shell, so every
// argument reaches it byte for byte (spaces, quotes, bytes that are not
// UTF-8, empty arguments). Both output pipes are drained together with poll,
// so a child that fills one pipe while the harness waits on the other cannot
// deadlock the test.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::harness {

// One entry of a fixture tree. A path ending in "/" makes an (empty)
// directory; any other path makes a regular file holding `bytes`. Parent
// directories are created as needed.
struct FixtureFile {
  std::string path;
  std::string bytes;
};

// A tree read back: relative path -> contents, sorted by path bytes. Regular
// files map to their bytes; an empty directory appears as "dir/" with empty
// contents (so that a run which only creates directories is visible); a
// symbolic link appears under its own path with "-> " and its target.
using Tree = std::map<std::string, std::string>;

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away. Removal first makes directories accessible
// again, so tests may take permissions away inside. Stops the test binary
// when no directory can be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The directory joined with `relative` ("" gives the directory itself).
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes every entry below `root` (which is created when missing). A failure
// is recorded as a non-fatal test failure naming the path.
void write_tree(const std::string& root, const std::vector<FixtureFile>& files);

// Writes one file, creating its parent directories. Records a test failure
// and returns false when it cannot.
bool write_file(const std::string& path, std::string_view bytes);

// The bytes of a file, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Everything below `root` (not following symbolic links). A missing root
// gives an empty tree; an unreadable entry is recorded as a test failure.
Tree read_tree(const std::string& root);

// Everything below `root` with what a run must never change: each entry maps
// to its type, permission bits (all twelve) and, for a regular file, its
// modification time and bytes; a directory appears as "dir/", a symbolic link
// with its target. Entries whose relative path equals one of `leave_out`, or
// lies below one, are not read. Used to show that a run left a tree exactly as
// it was.
Tree snapshot_tree(const std::string& root, const std::vector<std::string>& leave_out = {});

// Removes `path` and everything below it, not following symbolic links.
// Nothing happens when it does not exist.
void remove_tree(const std::string& path);

struct RunOptions {
  // Where the child starts; empty means the test process's own directory.
  std::string working_directory;
  // Changes to the inherited environment: a value sets the variable, nothing
  // removes it.
  std::map<std::string, std::optional<std::string>> environment;
  // Start from an empty environment instead of the inherited one (the
  // changes above still apply).
  bool clear_environment = false;
  // Bytes given to the child on standard input (it sees end of input after
  // them).
  std::string input;
  // A hung child is killed after this long so that a broken program fails
  // its test instead of stalling the suite. Not a speed requirement.
  int timeout_seconds = 300;
};

struct RunResult {
  // The exit code, or -1 when the child did not exit normally (see `signal`
  // and `timed_out`) or could not be started (see `err`).
  int exit_status = -1;
  // The signal that ended the child, 0 when none did.
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs `executable` with exactly `argv` as its argument vector (argv[0]
// included, so a test can choose the program name the child sees). A start
// failure is recorded as a test failure and described in `err`.
RunResult run_process(const std::string& executable, const std::vector<std::string>& argv,
                      const RunOptions& options = {});

// The path of the built tarnwick-export program.
const std::string& program_path();

// Runs the built program with `args` after the program name; the program
// name (argv[0]) is "tarnwick-export", so messages that start with it are
// the same wherever the build lives.
RunResult run_program(const std::vector<std::string>& args, const RunOptions& options = {});

// A readable one-paragraph description of a result (status, signal, both
// streams) for SCOPED_TRACE and failure messages.
std::string describe(const RunResult& result);

// A readable listing of a tree, one "path: bytes" line per entry.
std::string describe(const Tree& tree);

}  // namespace tarnwick::harness
