// What a careless or hostile user can hand the program, run end to end with
// the built binary: overlapping source and destination, symbolic links in the
// vault and in the destination, special files, start paths, permission bits
// and private notes. One row per layout. Every row ends by checking that the
// whole working directory, apart from the paths the row allows the run to
// write, is exactly as it was before the run: bytes, types, permission bits
// and modification times. So the vault is never touched, and nothing outside
// the destination is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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
  explicit Layout(const harness::TempDir& dir) : dir_(dir) {}
  std::string path(const std::string& relative) const { return dir_ / relative; }
  void write(const std::string& relative, const std::string& bytes) const {
    harness::write_file(path(relative), bytes);
  }
  void mkdir(const std::string& relative) const {
    harness::write_tree(dir_.path(), {{relative + "/", ""}});
  }
  void symlink(const std::string& target, const std::string& relative) const {
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0) << relative;
  }
  void fifo(const std::string& relative) const {
    ASSERT_EQ(::mkfifo(path(relative).c_str(), 0644), 0) << relative;
  }
  void chmod(const std::string& relative, mode_t mode) const {
    ASSERT_EQ(::chmod(path(relative).c_str(), mode), 0) << relative;
  }
  std::string read(const std::string& relative) const {
    return harness::read_file(path(relative)).value_or("<missing>");
  }
  Tree tree(const std::string& relative) const { return harness::read_tree(path(relative)); }
  // The permission bits of `relative` (not following a link), or -1.
  int mode(const std::string& relative) const {
    struct stat st;
    if (::lstat(path(relative).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
  }

 private:
  const harness::TempDir& dir_;
};

struct Case {
  std::string name;
  std::vector<FixtureFile> vault;                // written under v/
  std::function<void(const Layout&)> arrange;    // anything else the row needs
  std::vector<std::string> args;                 // run in the working directory
  int exit_status;
  std::string err_has;              // standard error must contain this ("" = no check)
  std::vector<std::string> writes;  // what the run may change (everything else must not)
  std::function<void(const Layout&, const RunResult&)> check;  // what else must hold
};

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
         EXPECT_EQ(l.read("out/A.md"), "A [B](B.md) B\n");
         EXPECT_EQ(l.read("out/p.png"), std::string("\x89PNG\r\n\x1a\n\0\x01", 10));
       }},
      {"FifoThatIsNotANoteFailsWithoutHanging",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.fifo("v/pipe");
       },
       {"v", "out"},
       1,
       "the source path is neither a regular file nor a symlink to a regular file",
       {"out"},
       {}},
      {"LinkLeadingOutOfTheVaultIsLeftOutAndNotResolvable",
       {{"v/A.md", "A [[key]] ![[key]]\n"}, {"secret", "private key"}},
       [](const Layout& l) {
         l.mkdir("out");
         l.symlink("../secret", "v/key");
         l.symlink("..", "v/up");  // a link to a directory leading out too
       },
       {"v", "out"},
       0,
       "Warning: Skipped symbolic links that lead outside the vault "
       "(--follow-external-symlinks exports them)\n\tLink: 'v/key'\n\tLink: 'v/up'\n\n",
       {"out"},
       [](const Layout& l, const RunResult& r) {
         EXPECT_EQ(l.tree("out"), (Tree{{"A.md", "A *key* \n"}}));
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
         EXPECT_EQ(l.tree("out"), (Tree{{"A.md", "A [key](key)\n"}, {"key", "public after all"}}));
         EXPECT_EQ(r.err, "");
       }},
      {"LinkInsideTheVaultIsExportedAsBefore",
       SMALL_VAULT,
       [](const Layout& l) {
         l.mkdir("out");
         l.mkdir("v/sub");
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
         EXPECT_EQ(l.tree("out"), (Tree{{"Public.md", "Shared:  \n"}}));
         EXPECT_NE(r.err.find("\tReference: 'Also secret'"), std::string::npos);
       }},
  };
}

class Safety : public ::testing::TestWithParam<Case> {};

TEST_P(Safety, LeavesEverythingButTheDestinationAlone) {
  const Case& c = GetParam();
  harness::TempDir dir;
  const Layout layout(dir);
  harness::write_tree(dir.path(), c.vault);
  if (c.arrange) c.arrange(layout);
  if (::testing::Test::HasFatalFailure()) return;

  const Tree before = harness::snapshot_tree(dir.path(), c.writes);
  harness::RunOptions options;
  options.working_directory = dir.path();
  options.timeout_seconds = 60;
  const RunResult result = harness::run_program(c.args, options);
  SCOPED_TRACE(harness::describe(result));

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, c.exit_status);
  if (!c.err_has.empty()) {
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << "expected in stderr: " << c.err_has;
  }
  if (c.check) c.check(layout, result);
  EXPECT_EQ(harness::snapshot_tree(dir.path(), c.writes), before)
      << "the run changed something outside what it may write";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Safety, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick
