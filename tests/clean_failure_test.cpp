// Failures that arrive as exceptions instead of values: a system out of
// memory or out of threads ends in a report and exit status 1 (or, with too
// few threads, in the same export done by fewer workers), never in an abort.
// The program runs under a small address-space limit set by a shell.
#include <gtest/gtest.h>

#include <string>

#include "support/program_runner.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWICK_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNWICK_TEST_SANITIZED 1
#endif

namespace tarnwick {
namespace {

using harness::RunOptions;
using harness::RunResult;
using harness::TempDir;

// Runs the program with `args` under an address-space limit of `kib` KiB,
// and, when `stack_kib` is set, with thread stacks of that size.
RunResult run_limited(const TempDir& dir, long kib, const std::vector<std::string>& args,
                      RunOptions options = {}, long stack_kib = 0) {
  const std::string stack = stack_kib ? "ulimit -s " + std::to_string(stack_kib) + " && " : "";
  std::vector<std::string> argv = {
      "sh", "-c", stack + "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"",
      harness::program_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  options.working_directory = dir.path();
  return harness::run_process("/bin/sh", argv, options);
}

class CleanFailure : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(TARNWICK_TEST_SANITIZED)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#elif defined(__APPLE__)
    GTEST_SKIP() << "macOS does not limit the address space (ulimit -v)";
#endif
  }
  TempDir dir_;
};

// Memory runs out in the middle of one note: that note fails, named, like
// any other failed file.
TEST_F(CleanFailure, RunningOutOfMemoryIsAReportNamingTheNote) {
  harness::write_tree(dir_.path(), {{"v/big.md", std::string(48 << 20, 'x') + "\n"}, {"out/", ""}});
  const RunResult r = run_limited(dir_, 160 * 1024, {"v", "out"});
  EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
  EXPECT_TRUE(
      r.err.starts_with("Error: Failed to export 'v/big.md'\n\nCaused by:\n    out of "
                        "memory\n\nLocation:\n"))
      << r.err;
  EXPECT_EQ(harness::read_tree(dir_ / "out").count("big.md"), 0u);
}

// A thousand workers asked for, room for three thread stacks: the threads
// that start (and the calling thread) do the whole export. Each stack takes
// 1 GiB of the 3.5 GiB limit, so the fourth thread cannot start while about
// half a gigabyte is still free for the export itself; with small stacks the
// threads would eat the very room the export needs, and the run would fail
// for want of memory instead.
TEST_F(CleanFailure, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
  std::vector<harness::FixtureFile> files = {{"out/", ""}, {"all/", ""}};
  for (int i = 0; i < 200; ++i) {
    files.push_back(
        {"v/n" + std::to_string(i) + ".md",
         "note " + std::to_string(i) + " [[n" + std::to_string((i + 1) % 200) + "]]\n"});
  }
  harness::write_tree(dir_.path(), files);
  RunOptions options;
  options.environment["TARNWICK_WORKERS"] = "1024";
  // One malloc arena for all threads, so that the limit runs out of room
  // for thread stacks, not for the per-thread arenas glibc would reserve.
  options.environment["MALLOC_ARENA_MAX"] = "1";
  const RunResult r = run_limited(dir_, 3584L * 1024, {"v", "out"}, options, 1024L * 1024);
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(r.err, "");
  RunOptions here;
  here.working_directory = dir_.path();
  const RunResult all = harness::run_program({"v", "all"}, here);
  ASSERT_EQ(all.exit_status, 0) << harness::describe(all);
  EXPECT_EQ(harness::read_tree(dir_ / "out"), harness::read_tree(dir_ / "all"));
  EXPECT_EQ(harness::read_tree(dir_ / "out").size(), 200u);
}

}  // namespace
}  // namespace tarnwick
