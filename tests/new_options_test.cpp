// The command-line options that change how an export runs, beyond the
// original set: what the parse makes of them, and that without them nothing
// changes.
#include <gtest/gtest.h>

#include <functional>

#include "main/options.hpp"

namespace tarnwick {
namespace {

// Each row is parsed whole and its result compared with a default Opts that has "s", "d" and the
// row's change applied. When an option is repeated the last one wins, so "--slug-style mkdocs
// --slug-style export" leaves the defaults unchanged.
TEST(ParseNewOptions, EachOptionSetsItsField) {
  struct Case {
    std::vector<std::string_view> args;
    // Left empty in the rows that expect an error, where it is never called.
    std::function<void(Opts&)> expect;
    // An empty text means the parse must succeed; anything else is the exact message of the usage
    // error.
    std::string error;
  };
  const Case cases[] = {
      {{"--keep-going", "s", "d"}, [](Opts& o) { o.keep_going = true; }, ""},
      {{"s", "d", "--keep-going", "--keep-going"}, [](Opts& o) { o.keep_going = true; }, ""},
      {{"--keep-going=yes", "s", "d"}, {}, "option `--keep-going` does not accept an argument"},
      {{"--strip-comments", "s", "d"}, [](Opts& o) { o.strip_comments = true; }, ""},
      {{"--prune", "--dry-run", "s", "d"},
       [](Opts& o) {
         o.prune = true;
         o.dry_run = true;
       },
       ""},
      {{"--dry-run=1", "s", "d"}, {}, "option `--dry-run` does not accept an argument"},
      {{"--link-extension", ".html", "s", "d"}, [](Opts& o) { o.link_extension = ".html"; }, ""},
      {{"--link-extension=", "s", "d"}, [](Opts& o) { o.link_extension = ""; }, ""},
      {{"--link-extension", "", "--link-extension", ".htm", "s", "d"},
       [](Opts& o) { o.link_extension = ".htm"; },
       ""},
      {{"s", "d", "--link-extension"}, {}, "missing argument to option `--link-extension`"},
      {{"--slug-style", "github", "s", "d"}, [](Opts& o) { o.slug_style = SlugStyle::Github; }, ""},
      {{"--slug-style=mkdocs", "s", "d"}, [](Opts& o) { o.slug_style = SlugStyle::Mkdocs; }, ""},
      {{"--slug-style", "mkdocs", "--slug-style", "export", "s", "d"}, [](Opts&) {}, ""},
      {{"--slug-style", "GitHub", "s", "d"},
       {},
       "invalid argument to option `--slug-style`: must be one of: export, github, mkdocs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result<Opts, UsageError> got = parse_options(c.args);
    // Error rows must leave the loop body here: calling their empty `expect` would throw
    // std::bad_function_call.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // Starting from the defaults makes the comparison cover fields the row does not mention, so an
    // option that also changes another compared field fails here.
    Opts expected;
    expected.source = "s";
    expected.destination = "d";
    c.expect(expected);
    EXPECT_EQ(*got, expected);
  }
}

TEST(ParseNewOptions, AllAreOffWithoutTheirOption) {
  const std::vector<std::string_view> args = {"s", "d"};
  const Result<Opts, UsageError> got = parse_options(args);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->keep_going || got->strip_comments || got->prune || got->dry_run);
  // No value differs from an empty one: "--link-extension=" sets an empty string, while leaving
  // the option out must keep nullopt.
  EXPECT_EQ(got->link_extension, std::nullopt);
  EXPECT_EQ(got->slug_style, SlugStyle::Export);
}

}  // namespace
}  // namespace tarnwick
