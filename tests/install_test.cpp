// `cmake --install` of the build that made the program under test must put
// the program, its man page and the shell completions in place under the
// chosen prefix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

TEST(Install, PutsTheProgramAndTheManPageUnderThePrefix) {
  // The program is built at the top of the build tree.
  const std::string& program = harness::program_path();
  const std::string build_dir = program.substr(0, program.rfind('/'));
  harness::TempDir prefix;
  const harness::RunResult r = harness::run_process(
      "/usr/bin/env", {"env", "cmake", "--install", build_dir, "--prefix", prefix.path()});
  if (r.exit_status == 127) GTEST_SKIP() << "cmake is not on PATH";
  ASSERT_EQ(r.exit_status, 0) << harness::describe(r);

  struct stat st;
  ASSERT_EQ(::stat((prefix / "bin/tarnwick-export").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR));
  const harness::RunResult version =
      harness::run_process(prefix / "bin/tarnwick-export", {"tarnwick-export", "--version"});
  EXPECT_EQ(version.out, "tarnwick-export " TARNWICK_VERSION "\n");
  const std::optional<std::string> page =
      harness::read_file(prefix / "share/man/man1/tarnwick-export.1");
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->starts_with(".\\\" Manual page for tarnwick-export."));
  for (const char* completion : {"share/bash-completion/completions/tarnwick-export",
                                 "share/zsh/site-functions/_tarnwick-export",
                                 "share/fish/vendor_completions.d/tarnwick-export.fish"}) {
    const std::optional<std::string> script = harness::read_file(prefix / completion);
    ASSERT_TRUE(script.has_value()) << completion;
    EXPECT_NE(script->find("frontmatter"), std::string::npos) << completion;
  }
}

}  // namespace
}  // namespace tarnwick
