/*
 * Checks how command-line arguments become an Opts or a usage error, at three levels tested
 * separately. The first tests cut arguments into tokens, the next looks for a version request in
 * the whole argv, and the last run the complete parse. Most tests are tables whose rows hold the
 * arguments and the expected outcome, with the arguments shown in the trace when a row fails.
 * Parse rows compare against a default Opts changed by the row, so the defaults themselves are
 * fixed by a test of their own.
 */
#include "main/options.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick {
namespace {

// Puts each argument in brackets so that empty ones and those with spaces stay visible in a
// failure: {"-", ""} reads "[-] []".
std::string describe_args(const std::vector<std::string_view>& args) {
  std::string out;
  for (std::string_view a : args) {
    // The first round alone sees an empty `out`, because even an empty argument adds "[]".
    out += out.empty() ? "[" : " [";
    out += a;
    out += "]";
  }
  return out.empty() ? "(no arguments)" : out;
}

// A cluster such as "-hv" gives one Short token per character, and a long option is cut at its
// first "=", so "--name=a=b" has the value "a=b". "--name=" still counts as having a value, an
// empty one, which keeps it apart from "--name".
TEST(Tokenizer, CutsArgumentsByTheEightRules) {
  using K = Token::Kind;
  struct Case {
    std::vector<std::string_view> args;
    std::vector<Token> tokens;
  };
  const Case cases[] = {
      {{"-hv"}, {{K::Short, "h", {}}, {K::Short, "v", {}}}},
      {{"-"}, {{K::Positional, "-", {}}}},
      {{""}, {{K::Positional, "", {}}}},
      {{"--name=a=b"}, {{K::LongWithValue, "name", "a=b"}}},
      {{"--name="}, {{K::LongWithValue, "name", ""}}},
      {{"--=x"}, {{K::LongWithValue, "", "x"}}},
      {{"--name"}, {{K::Long, "name", {}}}},
      {{"---x"}, {{K::Long, "-x", {}}}},
      {{"plain", "-x"}, {{K::Positional, "plain", {}}, {K::Short, "x", {}}}},
      // "--" yields nothing itself; everything after it is positional, a
      // second "--" included.
      {{"--", "--", "-h", "--x=y"},
       {{K::Positional, "--", {}}, {K::Positional, "-h", {}}, {K::Positional, "--x=y", {}}}},
      {{"a", "--"}, {{K::Positional, "a", {}}}},
      // A multi-byte character is one short option; a stray byte is one too.
      {{"-\xc3\xa9h"}, {{K::Short, "\xc3\xa9", {}}, {K::Short, "h", {}}}},
      {{"-\xff"}, {{K::Short, "\xff", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe_args(c.args));
    Tokenizer tokenizer(c.args);
    // Tokens are collected until next() returns nullopt, so a missing, extra or misplaced token
    // shows up in the comparison.
    std::vector<Token> got;
    while (std::optional<Token> t = tokenizer.next()) got.push_back(*t);
    EXPECT_EQ(got, c.tokens);
  }
}

// next_raw() hands over the following argument uncut, which is how an option can take a value that
// looks like an option. The two calls share one position in the list, so their order here matters.
TEST(Tokenizer, RawValueIsTheNextArgumentWhateverItLooksLike) {
  const std::vector<std::string_view> args = {"--start-at", "--", "-h", "x"};
  Tokenizer tokenizer(args);
  // The parentheses around Token{...} keep the macro from splitting its arguments at the commas
  // inside the braces.
  EXPECT_EQ(tokenizer.next(), (Token{Token::Kind::Long, "start-at", {}}));
  EXPECT_EQ(tokenizer.next_raw(), "--");
  // The "--" was taken as a value, so it did not end the options and "-h" is still a Short token.
  EXPECT_EQ(tokenizer.next(), (Token{Token::Kind::Short, "h", {}}));
  EXPECT_EQ(tokenizer.next_raw(), "x");
  // With the list used up, both calls report nullopt rather than an empty argument, which would be
  // a valid value.
  EXPECT_EQ(tokenizer.next_raw(), std::nullopt);
  EXPECT_EQ(tokenizer.next(), std::nullopt);
}

// The scan looks at each argument by itself, without regard to its role: in "--start-at -v" the
// "-v" counts as a version request here, though parse_options takes it as the value of
// "--start-at". A cluster such as "-hv" does not count, while the parse does set `version` for it.
TEST(VersionPreScan, OnlyWholeArgumentsCount) {
  struct Case {
    std::vector<std::string_view> argv;  // program name included
    bool version;
  };
  const Case cases[] = {
      {{"prog", "-v"}, true},
      {{"prog", "--version"}, true},
      {{"prog", "--start-at", "-v", "a", "b"}, true},
      {{"prog", "--bogus", "-v"}, true},
      {{"prog", "--", "-v"}, true},
      {{"-v"}, true},  // the program name is looked at too
      {{"prog", "src", "dst", "extra", "--version"}, true},
      {{"prog", "-hv"}, false},
      {{"prog", "-vv", "src", "dst"}, false},
      {{"prog", "--version=1"}, false},
      {{"prog", "--Version"}, false},
      {{"prog", "-V"}, false},
      {{"prog", "src", "dst"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe_args(c.argv));
    EXPECT_EQ(is_version_request(c.argv), c.version);
  }
}

// Rows with an empty `error` must parse to the defaults plus their change; the others must fail
// with exactly that message. For single-valued options the last occurrence wins, while each tag
// option adds to its list.
TEST(ParseOptions, FillsOptsOrStopsAtTheFirstUsageError) {
  using F = FrontmatterStrategy;
  struct Case {
    std::vector<std::string_view> args;
    // Changes from the defaults that the parse must produce; unused when
    // `error` is set.
    std::function<void(Opts&)> expect;
    // Also selects the kind of row: empty means success, so no row can expect an empty message.
    std::string error;
  };
  // Most successful rows share these two positionals. The row lambdas capture `sd` by reference,
  // so it has to be declared before the table and outlive it.
  const auto sd = [](Opts& o) {
    o.source = "src";
    o.destination = "dst";
  };
  const Case cases[] = {
      {{"src", "dst"}, sd, ""},
      // Options may come before, between and after the positionals.
      {{"src", "dst", "--hidden"}, [&](Opts& o) { sd(o), o.hidden = true; }, ""},
      {{"--no-git", "src", "--preserve-mtime", "dst"},
       [&](Opts& o) { sd(o), o.no_git = true, o.preserve_mtime = true; },
       ""},
      {{"src", "--follow-external-symlinks", "dst"},
       [&](Opts& o) { sd(o), o.follow_external_symlinks = true; },
       ""},
      {{"--hidden", "--no-git", "--no-recursive-embeds", "--preserve-mtime", "--hard-linebreaks",
        "src", "dst"},
       [&](Opts& o) {
         // Called first to fill in the positionals; the flags then follow in one chained
         // assignment.
         sd(o);
         o.hidden = o.no_git = o.no_recursive_embeds = o.preserve_mtime = o.hard_linebreaks = true;
       },
       ""},
      {{"--", "-x", "y"},
       [](Opts& o) {
         // After "--" an argument starting with a dash is a positional, so "-x" becomes the source
         // instead of an unrecognized option.
         o.source = "-x";
         o.destination = "y";
       },
       ""},
      {{"src", "--", "dst"}, sd, ""},
      {{"--", "--", "x"},
       [](Opts& o) {
         // Only the first "--" is a separator; the second is an ordinary positional and becomes
         // the source.
         o.source = "--";
         o.destination = "x";
       },
       ""},
      {{"-", ""},
       [](Opts& o) {
         // A lone "-" is a positional, and so is an empty argument: the parse accepts an empty
         // destination instead of reporting a missing one.
         o.source = "-";
         o.destination = "";
       },
       ""},
      // Paths are bytes: not valid UTF-8 is fine.
      {{"\xff\xfe", "out dir"},
       [](Opts& o) {
         o.source = "\xff\xfe";
         o.destination = "out dir";
       },
       ""},
      {{"--start-at", "--hidden", "src", "dst"},
       [&](Opts& o) { sd(o), o.start_at = "--hidden"; },
       ""},
      {{"--start-at", "-v", "src", "dst"}, [&](Opts& o) { sd(o), o.start_at = "-v"; }, ""},
      {{"--start-at", "--", "src", "dst"}, [&](Opts& o) { sd(o), o.start_at = "--"; }, ""},
      {{"--start-at=a", "--start-at", "b", "src", "dst"},
       [&](Opts& o) { sd(o), o.start_at = "b"; },
       ""},
      {{"--start-at=", "src", "dst"}, [&](Opts& o) { sd(o), o.start_at = ""; }, ""},
      {{"--start-at=a=b", "src", "dst"}, [&](Opts& o) { sd(o), o.start_at = "a=b"; }, ""},
      {{"--skip-tags", "a", "--skip-tags", "b", "src", "dst"},
       [&](Opts& o) {
         // Repeating the option appends in command-line order rather than replacing the earlier
         // value.
         sd(o), o.skip_tags = {"a", "b"};
       },
       ""},
      {{"--skip-tags", "a,b", "--only-tags=#x", "--only-tags", "", "src", "dst"},
       [&](Opts& o) {
         // Tag values are kept as given: "a,b" stays one entry, the "#" is not stripped, and an
         // empty value is still an entry.
         sd(o), o.skip_tags = {"a,b"}, o.only_tags = {"#x", ""};
       },
       ""},
      {{"--ignore-file=", "src", "dst"}, [&](Opts& o) { sd(o), o.ignore_file = ""; }, ""},
      {{"--ignore-file", "a", "--ignore-file", ".ignore", "src", "dst"},
       [&](Opts& o) { sd(o), o.ignore_file = ".ignore"; },
       ""},
      {{"--frontmatter=never", "src", "dst"},
       [&](Opts& o) { sd(o), o.frontmatter_strategy = F::Never; },
       ""},
      {{"--frontmatter", "always", "src", "dst"},
       [&](Opts& o) { sd(o), o.frontmatter_strategy = F::Always; },
       ""},
      {{"--frontmatter", "auto", "--frontmatter", "never", "src", "dst"},
       [&](Opts& o) { sd(o), o.frontmatter_strategy = F::Never; },
       ""},
      {{"--frontmatter", "never", "--frontmatter=auto", "src", "dst"}, sd, ""},
      // Help needs no positionals and survives them; a short v in a cluster
      // is accepted and has no effect beyond its field.
      {{"-h"}, [](Opts& o) { o.help = true; }, ""},
      {{"--help", "src"}, [](Opts& o) { o.help = true, o.source = "src"; }, ""},
      {{"-hv"}, [](Opts& o) { o.help = o.version = true; }, ""},
      {{"-hh", "src", "dst"}, [&](Opts& o) { sd(o), o.help = true; }, ""},
      {{"-vv", "src", "dst"}, [&](Opts& o) { sd(o), o.version = true; }, ""},
      {{"--version", "src", "dst"}, [&](Opts& o) { sd(o), o.version = true; }, ""},

      {{"src", "dst", "extra"}, nullptr, "unexpected free argument `extra`"},
      {{"src", "dst", ""}, nullptr, "unexpected free argument ``"},
      {{"--", "src", "dst", "--hidden"}, nullptr, "unexpected free argument `--hidden`"},
      {{"src"}, nullptr, "missing required free argument"},
      {{}, nullptr, "missing required free argument"},
      {{"--hidden", "--", "src"}, nullptr, "missing required free argument"},
      {{"-x"}, nullptr, "unrecognized option `-x`"},
      {{"-hx"}, nullptr, "unrecognized option `-x`"},
      {{"-\xc3\xa9", "src", "dst"}, nullptr, "unrecognized option `-\xc3\xa9`"},
      {{"-H", "src", "dst"}, nullptr, "unrecognized option `-H`"},
      {{"--=x"}, nullptr, "unrecognized option `--`"},
      {{"--bogus", "src", "dst"}, nullptr, "unrecognized option `--bogus`"},
      {{"--bogus=1", "src", "dst"}, nullptr, "unrecognized option `--bogus`"},
      {{"---x", "src", "dst"}, nullptr, "unrecognized option `---x`"},
      {{"--HIDDEN", "src", "dst"}, nullptr, "unrecognized option `--HIDDEN`"},
      {{"--hid", "src", "dst"}, nullptr, "unrecognized option `--hid`"},
      {{"-h", "--bogus"}, nullptr, "unrecognized option `--bogus`"},
      {{"--version=1"}, nullptr, "option `--version` does not accept an argument"},
      {{"--help="}, nullptr, "option `--help` does not accept an argument"},
      {{"src", "dst", "--hidden=yes"}, nullptr, "option `--hidden` does not accept an argument"},
      {{"src", "dst", "--start-at"}, nullptr, "missing argument to option `--start-at`"},
      {{"--frontmatter"}, nullptr, "missing argument to option `--frontmatter`"},
      {{"src", "dst", "--skip-tags"}, nullptr, "missing argument to option `--skip-tags`"},
      {{"--frontmatter", "Always", "src", "dst"},
       nullptr,
       "invalid argument to option `--frontmatter`: must be one of: always, never, auto"},
      {{"--frontmatter=", "src", "dst"},
       nullptr,
       "invalid argument to option `--frontmatter`: must be one of: always, never, auto"},
      {{"--frontmatter", " auto", "src", "dst"},
       nullptr,
       "invalid argument to option `--frontmatter`: must be one of: always, never, auto"},
      // The first error wins; later arguments are not looked at, and a usage
      // error beats a help request.
      {{"--bogus", "-x"}, nullptr, "unrecognized option `--bogus`"},
      {{"a", "b", "c", "--bogus"}, nullptr, "unexpected free argument `c`"},
      {{"-h", "a", "b", "c"}, nullptr, "unexpected free argument `c`"},
      {{"--frontmatter", "x", "--start-at"},
       nullptr,
       "invalid argument to option `--frontmatter`: must be one of: always, never, auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe_args(c.args));
    const Result<Opts, UsageError> got = parse_options(c.args);
    if (!c.error.empty()) {
      // ASSERT ends the whole test at the first failing row, since error() on the next line needs
      // a failed result.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
      // Error rows hold a null `expect`, which would throw if it were called below.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    Opts expected;
    c.expect(expected);
    EXPECT_EQ(got.value(), expected);
  }
}

// The table above builds its expectations from a default Opts, so a changed default would alter
// both sides and pass there. Here the values are spelled out, which makes such a change fail.
TEST(ParseOptions, DefaultsMatchACommandLineWithoutOptions) {
  const std::vector<std::string_view> args = {"v", "o"};
  const Result<Opts, UsageError> got = parse_options(args);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->ignore_file, ".export-ignore");
  EXPECT_EQ(got->frontmatter_strategy, FrontmatterStrategy::Auto);
  // Unset must stay distinct from empty, because "--start-at=" stores an empty string.
  EXPECT_EQ(got->start_at, std::nullopt);
  EXPECT_TRUE(got->skip_tags.empty());
  EXPECT_TRUE(got->only_tags.empty());
  // One check covers all these flags, so a failure does not tell which of them was set.
  EXPECT_FALSE(got->hidden || got->no_git || got->no_recursive_embeds || got->preserve_mtime ||
               got->hard_linebreaks || got->help || got->version || got->follow_external_symlinks);
}

}  // namespace
}  // namespace tarnwick
