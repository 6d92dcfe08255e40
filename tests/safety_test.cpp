// What a careless or hostile user can hand the program, run end to end with
// the built binary: overlapping source and destination, symbolic links in the
// vault and in the destination, special files, start paths, permission bits
// and private notes. One row per layout. Every row ends by checking that the
// whole working directory, apart from the paths the row allows the run to
// write, is exactly as it was before the run: bytes, types, permission bits
// and modification times. So the vault is never touched, and nothing outside
// the destination is written.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;
using harness::RunResult;
using harness::Tree;

// The working directory of one row.
class Layout {
 public:
  // Keeps only a reference, so the TempDir must outlive the Layout; the test body declares them in
  // that order.
  explicit Layout(const harness::TempDir& dir) : dir_(dir) {}
  std::string path(const std::string& relative) const { return dir_ / relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    harness::write_file(path(relative), bytes);
  }
  // The trailing slash makes write_tree create a directory instead of a file.
  void mkdir(const std::string& relative) const {
    harness::write_tree(dir_.path(), {{relative + "/", ""}});
  }
  // The target is stored as given and resolved by the system from the directory that holds the
  // link, so a link in out/ needs "../" to reach its sibling directories. A failed ASSERT in these
  // helpers leaves only the helper; the test body looks for the recorded failure once the layout
  // is arranged.
  void symlink(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
  }
  // No row opens the other end, so a program that opened the pipe for reading in the usual
  // blocking way would wait until the runner's timeout.
  void fifo(const std::string& relative) const {
    ASSERT_EQ(::mkfifo(path(relative).c_str(), 0644), 0) << relative;
  }
  // A listening Unix socket bound at `relative` (kept open for the run).
  void socket(const std::string& relative) const {
    const std::string where = path(relative);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small array of fixed size. The strict comparison leaves one byte for the
    // terminating NUL, which the copy below includes through size() + 1.
    ASSERT_LT(where.size(), sizeof address.sun_path) << "socket path too long: " << where;
    std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << where;
    ASSERT_EQ(::listen(fd, 1), 0);
    // Remembered so that the destructor can close it; until then the socket goes on listening
    // while the program runs.
    sockets_.push_back(fd);
  }
  // Both names are relative to the working directory, unlike the target of symlink.
  void link(const std::string& existing, const std::string& relative) const {
    ASSERT_EQ(::link(path(existing).c_str(), path(relative).c_str()), 0) << relative;
  }
  // chmod sets the bits exactly as given, whatever the umask, which creating a file with a mode
  // would not do.
  void chmod(const std::string& relative, mode_t mode) const {
    ASSERT_EQ(::chmod(path(relative).c_str(), mode), 0) << relative;
  }
  // A missing file turns into a text that no row expects, so the comparison fails with a readable
  // message instead of an exception from an empty optional.
  std::string read(const std::string& relative) const {
    return harness::read_file(path(relative)).value_or("<missing>");
  }
  // Comparing a whole tree also catches extra entries, not just wrong contents. A symbolic link
  // appears in it as "-> " and its target, so it cannot be mistaken for a regular file.
  Tree tree(const std::string& relative) const { return harness::read_tree(path(relative)); }
  // The permission bits of `relative` (not following a link), or -1.
  int mode(const std::string& relative) const {
    struct stat st;
    if (::lstat(path(relative).c_str(), &st) != 0) return -1;
    // The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the nine
    // permission bits, so a row can see whether the export dropped them.
    return static_cast<int>(st.st_mode & 07777);
  }

 private:
  const harness::TempDir& dir_;
  // Mutable because the rows' callbacks get a const Layout, and socket() must still record its
  // descriptor.
  mutable std::vector<int> sockets_;

 public:
  ~Layout() {
    for (const int fd : sockets_) ::close(fd);
  }
};

