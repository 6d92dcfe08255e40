// --keep-going through the built program: a vault with a few broken notes is
// exported completely apart from them, each failure is reported once with
// the full report as it happens, and the run ends with the count and exit
// status 1 -- the same reports and the same tree with one worker or eight.
#include <gtest/gtest.h>

#include <regex>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::RunOptions;
using harness::RunResult;

// The program's own locations differ from build to build of the source:
// replace them by a placeholder.
std::string without_locations(const std::string& err) {
  static const std::regex location("\n    src/main/[a-z_]+\\.cpp:[0-9]+:[0-9]+\n");
  return std::regex_replace(err, location, "\n    LOCATION\n");
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

class KeepGoing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<harness::FixtureFile> files = {
        {"vault/Bad yaml.md", "---\nkey: [unclosed\n---\nbody\n"},
        {"vault/Latin1.md", "caf\xe9\n"},
        {"vault/Help.md", "# Help\n\n![[Help#Help]]\n"},
        {"vault/Warns.md", "[[Ghost]]\n"},
        {"vault/pic.png", "PNG"},
    };
    for (int i = 0; i < 30; ++i) {
      files.push_back({"vault/n" + std::to_string(i) + ".md", "[[n0]] fine\n"});
    }
    harness::write_tree(dir_.path(), files);
  }

  RunResult run(std::vector<std::string> args, const std::string& workers) {
    harness::remove_tree(dir_ / "out");
    harness::write_tree(dir_.path(), {{"out/", ""}});
    RunOptions options;
    options.working_directory = dir_.path();
    options.environment["TARNWICK_WORKERS"] = workers;
    args.insert(args.end(), {"vault", "out"});
    return harness::run_program(args, options);
  }

  harness::TempDir dir_;
};

TEST_F(KeepGoing, ExportsEverythingElseAndReportsEachFailureOnce) {
  std::optional<harness::Tree> first_tree;
  for (const std::string workers : {"1", "8"}) {
    SCOPED_TRACE("workers " + workers);
    const RunResult r = run({"--keep-going"}, workers);
    EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
    EXPECT_EQ(r.out, "");
    const std::string err = without_locations(r.err);
    EXPECT_EQ(count(err, "Error: "), 3u) << err;
    for (const char* note : {"Bad yaml", "Latin1"}) {
      EXPECT_EQ(count(err, std::string("Error: Failed to export 'vault/") + note + ".md'"), 1u)
          << note;
    }
    EXPECT_EQ(count(err,
                    "Error: Failed to export 'vault/Latin1.md'\n\nCaused by:\n"
                    "   0: failed to read from 'vault/Latin1.md'\n"
                    "   1: stream did not contain valid UTF-8\n\nLocation:\n    LOCATION\n"),
              1u)
        << err;
    // The nesting failure keeps its own layout.
    EXPECT_EQ(count(err, "Error: 'vault/Help.md' exceeds the maximum nesting limit of embeds\n"),
              1u);
    EXPECT_EQ(count(err, "Hint: Ensure notes are non-recursive"), 1u);
    EXPECT_EQ(count(err, "Warning: Unable to find referenced note\n\tReference: 'Ghost'\n"), 1u);
    EXPECT_TRUE(err.ends_with("\n32 files exported, 3 failed\n")) << err;

    const harness::Tree tree = harness::read_tree(dir_ / "out");
    EXPECT_EQ(tree.size(), 32u);
    EXPECT_EQ(tree.count("Latin1.md") + tree.count("Bad yaml.md") + tree.count("Help.md"), 0u);
    EXPECT_EQ(tree.at("n7.md"), "[n0](n0.md) fine\n");
    if (first_tree) {
      EXPECT_EQ(tree, *first_tree);
    } else {
      first_tree = tree;
    }
  }
}

TEST_F(KeepGoing, WithoutTheOptionTheFirstFailureEndsTheRun) {
  for (const std::string workers : {"1", "8"}) {
    SCOPED_TRACE("workers " + workers);
    const RunResult r = run({}, workers);
    EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
    EXPECT_EQ(count(r.err, "Error: "), 1u) << r.err;
    EXPECT_EQ(count(r.err, "files exported"), 0u) << r.err;
  }
}

TEST_F(KeepGoing, ACleanRunEndsWithTheCountAndStatusZero) {
  harness::remove_tree(dir_ / "vault");
  harness::write_tree(dir_.path(), {{"vault/A.md", "a\n"}, {"vault/sub/b.txt", "b"},
                                    {"vault/Skip.md", "---\ntags: [private]\n---\nx\n"}});
  const RunResult r = run({"--keep-going", "--skip-tags", "private"}, "4");
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  // A note the tag filter skips is neither exported nor failed.
  EXPECT_EQ(r.err, "2 files exported, 0 failed\n");
}

}  // namespace
}  // namespace tarnwick
