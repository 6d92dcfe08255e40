// The man page is written by hand; this keeps it from falling behind the
// option table and the environment the program reads.
#include <gtest/gtest.h>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

TEST(ManPage, DocumentsEveryOptionAndEnvironmentVariable) {
  // The data directory is tests/data of the source tree; the page is in man/.
  std::string root = TARNWICK_TEST_DATA_DIR;
  root.resize(root.rfind("/tests/"));
  const std::optional<std::string> page = harness::read_file(root + "/man/tarnwick-export.1");
  ASSERT_TRUE(page.has_value());
  // Each option has its own tagged paragraph: ".TP" then its spelling.
  const char* const options[] = {
      ".BR \\-h \", \" \\-\\-help",
      ".BR \\-v \", \" \\-\\-version",
      ".BI \\-\\-start\\-at \" START-AT\"",
      ".BI \\-\\-frontmatter \" FRONTMATTER-STRATEGY\"",
      ".BI \\-\\-ignore\\-file \" IGNORE-FILE\"",
      ".BI \\-\\-skip\\-tags \" SKIP-TAGS\"",
      ".BI \\-\\-only\\-tags \" ONLY-TAGS\"",
      ".B \\-\\-hidden",
      ".B \\-\\-no\\-git",
      ".B \\-\\-follow\\-external\\-symlinks",
      ".B \\-\\-no\\-recursive\\-embeds",
      ".B \\-\\-preserve\\-mtime",
      ".B \\-\\-hard\\-linebreaks",
      ".B \\-\\-keep\\-going",
      ".B \\-\\-strip\\-comments",
      ".B \\-\\-prune",
      ".B \\-\\-dry\\-run",
      ".BI \\-\\-link\\-extension \" EXT\"",
      ".BI \\-\\-slug\\-style \" SLUG-STYLE\"",
      ".B HOME",
      ".B XDG_CONFIG_HOME",
      ".B TARNWICK_WORKERS",
      ".B 0",
      ".B 1",
      ".B 2",
  };
  for (const char* spelling : options) {
    SCOPED_TRACE(spelling);
    EXPECT_NE(page->find(std::string(".TP\n") + spelling + "\n"), std::string::npos);
  }
  for (const char* section : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH EXIT STATUS",
                              ".SH ENVIRONMENT", ".SH EXAMPLES", ".SH IGNORE FILES"}) {
    EXPECT_NE(page->find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  // The version is filled in by the build from the project's one version.
  EXPECT_NE(page->find("\"tarnwick-export @PROJECT_VERSION@\""), std::string::npos);
  const std::optional<std::string> built = harness::read_file(TARNWICK_BUILT_MAN_PAGE);
  ASSERT_TRUE(built.has_value());
  EXPECT_NE(built->find("\"tarnwick-export " TARNWICK_VERSION "\""), std::string::npos);
  EXPECT_EQ(built->find('@'), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