// One layout with the command lines to run on it. The test writes the vault, calls arrange, takes
// a snapshot, and then, for args and for each entry of same_as, runs the program and applies every
// check again. Rows are filled in by position, so the order of the fields matters; same_as has a
// default and can be left out.
struct Case {
  std::string name;
  // Paths are taken from the working directory, so the entries spell out "v/" themselves. Two rows
  // also place a file named "secret" beside the vault.
  std::vector<FixtureFile> vault;                // written under v/
  // May be empty when the vault files alone make up the layout.
  std::function<void(const Layout&)> arrange;    // anything else the row needs
  // Run in the working directory; "{dir}" stands for its absolute path. Each
  // further command line of `same_as` must give the same outcome.
  std::vector<std::string> args;
  // Applies to the command lines in same_as as well.
  int exit_status;
  std::string err_has;              // standard error must contain this ("" = no check)
  std::vector<std::string> writes;  // what the run may change (everything else must not)
  // Called after each run, not just after the last; may be empty.
  std::function<void(const Layout&, const RunResult&)> check;  // what else must hold
  std::vector<std::vector<std::string>> same_as = {};
};

// A.md both links to B.md and embeds it, which shows note conversion, while p.png shows plain
// copying. Its bytes contain a NUL, so the string needs the explicit length 10; without it the
// text would end after 8 bytes.
const std::vector<FixtureFile> SMALL_VAULT = {
    {"v/A.md", "A [[B]] ![[B]]\n"},
    {"v/B.md", "B\n"},
    {"v/p.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10)},
};

std::vector<Case> cases() {
  return {
      {"SoundExportWritesOnlyTheDestination",
       SMALL_VAULT,
       [](const Layout& l) { l.mkdir("out"); },
       {"v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult&) {
         // The link becomes a Markdown link and the embed is replaced by the text of B.md, giving
         // "A [B](B.md) B".
         EXPECT_EQ(l.read("out/A.md"), "A [B](B.md) B\n");
         EXPECT_EQ(l.read("out/p.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
       }},
      {"FifoThatIsNotANoteFailsWithoutHanging",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         // This pipe has no .md extension and the one in a later row has, so both ways through the
         // export, copying a file and converting a note, must refuse it without waiting for a
         // writer.
         l.fifo("v/pipe");
       },
       {"v", "out"},
       1,
       "the source path is neither a regular file nor a symlink to a regular file",
       {"out"},
       {}},
      {"DestinationIsTheSourceInAnySpelling",
       SMALL_VAULT,
       [](const Layout& l) { l.symlink("v", "link-to-v"); },
       {"v", "v"},
       1,
       "'\n\nCaused by:\n    the destination is the source itself\n",
       {},
       {},
       {{"v", "v/"}, {"v/", "./v"}, {"./v", "v/."}, {"v", "{dir}/v"}, {"v", "link-to-v"}}},
      {"SourceInsideTheDestinationIsRefused",
       SMALL_VAULT,
       {},
       {"v", "."},
       1,
       "the source lies inside the destination",
       {},
       {},
       {{"{dir}/v", "{dir}"}}},
      {"DestinationInsideTheVaultIsLeftOutOfTheWalk",
       {{"v/A.md", "[[Old]]\n"}, {"v/out/Old.md", "from an earlier run\n"}},
       {},
       {"v", "v/out"},
       0,
       "Warning: Unable to find referenced note\n\tReference: 'Old'",
       {"v/out"},
       [](const Layout& l, const RunResult&) {
         // Old.md sits in the destination and is not walked, so the link to it finds no note and
         // turns into emphasised text. The file itself stays, because an export does not empty its
         // destination first.
         EXPECT_EQ(l.tree("v/out"),
                   (Tree{{"A.md", "*Old*\n"}, {"Old.md", "from an earlier run\n"}}));
       }},
      {"SingleFileOntoItsOwnSourceIsRefused",
       SMALL_VAULT,
       [](const Layout& l) { l.symlink("B.md", "v/L.md"); },
       {"v/p.png", "v"},
       1,
       "the export would overwrite its own source file",
       {},
       {},
       {{"v/B.md", "v/B.md"}, {"v/L.md", "v/B.md"}, {"v/L.md", "v/L.md"}, {"v/B.md", "v/L.md"},
        {"--start-at", "v/B.md", "v", "v"}}},
      {"HardLinksOfVaultFilesInTheDestinationAreReplaced",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         // After this, each name in out/ is the same file as its namesake in the vault. Writing
         // into it in place would change the vault's bytes, which the snapshot would show; the
         // export has to put a new file under the name.
         l.link("v/A.md", "out/A.md");
         l.link("v/p.png", "out/p.png");
       },
       {"v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult&) { EXPECT_EQ(l.read("out/A.md"), "A [B](B.md) B\n"); }},
      {"SymlinkedFileInTheDestinationIsReplacedNotFollowed",
       SMALL_VAULT,
       [](const Layout& l) {
         l.write("outside/victim", "keep me\n");
         l.mkdir("out");
         // The link is resolved from out/, so it reaches outside/victim. That file is not among
         // the paths the row may write, so following the link would change the snapshot.
         l.symlink("../outside/victim", "out/A.md");
         l.symlink("../outside/victim", "out/p.png");
       },
       {"v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult&) {
         // Regular contents instead of "-> " entries show that the links themselves were replaced.
         EXPECT_EQ(l.tree("out"), (Tree{{"A.md", "A [B](B.md) B\n"},
                                        {"B.md", "B\n"},
                                        {"p.png", std::string("\x89PNG\r\n\x1a\n\0\x01", 10)}}));
       }},
      {"SymlinkedDirectoryInTheDestinationIsRefused",
       {{"v/sub/S.md", "S\n"}},
       [](const Layout& l) {
         l.mkdir("outside");
         l.mkdir("out");
         // Here the link stands for a directory on the way to S.md, not for the file being
         // written. Replacing such a link would alter the user's layout, so the run is expected to
         // fail.
         l.symlink("../outside", "out/sub");
       },
       {"v", "out"},
       1,
       "failed to write to 'out/sub/S.md'\n   1: 'out/sub' is a symbolic link; the export does "
       "not write through one\n",
       {"out"},
       [](const Layout& l, const RunResult&) {
         // The link is still there and nothing was added next to it. That outside/ stayed empty is
         // covered by the snapshot.
         EXPECT_EQ(l.tree("out"), (Tree{{"sub", "-> ../outside"}}));
       }},
      {"FifoNoteFailsWithoutHanging",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.fifo("v/pipe.md");
       },
       {"v", "out"},
       1,
       "failed to read from 'v/pipe.md'\n   1: the source path is neither a regular file nor a "
       "symlink to a regular file\n",
       {"out"},
       {}},
      {"SymlinkToASocketNoteFails",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.socket("v/.s");  // hidden, so only the link to it is listed
         // The link has a note's name but leads to a socket, so the kind of file has to be judged
         // by what the link points to.
         l.symlink(".s", "v/socket.md");
       },
       {"v", "out"},
       1,
       "failed to read from 'v/socket.md'\n   1: the source path is neither a regular file nor a "
       "symlink to a regular file\n",
       {"out"},
       {}},
      {"PermissionBitsAreTheSourcesLessTheUmask",
       {{"v/private.md", "p\n"}, {"v/group.md", "g\n"}, {"v/tool", "#!/bin/sh\n"},
        {"v/shared.txt", "s\n"}},
       [](const Layout& l) {
         l.mkdir("out");
         // The modes are set explicitly, so the umask in force while the vault was written has no
         // say in them.
         l.chmod("v/private.md", 0600);
         l.chmod("v/group.md", 0664);
         l.chmod("v/tool", 06755);
         l.chmod("v/shared.txt", 01666);
       },
       {"v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult&) {
         // The run's umask is 022 (see the test body).
         EXPECT_EQ(l.mode("out/private.md"), 0600);
         EXPECT_EQ(l.mode("out/group.md"), 0644);
         // The umask 022 takes nothing from 0755, so what this shows is that the 06000 bits of
         // 06755 are not carried over.
         EXPECT_EQ(l.mode("out/tool"), 0755);
         // From 01666 the sticky bit goes and the umask clears both write bits of 022, which
         // leaves 0644.
         EXPECT_EQ(l.mode("out/shared.txt"), 0644);
       }},
      {"LinkLeadingOutOfTheVaultIsLeftOutAndNotResolvable",
       {{"v/A.md", "A [[key]] ![[key]]\n"}, {"secret", "private key"}},
       [](const Layout& l) {
         l.mkdir("out");
         // From v/ this leads to the file beside the vault, and the link below to the working
         // directory itself.
         l.symlink("../secret", "v/key");
         l.symlink("..", "v/up");  // a link to a directory leading out too
       },
       {"v", "out"},
       0,
       "Warning: Skipped symbolic links that lead outside the vault "
       "(--follow-external-symlinks exports them)\n\tLink: 'v/key'\n\tLink: 'v/up'\n\n",
       {"out"},
       [](const Layout& l, const RunResult& r) {
         // Neither "key" nor "up" appears in the output. The link to "key" is reduced to
         // emphasised text and the embed to nothing, which leaves the space before the line feed.
         EXPECT_EQ(l.tree("out"), (Tree{{"A.md", "A *key* \n"}}));
         // err_has holds a single text, so this second warning is looked for here.
         EXPECT_NE(r.err.find("Unable to find referenced note\n\tReference: 'key'"),
                   std::string::npos);
       }},
      {"LinkLeadingOutOfTheVaultIsFollowedWhenAsked",
       {{"v/A.md", "A [[key]]\n"}, {"secret", "public after all"}},
       [](const Layout& l) {
         l.mkdir("out");
         l.symlink("../secret", "v/key");
       },
       {"--follow-external-symlinks", "v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult& r) {
         // The file behind the link is copied under the link's name; an exported link would read
         // "-> " here. The note can now link to it as well.
         EXPECT_EQ(l.tree("out"), (Tree{{"A.md", "A [key](key)\n"}, {"key", "public after all"}}));
         // An empty err_has means no check at all, so silence has to be demanded explicitly.
         EXPECT_EQ(r.err, "");
       }},
      {"LinkInsideTheVaultIsExportedAsBefore",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.mkdir("v/sub");
         // Resolved from v/sub, this is v/p.png, so the target stays within the vault and no
         // option is needed.
         l.symlink("../p.png", "v/sub/alias.png");
       },
       {"v", "out"},
       0,
       "",
       {"out"},
       [](const Layout& l, const RunResult& r) {
         EXPECT_EQ(l.read("out/sub/alias.png"), l.read("v/p.png"));
         EXPECT_EQ(r.err, "");
       }},
      {"StartPathOutsideTheVaultIsRefused",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         // The row lists no writable path, so out/ must still be empty after the refusal.
         l.write("outside.txt", "not in the vault");
       },
       {"--start-at", "outside.txt", "v", "out"},
       1,
       "Error: The start path 'outside.txt' is not inside the vault 'v'",
       {},
       {}},
      {"StartPathThroughALinkLeadingOutIsRefused",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.write("outside.txt", "not in the vault");
         // By its name the start path lies in the vault; only resolving the link shows that it
         // does not.
         l.symlink("../outside.txt", "v/in.txt");
       },
       {"--start-at", "v/in.txt", "v", "out"},
       1,
       "Error: The start path 'v/in.txt' is not inside the vault 'v'",
       {},
       {}},
      {"StartPathInAnotherSpellingExportsWithRelativeLinks",
       SMALL_VAULT,
       {},
       {"--start-at", "v/../v/A.md", "v", "A-out.md"},
       0,
       "",
       {"A-out.md"},
       [](const Layout& l, const RunResult&) { EXPECT_EQ(l.read("A-out.md"), "A [B](B.md) B\n"); }},
      {"DanglingLinkNamesTheSourceAsTheProblem",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         // The walk lists the link although nothing stands behind it, and the report has to blame
         // reading the source, not writing the destination.
         l.symlink("gone.png", "v/dangling.png");
       },
       {"v", "out"},
       1,
       "Error: Failed to export 'v/dangling.png'\n\nCaused by:\n   0: failed to read from "
       "'v/dangling.png'\n   1: the symbolic link's target does not exist (a dangling link)\n",
       {"out"},
       {}},
      {"SkippedNoteIsNotPublishedThroughAnEmbed",
       {{"v/Public.md", "Shared: ![[Secret]] ![[Also secret]]\n"},
        {"v/Secret.md", "---\ntags: [private]\n---\nthe secret\n"},
        {"v/Also secret.md", "---\ntags: private\n---\nthe other secret\n"}},
       [](const Layout& l) { l.mkdir("out"); },
       {"--skip-tags", "private", "v", "out"},
       0,
       "Warning: Leaving out embedded note that is skipped\n\tReference: 'Secret'",
       {"out"},
       [](const Layout& l, const RunResult& r) {
         // The two notes give their tag once as a list and once as a plain value, and both count
         // as skipped. Each embed vanishes, so the space in front of either one remains: two
         // spaces before the line feed.
         EXPECT_EQ(l.tree("out"), (Tree{{"Public.md", "Shared:  \n"}}));
         EXPECT_NE(r.err.find("\tReference: 'Also secret'"), std::string::npos);
       }},
  };
}

