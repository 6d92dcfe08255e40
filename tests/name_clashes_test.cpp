// Destination names that one file system keeps apart and another stores as
// one file: which pairs of vault paths clash under which naming rules.
#include "lib/name_clashes.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

TEST(NameClashes, PairsThatOneFileSystemStoresAsOneFile) {
  const NameRules exact{false, false};
  const NameRules normalising{false, true};
  const NameRules folding{true, true};  // the macOS default
  struct Case {
    const char* what;
    std::vector<std::string_view> paths;
    NameRules rules;
    std::vector<std::pair<std::size_t, std::size_t>> clashes;
  };
  const Case cases[] = {
      {"case differs, names compared exactly", {"A/x.md", "a/x.md"}, exact, {}},
      {"case differs, case folded", {"A/x.md", "a/x.md", "a/X.md"}, folding, {{0, 1}, {0, 2}}},
      {"case differs, only normalised", {"A/x.md", "a/x.md"}, normalising, {}},
      {"NFC and NFD spellings", {"caf\xC3\xA9.md", "cafe\xCC\x81.md"}, normalising, {{0, 1}}},
      {"NFC and NFD spellings, exact", {"caf\xC3\xA9.md", "cafe\xCC\x81.md"}, exact, {}},
      {"full case folding", {"Stra\xC3\x9F" "e.md", "STRASSE.md"}, folding, {{0, 1}}},
      {"distinct names", {"a.md", "b.md", "a/b.md"}, folding, {}},
      // Not UTF-8: compared byte for byte, never all as U+FFFD.
      {"invalid UTF-8 stays apart", {"\xFF.md", "\xFE.md"}, folding, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const NameClash& clash : find_name_clashes(c.paths, c.rules)) {
      found.emplace_back(clash.first, clash.second);
    }
    EXPECT_EQ(found, c.clashes);
  }
}

// The probe file that finds out the destination's rules never stays behind,
// and a file system that keeps every spelling apart is recognised as one.
TEST(NameClashes, ProbeLeavesNothingBehind) {
  harness::TempDir dir;
  auto destination = DestinationDir::open(dir.path());
  ASSERT_TRUE(destination.has_value()) << destination.error().message;
  const NameRules rules = destination->probe_name_rules();
  EXPECT_EQ(harness::read_tree(dir.path()), harness::Tree{});
  // Linux file systems compare names byte for byte unless a directory was
  // made case-insensitive on purpose; macOS folds case and normalises.
#if defined(__APPLE__)
  (void)rules;
#else
  EXPECT_FALSE(rules.folds_case);
  EXPECT_FALSE(rules.normalises);
#endif
}

}  // namespace
}  // namespace tarnwick
