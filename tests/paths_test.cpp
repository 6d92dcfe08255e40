/*
 * Checks the path helpers on literal strings; no test here creates a file. The first test fixes
 * how a path splits into components, and the second shows prefix, parent, name and extension
 * following the same splitting.
 */
#include "util/paths.hpp"

#include <gtest/gtest.h>

namespace tarnwick::paths {
namespace {

TEST(Paths, ComponentsFollowTheComparisonRules) {
  struct Case {
    std::string_view path;
    std::vector<std::string_view> expected;
  };
  // Repeated and trailing slashes vanish, "." survives only at the start, and ".." is kept, not
  // resolved.
  const Case cases[] = {
      {"vault/sub/Note.md", {"vault", "sub", "Note.md"}},
      {"vault//sub/", {"vault", "sub"}},
      {"./vault/./x", {".", "vault", "x"}},
      {"/abs/../x", {"/", "abs", "..", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string_view> got;
    for (const Component& comp : components(c.path)) got.push_back(comp.text);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Paths, PrefixParentNameAndExtension) {
  EXPECT_TRUE(starts_with("vault/sub/Note.md", "vault/"));
  EXPECT_TRUE(starts_with("vault/sub/Note.md", "vault//sub"));
  // Prefixes match whole components: a leading "." counts as one, and "vault" does not match
  // "vaults".
  EXPECT_FALSE(starts_with("vault/sub/Note.md", "./vault"));
  EXPECT_FALSE(starts_with("vaults/Note.md", "vault"));
  EXPECT_EQ(strip_prefix("vault/sub/Note.md", "vault"), "sub/Note.md");
  EXPECT_EQ(strip_prefix("vault/sub/Note.md", "other"), std::nullopt);

  EXPECT_EQ(parent("vault/Note.md"), "vault");
  // A bare name has an empty parent, whereas the root has none.
  EXPECT_EQ(parent("Note.md"), "");
  EXPECT_EQ(parent("/Note.md"), "/");
  EXPECT_EQ(parent("/"), std::nullopt);
  EXPECT_EQ(parent("a/.."), "a");

  EXPECT_EQ(file_name("a/b.md"), "b.md");
  EXPECT_EQ(file_name("a/.."), std::nullopt);
  EXPECT_EQ(extension("a/Note.md"), "md");
  EXPECT_EQ(extension("a/.md"), std::nullopt);
  EXPECT_EQ(extension("a/archive.tar.gz"), "gz");
  EXPECT_EQ(extension("a/noext"), std::nullopt);

  EXPECT_EQ(join("out", "sub/Note.md"), "out/sub/Note.md");
  EXPECT_EQ(join("out/", "Note.md"), "out/Note.md");
  EXPECT_EQ(join("", "Note.md"), "Note.md");
  // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(display("bad\xff.md"), "bad\xEF\xBF\xBD.md");
}

}  // namespace
}  // namespace tarnwick::paths