// Replaces "{dir}" in each argument by `dir`.
std::vector<std::string> expand(std::vector<std::string> args, const std::string& dir) {
  for (std::string& arg : args) {
    // Turns "{dir}/v" into the absolute path of v; 5 is the length of "{dir}". The search restarts
    // at the front after each replacement, so `dir` must not contain that text itself or the loop
    // would not end.
    for (std::size_t at = arg.find("{dir}"); at != std::string::npos; at = arg.find("{dir}")) {
      arg.replace(at, 5, dir);
    }
  }
  return args;
}

// Sets the process's file-creation mask for one scope (children inherit it).
class ScopedUmask {
 public:
  // umask returns the old mask while setting the new one, and that value is what the destructor
  // restores.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class Safety : public ::testing::TestWithParam<Case> {};

// Order matters here: the snapshot has to follow all of the setup, and the runs have to follow the
// snapshot. Runs of one row share the directory, so each starts from what the one before left.
// Rows with further command lines allow no writes at all, so nothing piles up between them.
TEST_P(Safety, LeavesEverythingButTheDestinationAlone) {
  const Case& c = GetParam();
  harness::TempDir dir;
  const Layout layout(dir);
  harness::write_tree(dir.path(), c.vault);
  // Calling an empty std::function would throw, hence the test first.
  if (c.arrange) c.arrange(layout);
  // A fatal failure inside a helper does not stop this function, and a half-built layout would
  // give misleading results.
  if (::testing::Test::HasFatalFailure()) return;

  // Leaves out the paths in c.writes; everything else in the working directory is recorded.
  const Tree before = harness::snapshot_tree(dir.path(), c.writes);
  harness::RunOptions options;
  options.working_directory = dir.path();
  // Turns a run that blocks, for instance on a pipe, into a failure instead of a test that hangs.
  options.timeout_seconds = 60;
  // A fixed mask keeps the expected permission bits independent of the environment the tests are
  // started from.
  const ScopedUmask mask(022);
  std::vector<std::vector<std::string>> runs = {c.args};
  // The main command line comes first, then its other spellings, all held to the same
  // expectations.
  runs.insert(runs.end(), c.same_as.begin(), c.same_as.end());
  for (const std::vector<std::string>& args : runs) {
    const RunResult result = harness::run_program(expand(args, dir.path()), options);
    SCOPED_TRACE(harness::describe(result));

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, c.exit_status);
    if (!c.err_has.empty()) {
      EXPECT_NE(result.err.find(c.err_has), std::string::npos) << "expected in stderr: " << c.err_has;
    }
    if (c.check) c.check(layout, result);
    // Compared after each run, so a change is reported with the command line that caused it.
    EXPECT_EQ(harness::snapshot_tree(dir.path(), c.writes), before)
        << "the run changed something outside what it may write";
  }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Layouts, Safety, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The names in `dir` that are temporary files of the export.
std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> found;
  // A directory that cannot be opened counts as holding no temporary files.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      // rfind with position 0 only tests whether the name starts with the prefix. The prefix has
      // to match the one the export uses, or the interrupt test would not notice a copy in
      // progress.
      if (name.rfind(".tarnwick-export-", 0) == 0) found.push_back(name);
    }
    ::closedir(d);
  }
  return found;
}

// A stop asked for in the middle of a large copy removes the file being
// written, leaves only complete files under their final names, and ends the
// program with 128 + the signal and one line on standard error.
TEST(Interrupt, StopsDuringALargeCopyAndLeavesNoPartialFile) {
  struct Stop {
    int signal_number;
    int exit_status;
    const char* line;
  };
  // SIGINT is signal 2 and SIGTERM 15, hence 130 and 143.
  const Stop stops[] = {{SIGINT, 130, "tarnwick-export: the export was interrupted by SIGINT\n"},
                        {SIGTERM, 143, "tarnwick-export: the export was interrupted by SIGTERM\n"}};
  harness::TempDir dir;
  // Many names for one large file: a long copy that costs little to set up.
  constexpr std::size_t SIZE = 16 * 1024 * 1024;
  // Sixteen names of 16 MiB each make the program write up to 256 MiB, while the vault stores the
  // data once.
  constexpr int NAMES = 16;
  std::string big(SIZE, '\0');
  // Makes the bytes vary with their position instead of repeating one value, so misplaced data
  // would not compare equal.
  for (std::size_t i = 0; i < SIZE; ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(harness::write_file(dir / "v/big0.bin", big));
  for (int i = 1; i < NAMES; ++i) {
    const std::string name = dir / ("v/big" + std::to_string(i) + ".bin");
    ASSERT_EQ(::link((dir / "v/big0.bin").c_str(), name.c_str()), 0);
  }
  struct stat vault_before;
  // Taken once all the hard links exist, so the link count compared at the end includes them.
  ASSERT_EQ(::stat((dir / "v/big0.bin").c_str(), &vault_before), 0);

  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.line);
    // Each signal starts with an empty destination; files from the round before would otherwise be
    // counted as copied in this one.
    harness::remove_tree(dir / "out");
    harness::write_tree(dir.path(), {{"out/", ""}});
    const std::string err_file = dir / "stderr";
    // The program is spawned directly because the test needs its process ID while it is still
    // running.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard error to a file, truncated for each round, so that the exact
    // message can be read afterwards.
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // argv takes pointers to writable characters, so the arguments live in named strings that last
    // through the spawn.
    std::string program_name = "tarnwick-export", source = dir / "v", target = dir / "out";
    char* argv[] = {program_name.data(), source.data(), target.data(), nullptr};
    std::string workers = "TARNWICK_WORKERS=1";
    char* envp[] = {workers.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, harness::program_path().c_str(), &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Signal as soon as a copy is under way (a temporary file exists).
    bool in_flight = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // Records that the polling loop has already collected the child. Its ID must then not be
    // signalled or waited for again.
    bool exited = false;
    while (!in_flight && std::chrono::steady_clock::now() < give_up) {
      in_flight = !temporaries_in(target).empty();
      if (!in_flight) {
        // With WNOHANG the call returns 0 while the child is running, so a program that ends early
        // is noticed without blocking.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          exited = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    // Also reached when the loop gives up after 60 seconds, so the child is signalled and
    // collected in that case too.
    if (!exited) {
      ::kill(pid, stop.signal_number);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    // An exit status of 0 means there was nothing left to interrupt, and the skip ends the whole
    // test, including any signal still to be tried. A child killed by the signal falls through to
    // the next assertion, which names that signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) {
      // The whole copy finished before the signal could land.
      if (WIFEXITED(status)) GTEST_SKIP() << "the export finished before it could be interrupted";
    }
    // The program has to catch the signal and exit by itself; being killed by it would not count,
    // even though a shell shows the same number for both.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), stop.exit_status);
    EXPECT_EQ(harness::read_file(err_file).value_or(""), stop.line);
    EXPECT_EQ(temporaries_in(target), std::vector<std::string>{});
    int complete = 0;
    for (int i = 0; i < NAMES; ++i) {
      const std::string name = target + "/big" + std::to_string(i) + ".bin";
      // Files the run never got to may be missing; only those present under their final names must
      // be whole.
      if (::access(name.c_str(), F_OK) != 0) continue;
      ++complete;
      // Compared as a boolean, so a failure does not print 16 MiB of data.
      EXPECT_TRUE(harness::read_file(name) == big) << name << " is incomplete";
    }
    // At least one name must be missing, or the signal did not cut the export short.
    EXPECT_LT(complete, NAMES);
    struct stat vault_after;
    ASSERT_EQ(::stat((dir / "v/big0.bin").c_str(), &vault_after), 0);
    EXPECT_EQ(vault_after.st_mtime, vault_before.st_mtime);
    // An unchanged link count shows that the export neither removed a vault name nor linked one of
    // its own to the file.
    EXPECT_EQ(vault_after.st_nlink, vault_before.st_nlink);
    EXPECT_TRUE(harness::read_file(dir / "v/big0.bin") == big);
  }
}

// On a full disk the file being written fails with the system's message and
// exit status 1, nothing partial is left, and the previous copy survives.
TEST(DiskFull, FailsTheFileAndKeepsThePreviousCopy) {
#if defined(__linux__)
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Both files are about 2 MiB and the disk holds 1 MiB. One is copied as it is and the other goes
  // through note conversion, so both ways of writing meet the full disk.
  const Case cases[] = {
      {"big.bin", std::string(2 * 1024 * 1024, 'x')},                        // a copy
      {"Big.md", std::string(2 * 1024 * 1024 - 2, 'y') + "\n"},              // a note
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    harness::write_tree(dir.path(), {{"v/" + c.name, c.bytes}, {"small/", ""}});
    const std::string small = dir / "small";
    // Mounting usually needs special privileges; where it is refused, the test is skipped rather
    // than failed.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    // Written after mounting, so that it lies on the small disk; a file placed there earlier would
    // be hidden by the mount.
    harness::write_file(small + "/" + c.name, "the previous copy\n");
    const Tree vault = harness::snapshot_tree(dir / "v");

    harness::RunOptions options;
    options.working_directory = dir.path();
    const RunResult result = harness::run_program({"v", "small"}, options);
    SCOPED_TRACE(harness::describe(result));
    // From the mount to the unmount only non-fatal checks are used. An ASSERT would return at once
    // and leave the small disk mounted inside the temporary directory.
    EXPECT_EQ(result.exit_status, 1);
    // The system's message is the second cause, numbered 1, under the failure to write the
    // destination file.
    EXPECT_NE(result.err.find("failed to write to 'small/" + c.name +
                              "'\n   1: No space left on device (os error 28)\n"),
              std::string::npos);
    // The old text under the final name shows that the new bytes were not written over it.
    EXPECT_EQ(harness::read_tree(small), (Tree{{c.name, "the previous copy\n"}}));
    EXPECT_EQ(harness::snapshot_tree(dir / "v"), vault);
    ::umount2(small.c_str(), MNT_DETACH);
  }
#else
  GTEST_SKIP() << "mounting a small tmpfs is a Linux test";
#endif
}

}  // namespace
}  // namespace tarnwick
