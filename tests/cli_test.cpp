// The program entry: in-process checks of how the options configure the
// Exporter, then the built program run end to end through the harness.
#include "main/cli.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <set>

#include "main/usage.hpp"
#include "support/linked_notes.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

using harness::FixtureFile;
using harness::RunOptions;
using harness::RunResult;
using harness::TempDir;
using harness::Tree;

// Parses a command line that is meant to be valid. A parse error is recorded as a test failure
// with the parser's message, and the caller goes on with default options.
Opts parsed(std::vector<std::string_view> args) {
  Result<Opts, UsageError> r = parse_options(args);
  if (!r) ADD_FAILURE() << r.error().message;
  return r ? std::move(r).value() : Opts{};
}

// Runs the filter the command line installed on a note whose frontmatter
// "tags" is the sequence `tags`.
PostprocessOutcome filter_note(const Postprocessor& filter, std::vector<std::string> tags) {
  // The paths are only labels for the context; no such files are created here.
  Context context("vault/Note.md", "out/Note.md");
  YamlSequence sequence;
  // Each tag becomes a YAML string, so a tag made of digits would still be a string here, unlike
  // an unquoted one in a real note.
  for (std::string& t : tags) sequence.push_back(YamlValue::string(std::move(t)));
  context.frontmatter.set(YamlValue::string("tags"), YamlValue::sequence(std::move(sequence)));
  // The note has no content, so the outcome can only come from the frontmatter.
  MdEventList events;
  return filter(context, events);
}

TEST(Cli, ConfiguresTheExporterFromOptions) {
  struct Case {
    std::vector<std::string_view> args;
    std::string start_at;
    FrontmatterStrategy strategy;
    std::string ignore_file;
    // The switches are stated as the exporter's settings, so "--hidden" expects skip_hidden to be
    // false and "--no-git" expects use_git_ignore to be false. The last one, hardens, tells
    // whether the line-break postprocessor is expected in the chain.
    bool skip_hidden, use_git_ignore, embed_recursively, preserve_mtime, hardens;
  };
  // Without --start-at the start path is the source exactly as typed, so "vault/" keeps its slash.
  // The middle row changes every setting in the table away from its default, which catches a
  // switch wired to the wrong setting.
  const Case cases[] = {
      {{"vault", "out"},
       "vault",
       FrontmatterStrategy::Auto,
       ".export-ignore",
       true,
       true,
       true,
       false,
       false},
      // The start path is taken as given, never joined with the source.
      {{"./vault/", "out", "--start-at", "sub/x", "--frontmatter", "never", "--ignore-file=",
        "--hidden", "--no-git", "--no-recursive-embeds", "--preserve-mtime", "--hard-linebreaks"},
       "sub/x",
       FrontmatterStrategy::Never,
       "",
       false,
       false,
       false,
       true,
       true},
      {{"vault/", "out", "--frontmatter=always"},
       "vault/",
       FrontmatterStrategy::Always,
       ".export-ignore",
       true,
       true,
       true,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Opts opts = parsed(c.args);
    // The exporter keeps pointers to these postprocessors, so they have to outlive it.
    const NotePostprocessors pp = make_note_postprocessors(opts);
    Exporter exporter(*opts.source, *opts.destination);
    configure_exporter(exporter, opts, pp);
    EXPECT_EQ(exporter.root(), *opts.source);
    EXPECT_EQ(exporter.destination(), *opts.destination);
    EXPECT_EQ(exporter.start_at(), c.start_at);
    EXPECT_EQ(exporter.frontmatter_strategy(), c.strategy);
    // No option here installs an entry filter; the walk is steered by the settings below alone.
    EXPECT_FALSE(static_cast<bool>(exporter.walk_settings().entry_filter));
    EXPECT_EQ(exporter.walk_settings().ignore_file_name, c.ignore_file);
    EXPECT_EQ(exporter.walk_settings().skip_hidden, c.skip_hidden);
    EXPECT_EQ(exporter.walk_settings().use_git_ignore, c.use_git_ignore);
    EXPECT_EQ(exporter.embed_recursively(), c.embed_recursively);
    EXPECT_EQ(exporter.preserve_mtime(), c.preserve_mtime);
    // The line-break conversion runs first, and only when asked for; the
    // tag filter is always there, last.
    std::vector<const Postprocessor*> expected;
    // The chains are compared by address, which checks both the order and that the exporter refers
    // to these very objects.
    if (c.hardens) expected.push_back(&pp.harden_line_breaks);
    expected.push_back(&pp.filter_by_tags);
    EXPECT_EQ(exporter.note_postprocessors(), expected);
    // None of these command lines has --skip-tags, the option that adds a filter for embedded
    // notes.
    EXPECT_TRUE(exporter.embed_postprocessors().empty());
  }
}

TEST(Cli, TagFilterGetsSkipAndOnlyListsTheRightWayRound) {
  struct Case {
    std::vector<std::string_view> args;
    std::vector<std::string> tags;
    PostprocessOutcome outcome;
    // The embed chain's answer for an embedded note with those tags; nothing
    // when the command line installs no embed postprocessor.
    std::optional<PostprocessOutcome> embedded;
  };
  using P = PostprocessOutcome;
  // Tags match whole and by case: "Private" is not "private", and "a,b" is one tag rather than
  // two, so a note tagged "b" passes. With both options, a "draft" note is not exported by itself,
  // because it lacks "publish", but it may still be embedded, because it lacks "secret".
  const Case cases[] = {
      {{"v", "o"}, {"anything"}, P::Continue, std::nullopt},
      {{"v", "o", "--skip-tags", "private"}, {"private", "idea"}, P::SkipNote, P::SkipNote},
      {{"v", "o", "--skip-tags", "private"}, {"Private"}, P::Continue, P::Continue},
      {{"v", "o", "--only-tags", "publish"}, {"publish"}, P::Continue, std::nullopt},
      {{"v", "o", "--only-tags", "publish"}, {"draft"}, P::SkipNote, std::nullopt},
      // Only the skip list applies to embedded notes.
      {{"v", "o", "--only-tags", "publish", "--skip-tags", "secret"},
       {"publish", "secret"},
       P::SkipNote,
       P::SkipNote},
      {{"v", "o", "--only-tags", "publish", "--skip-tags", "secret"},
       {"draft"},
       P::SkipNote,
       P::Continue},
      {{"v", "o", "--skip-tags", "a", "--skip-tags", "b"}, {"b"}, P::SkipNote, P::SkipNote},
      {{"v", "o", "--skip-tags", "a,b"}, {"b"}, P::Continue, P::Continue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Opts opts = parsed(c.args);
    const NotePostprocessors pp = make_note_postprocessors(opts);
    Exporter exporter(*opts.source, *opts.destination);
    configure_exporter(exporter, opts, pp);
    // Guards back() below, which must not be called on an empty chain.
    ASSERT_FALSE(exporter.note_postprocessors().empty());
    // The tag filter is the last of the chain, so back() picks it whether or not the line-break
    // conversion comes before it.
    EXPECT_EQ(filter_note(*exporter.note_postprocessors().back(), c.tags), c.outcome);
    if (!c.embedded) {
      // Without a skip list, embedded notes pass through no postprocessor at all, rather than
      // through one that lets everything by.
      EXPECT_TRUE(exporter.embed_postprocessors().empty());
      continue;
    }
    ASSERT_EQ(exporter.embed_postprocessors().size(), 1u);
    // The same tags go through the embed chain, where only the skip list counts.
    EXPECT_EQ(filter_note(*exporter.embed_postprocessors().front(), c.tags), *c.embedded);
  }
}

TEST(Cli, WorkerCountFromTheEnvironment) {
  struct Case {
    const char* value;
    // Nothing means that the variable gives no usable count and the choice is left to the program.
    std::optional<unsigned> count;
  };
  // Only a plain run of digits with a value above zero counts: signs, spaces and fractions are
  // refused, while a leading zero is fine. Values above the limit are lowered to MAX_WORKERS
  // instead of being refused, and that includes the last one, which is too large for a 64-bit
  // integer.
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"1", 1u},
      {"8", 8u},
      {"08", 8u},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"+2", std::nullopt},
      {" 2", std::nullopt},
      {"2 ", std::nullopt},
      {"two", std::nullopt},
      {"1.5", std::nullopt},
      {"1024", 1024u},
      {"1025", MAX_WORKERS},
      {"99999999999999999999999", MAX_WORKERS},
  };
  for (const Case& c : cases) {
    // A null value stands for an unset variable and gets a label of its own in the trace.
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(worker_count_from_environment(c.value), c.count);
  }
}

TEST(Cli, AnEmptyArgumentVectorGetsAFixedMessage) {
  // A process can be started with no arguments at all. Then argv[0] is the terminating null
  // pointer and there is no name to put in front of a message.
  char* argv[] = {nullptr};
  ::testing::internal::CaptureStderr();
  // Called in this process, with the standard error output captured around it. The status is 2,
  // the same as for usage errors.
  EXPECT_EQ(run_command_line(0, argv), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick-export: no program name in the argument vector\n");
}

// --- the built program -----------------------------------------------------

const std::string kVersion = "tarnwick-export " TARNWICK_VERSION "\n";

// Spelled out by hand instead of being taken from usage_text(), so any change to the help text has
// to be made here as well. Descriptions start at column 29. "--ignore-file IGNORE-FILE" has 25
// characters and still fits on the line with its description; "--follow-external-symlinks" has 26,
// so its description moves to the next line.
const std::string kUsageBody =
    "Positional arguments:\n"
    "  source                     Read notes from this source\n"
    "  destination                Write notes to this destination\n"
    "\n"
    "Optional arguments:\n"
    "  -h, --help                 Display program help\n"
    "  -v, --version              Display version information\n"
    "  --start-at START-AT        Only export notes under this sub-path\n"
    "  --frontmatter FRONTMATTER-STRATEGY\n"
    "                             Frontmatter strategy (one of: always, never, auto) (default: "
    "auto)\n"
    "  --ignore-file IGNORE-FILE  Read ignore patterns from files with this name (default: "
    ".export-ignore)\n"
    "  --skip-tags SKIP-TAGS      Exclude files with this tag from the export\n"
    "  --only-tags ONLY-TAGS      Export only files with this tag\n"
    "  --hidden                   Export hidden files (default: false)\n"
    "  --no-git                   Disable git integration (default: false)\n"
    "  --follow-external-symlinks\n"
    "                             Export symbolic links that lead outside the vault (default: "
    "false)\n"
    "  --no-recursive-embeds      Don't process embeds recursively (default: false)\n"
    "  --preserve-mtime           Preserve the mtime of exported files (default: false)\n"
    "  --hard-linebreaks          Convert soft line breaks to hard line breaks. This mimics "
    "Tarnwick's 'Strict line breaks' setting (default: false)\n"
    "  --keep-going               Export every file that can be exported, report each failure, "
    "and end with a count (default: false)\n"
    "  --strip-comments           Remove %%comments%% from exported notes (default: false)\n"
    "  --prune                    Remove the files an earlier --prune export wrote that this one "
    "does not (default: false)\n"
    "  --dry-run                  Write nothing; list the files that would be written and removed "
    "(default: false)\n"
    "  --link-extension EXT       End links to notes in EXT instead of .md (\"\" for none) "
    "(default: .md)\n"
    "  --slug-style SLUG-STYLE    Anchors for sections as a site generator makes them (one of: "
    "export, github, mkdocs) (default: export)";

// The program name is inserted byte for byte, without quoting or escaping.
std::string usage_for(const std::string& program) {
  return "Usage: " + program + " [OPTIONS]\n\n" + kUsageBody + "\n";
}

// A working directory with a small vault and an existing destination, so
// that a command line which wrongly ran the export would leave traces.
class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The picture is built with an explicit length because its bytes include a NUL, where a plain
    // literal would be cut off.
    harness::write_tree(dir_.path(), {{"vault/Note.md", "# Note\n\nText.\n"},
                                      {"vault/picture.png", std::string("\x89PNG\0\x01", 6)},
                                      {"out/", ""}});
    // Taken once the files are in place; expect_nothing_written() compares against this state.
    before_ = harness::read_tree(dir_.path());
  }

  RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    // Set here whatever the caller passed, so that relative arguments such as "vault" and "out"
    // refer to the temporary directory.
    options.working_directory = dir_.path();
    return harness::run_program(args, options);
  }

  // True when the run left the working directory as it was.
  void expect_nothing_written() { EXPECT_EQ(harness::read_tree(dir_.path()), before_); }

  // Runs `args` with "out" emptied first.
  RunResult run_into_empty_out(const std::vector<std::string>& args, RunOptions options = {}) {
    // The directory is removed and made anew, not just left out, because the program refuses a
    // destination that does not exist.
    harness::remove_tree(dir_ / "out");
    harness::write_tree(dir_ / "out", {});
    return run(args, std::move(options));
  }

  // Exports `vault` into an emptied "out" with `options` after the two
  // paths; the paths written there, the run having succeeded.
  std::set<std::string> written_with(const std::string& vault,
                                     const std::vector<std::string>& options) {
    // The two paths come first, so an option in the list that lacks its value cannot swallow one
    // of them.
    std::vector<std::string> args = {vault, "out"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = run_into_empty_out(args);
    EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
    std::set<std::string> written;
    // Only the names are kept. Callers that care about content read the tree themselves.
    for (const auto& [path, bytes] : harness::read_tree(dir_ / "out")) written.insert(path);
    return written;
  }

  TempDir dir_;
  Tree before_;
};

TEST_F(CliProgram, VersionRequestWinsOverEverything) {
  // An argument that is exactly "-v" or "--version" decides the run wherever it stands: after
  // "--", in the place of an option's value, or behind options that would otherwise be errors.
  // Clusters such as "-hv" and "-vv" and the form "--version=1" are not exact matches and are
  // covered by other tests.
  const std::vector<std::vector<std::string>> cases = {
      {"-v"},
      {"--version"},
      {"--start-at", "-v", "a", "b"},
      {"--bogus", "-v"},
      {"--", "-v"},
      {"vault", "out", "extra", "--version"},
      {"-x", "--frontmatter", "bad", "-v"},
      {"vault", "out", "-v"},
      {"-h", "-v"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
    // Some of these rows name a valid vault and destination, so this also proves that no export
    // ran before or after the version was printed.
    expect_nothing_written();
  }
  // The program name takes part in the pre-scan too.
  const RunResult r = harness::run_process(harness::program_path(), {"-v", "vault", "out"});
  // Here "-v" stands in the place of the program name and still counts.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, kVersion);
}

TEST_F(CliProgram, HelpPrintsTheUsageTextOnStandardError) {
  // In the cluster "-hv" the v is not a version request, so help wins. Help is also given before
  // the paths are looked at: "missing" does not exist, and the status is still 0.
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"--help"}, {"-hv"}, {"-hh"}, {"vault", "out", "-h"}, {"--help", "missing"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage_for("tarnwick-export"));
    expect_nothing_written();
  }
}

TEST_F(CliProgram, UsageNamesTheProgramAsInvoked) {
  // The name is shown as it arrived, even when it is empty, holds a space or is not valid UTF-8.
  for (const std::string& name : {std::string("/opt/bin/tx"), std::string("with space"),
                                  std::string(""), std::string("\xff-name")}) {
    SCOPED_TRACE(name);
    // The first argument is the file to run; the list is the complete argument vector, so its
    // first entry becomes the program name.
    const RunResult r = harness::run_process(harness::program_path(), {name, "--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, usage_for(name));
    const RunResult bad = harness::run_process(harness::program_path(), {name, "-x"});
    EXPECT_EQ(bad.exit_status, 2);
    // Error lines begin with the same name. For the empty name the line starts directly with the
    // colon.
    EXPECT_EQ(bad.err, name + ": unrecognized option `-x`\n");
  }
  // Ties the function in this process to the text that the built program prints.
  EXPECT_EQ(usage_text("p"), usage_for("p"));
}

TEST_F(CliProgram, UsageErrorsPrintOneLineExitTwoAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-x"}, "unrecognized option `-x`"},
      {{"-hx"}, "unrecognized option `-x`"},
      {{"vault", "out", "--bogus"}, "unrecognized option `--bogus`"},
      {{"vault", "out", "--bogus=1"}, "unrecognized option `--bogus`"},
      {{"--=x", "vault", "out"}, "unrecognized option `--`"},
      {{"-h", "--bogus"}, "unrecognized option `--bogus`"},
      {{"--version=1"}, "option `--version` does not accept an argument"},
      {{"vault", "out", "--hidden=1"}, "option `--hidden` does not accept an argument"},
      {{"vault", "out", "--start-at"}, "missing argument to option `--start-at`"},
      {{"vault", "out", "--frontmatter", "Always"},
       "invalid argument to option `--frontmatter`: must be one of: always, never, auto"},
      {{"vault", "out", "extra"}, "unexpected free argument `extra`"},
      {{"vault", "out", "two words"}, "unexpected free argument `two words`"},
      // A file name from a shell glob can hold control characters.
      {{"vault", "out", "a\x1b[2Jb\n"}, "unexpected free argument `a\\u{1b}[2Jb\\n`"},
      {{"vault"}, "missing required free argument"},
      {{}, "missing required free argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    // Status 2 sets a wrong command line apart from a failed export, which ends with 1.
    EXPECT_EQ(r.exit_status, 2) << harness::describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarnwick-export: " + c.message + "\n");
    expect_nothing_written();
  }
}

// The report of an error that is not a file failure: message, no causes,
// the location in the program entry.
const std::string kLocationPattern = "    src/main/[a-z_]+\\.cpp:[1-9][0-9]*:[1-9][0-9]*\n";

// Builds a regular expression. The message is quoted because it can hold special characters, as in
// "(--start-at)", while the location pattern leaves line and column open, so that moving code in
// src/main does not break the tests.
std::string plain_report(const std::string& message) {
  return "Error: " + RE2::QuoteMeta(message) + "\n\nLocation:\n" + kLocationPattern;
}

TEST_F(CliProgram, MissingPathsAreReportedWithTheirLocation) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // These command lines are well formed, so the status is 1 and not 2. In the second row both
  // paths are missing and only the source is named, which fixes the order of the checks.
  const Case cases[] = {
      {{"missing", "out"}, "No such file or directory: missing"},
      // The source is checked before anything else.
      {{"missing", "also-missing"}, "No such file or directory: missing"},
      {{"vault", "no-such-out"}, "No such file or directory: no-such-out"},
      // A path that is not UTF-8 is accepted and shown with U+FFFD.
      {{"vault\xff", "out"}, "No such file or directory: vault\xEF\xBF\xBD"},
      // An empty argument says so instead of naming no file.
      {{"", "out"}, "The source path is empty"},
      {{"vault", ""}, "The destination path is empty"},
      {{"vault", "out", "--start-at="}, "The start path (--start-at) is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = run(c.args);
    EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
    EXPECT_EQ(r.out, "");
    // A full match rules out anything beyond the message and its location, such as a list of
    // causes.
    EXPECT_TRUE(RE2::FullMatch(r.err, plain_report(c.message))) << r.err;
    expect_nothing_written();
  }
}

TEST_F(CliProgram, NestedEmbedsReportTheFileTreeAndTheHint) {
  // The smallest cycle: a note that embeds itself.
  harness::write_tree(dir_ / "loop", {{"A.md", "![[A]]\n"}});
  const RunResult r = run({"loop", "out"});
  EXPECT_EQ(r.exit_status, 1) << harness::describe(r);
  EXPECT_EQ(r.out, "");
  // The tree part accepts any number of entries at any indentation, because a regular expression
  // cannot count the levels. The loop below checks the exact indentation.
  const std::string layout =
      "Error: 'loop/A\\.md' exceeds the maximum nesting limit of embeds\n"
      "\n"
      "Location:\n" +
      kLocationPattern +
      "\n"
      "File tree:\n"
      "(  +-> loop/A\\.md\n)+"
      "\n"
      "Hint: Ensure notes are non-recursive, or specify --no-recursive-embeds to break cycles\n";
  EXPECT_TRUE(RE2::FullMatch(r.err, layout)) << r.err;
  // Each level of the tree is indented two spaces further.
  std::size_t level = 0;
  // Walks the output line by line: nl is the end of the current line, and the next one starts just
  // after it.
  for (std::size_t start = 0, nl; (nl = r.err.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    const std::string line = r.err.substr(start, nl - start);
    // Only tree lines contain an arrow; the message, the location and the hint are passed over.
    if (line.find("-> ") == std::string::npos) continue;
    // The first entry is indented by 2 spaces, the second by 4, the third by 6.
    EXPECT_EQ(line, std::string(2 + 2 * level, ' ') + "-> loop/A.md");
    ++level;
  }
  // At least two levels show that the indentation really grows, without tying the test to the
  // nesting limit.
  EXPECT_GE(level, 2u);
  // The failing note must leave no partial file behind.
  EXPECT_TRUE(harness::read_tree(dir_ / "out").empty());

  // Breaking the cycle turns the inner embed into a link and succeeds.
  const RunResult broken = run({"loop", "out", "--no-recursive-embeds"});
  EXPECT_EQ(broken.exit_status, 0) << harness::describe(broken);
  EXPECT_EQ(harness::read_tree(dir_ / "out").count("A.md"), 1u);
}

TEST_F(CliProgram, HardLinebreaksOnlyWhenAskedFor) {
  harness::write_tree(dir_ / "lines", {{"N.md", "first\nsecond\n"}});
  const RunResult soft = run({"lines", "out"});
  ASSERT_EQ(soft.exit_status, 0) << harness::describe(soft);
  EXPECT_EQ(harness::read_file(dir_ / "out/N.md"), "first\nsecond\n");
  // The option stands before the paths here, and the run writes over the N.md of the first run,
  // since "out" is not emptied in between.
  const RunResult hard = run({"--hard-linebreaks", "lines", "out"});
  ASSERT_EQ(hard.exit_status, 0) << harness::describe(hard);
  // A hard line break is written as two trailing spaces.
  EXPECT_EQ(harness::read_file(dir_ / "out/N.md"), "first  \nsecond\n");
}

TEST_F(CliProgram, ExportsAndExitsZeroSilently) {
  const RunResult r = run({"vault", "out"});
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const Tree out = harness::read_tree(dir_ / "out");
  ASSERT_EQ(out.count("picture.png"), 1u) << harness::describe(out);
  // Compared with the full six bytes, so a copy that stopped at the NUL would fail.
  EXPECT_EQ(out.at("picture.png"), std::string("\x89PNG\0\x01", 6));
  EXPECT_EQ(out.count("Note.md"), 1u) << harness::describe(out);
}

TEST_F(CliProgram, PositionalsAfterDoubleDashAndOptionsAnywhere) {
  // The source directory has the name of an unknown option, which makes the effect of "--"
  // visible.
  harness::write_tree(dir_.path(), {{"-x/data.bin", "bytes"}, {"-x/.hidden.bin", "h"}, {"y/", ""}});
  const RunResult r = run({"--", "-x", "y"});
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  // The hidden file is left out by default.
  EXPECT_EQ(harness::read_tree(dir_ / "y"), (Tree{{"data.bin", "bytes"}}));

  const RunResult hidden = run({"-x", "y", "--hidden"});
  EXPECT_EQ(hidden.exit_status, 2);  // "-x" is an option unless "--" comes first
  const RunResult with_hidden = run({"--hidden", "--", "-x", "y"});
  EXPECT_EQ(with_hidden.exit_status, 0) << harness::describe(with_hidden);
  // The hidden file now joins data.bin, which the run before had already written to the same
  // destination.
  EXPECT_EQ(harness::read_tree(dir_ / "y"), (Tree{{".hidden.bin", "h"}, {"data.bin", "bytes"}}));
}

TEST_F(CliProgram, StartPathIsResolvedAgainstTheVault) {
  harness::write_tree(dir_.path(), {{"vault/sub/deep/x.bin", "x"},
                                    {"vault/top.bin", "t"},
                                    {"vault/sub/N.md", "[[top.bin]] [[x.bin]]\n"}});
  const std::string absolute = dir_ / "vault/sub";
  // The links are relative to N.md inside "vault/sub". The file top.bin lies above the start path
  // and is not exported itself, yet the link to it still resolves as "../top.bin".
  const std::string links = "[top.bin](../top.bin) [x.bin](deep/x.bin)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    Tree out;
    std::string err;  // a regular expression
  };
  // Paths below the start path lose its prefix, so "vault/sub/deep/x.bin" arrives as "deep/x.bin".
  // A relative start path is taken from the working directory and not from the vault, which is why
  // plain "sub" selects nothing; that is a warning with status 0, not an error. A destination that
  // names a file gives a single note a new name.
  const Case cases[] = {
      {{"vault", "out", "--start-at", "vault/sub"}, 0, {{"deep/x.bin", "x"}, {"N.md", links}}, ""},
      {{"--start-at=vault/sub/", "vault", "out"}, 0, {{"deep/x.bin", "x"}, {"N.md", links}}, ""},
      // Any spelling of a place inside the vault selects it; links stay
      // relative, as the vault's own spelling gives them.
      {{"vault", "out", "--start-at", "./vault/sub"},
       0,
       {{"deep/x.bin", "x"}, {"N.md", links}},
       ""},
      {{"vault", "out", "--start-at", absolute}, 0, {{"deep/x.bin", "x"}, {"N.md", links}}, ""},
      {{"vault", "out/N2.md", "--start-at", absolute + "/N.md"}, 0, {{"N2.md", links}}, ""},
      // A note as start path is exported alone, under its own name.
      {{"vault", "out", "--start-at", "vault/sub/deep/x.bin"}, 0, {{"x.bin", "x"}}, ""},
      // A path that selects nothing says so; one outside the vault is
      // refused before anything is written.
      {{"vault", "out", "--start-at", "sub"},
       0,
       {},
       "Warning: The start path selects no file to export\n\tStart path: 'sub'\n\n"},
      {{"vault", "out", "--start-at", "/etc/hostname"},
       1,
       {},
       "Error: The start path '/etc/hostname' is not inside the vault 'vault'\n\nLocation:\n.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Emptied for each row, so files of the row before cannot pass for output of this one.
    const RunResult r = run_into_empty_out(c.args);
    EXPECT_EQ(r.exit_status, c.status) << harness::describe(r);
    // The (?s) lets the dot match line feeds too, so ".*" covers the rest of the report after
    // "Location:". For an empty pattern the error output has to be empty.
    EXPECT_TRUE(RE2::FullMatch(r.err, "(?s)" + c.err)) << r.err;
    EXPECT_EQ(harness::read_tree(dir_ / "out"), c.out);
  }
}

TEST_F(CliProgram, AShortVInsideAClusterRunsTheExport) {
  // The version scan looks for an exact "-v", so the cluster passes it by, and the parser then
  // accepts both flags without stopping the export.
  const RunResult r = run({"-vv", "vault", "out"});
  EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(harness::read_tree(dir_ / "out").count("picture.png"), 1u);
}

TEST_F(CliProgram, PreserveMtimeCopiesTheSourceTime) {
  const std::string source = dir_ / "vault/picture.png";
  // The access and modification times are the same and lie in the past, so a freshly written file
  // cannot have this time by chance. The nanosecond part is not zero, which exposes a copy that
  // keeps whole seconds only.
  const timespec times[2] = {{981173106, 123456789}, {981173106, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  for (const bool preserve : {false, true}) {
    SCOPED_TRACE(preserve);
    std::vector<std::string> args = {"vault", "out"};
    if (preserve) args.push_back("--preserve-mtime");
    // Starting from an empty "out" means that the file checked was written by this run.
    const RunResult r = run_into_empty_out(args);
    ASSERT_EQ(r.exit_status, 0) << harness::describe(r);
    struct stat st;
    ASSERT_EQ(::stat((dir_ / "out/picture.png").c_str(), &st), 0);
#ifdef __APPLE__
    // The same time has a different field name on macOS.
    const timespec mtime = st.st_mtimespec;
#else
    const timespec mtime = st.st_mtim;
#endif
    // One comparison serves both rounds: the times have to be equal with the option and have to
    // differ without it.
    EXPECT_EQ(mtime.tv_sec == times[1].tv_sec && mtime.tv_nsec == times[1].tv_nsec, preserve);
  }
}

TEST_F(CliProgram, TagOptionsSelectNotes) {
  // One note for each way of writing tags: a list, a single string, a number, a tag with a comma,
  // and none at all. The picture is there to show that tag options do not touch files that are not
  // notes.
  harness::write_tree(dir_ / "tags", {
                                         {"p.md", "---\ntags: [private, idea]\n---\nx\n"},
                                         {"cap.md", "---\ntags: [Private]\n---\nx\n"},
                                         {"str.md", "---\ntags: private\n---\nx\n"},
                                         {"pub.md", "---\ntags: [publish]\n---\nx\n"},
                                         {"both.md", "---\ntags: [publish, secret]\n---\nx\n"},
                                         {"num.md", "---\ntags: [2024]\n---\nx\n"},
                                         {"comma.md", "---\ntags: ['a,b']\n---\nx\n"},
                                         {"none.md", "x\n"},
                                         {"pic.png", "png"},
                                     });
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> written;
  };
  const std::set<std::string> all = {"both.md", "cap.md",  "comma.md", "none.md", "num.md",
                                     "p.md",    "pic.png", "pub.md",   "str.md"};
  // The number 2024 is not taken as a string tag, so "--only-tags 2024" leaves only the picture.
  // "a,b" removes just the note carrying that whole tag. In the last row both skip options apply,
  // one taking out p.md through "idea" and the other cap.md through "Private".
  const Case cases[] = {
      {{}, all},
      // "tags: private", a single string, is the one tag private.
      {{"--skip-tags", "private"},
       {"both.md", "cap.md", "comma.md", "none.md", "num.md", "pic.png", "pub.md"}},
      {{"--only-tags", "publish"}, {"both.md", "pic.png", "pub.md"}},
      {{"--only-tags", "publish", "--skip-tags", "secret"}, {"pic.png", "pub.md"}},
      {{"--only-tags", "2024"}, {"pic.png"}},
      {{"--skip-tags", "a,b"},
       {"both.md", "cap.md", "none.md", "num.md", "p.md", "pic.png", "pub.md", "str.md"}},
      {{"--skip-tags=idea", "--skip-tags", "Private"},
       {"both.md", "comma.md", "none.md", "num.md", "pic.png", "pub.md", "str.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(written_with("tags", c.options), c.written);
  }
}

TEST_F(CliProgram, IgnoreFileNameAndGitSwitch) {
  // Each of the three ignore files excludes a different file, so the names written show which of
  // them were read. The .git directory makes the vault look like a repository.
  harness::write_tree(dir_ / "ign", {
                                        {".export-ignore", "a.bin\n"},
                                        {"custom", "b.bin\n"},
                                        {".gitignore", "g.bin\n"},
                                        {".git/HEAD", "ref: refs/heads/main\n"},
                                        {"a.bin", "a"},
                                        {"b.bin", "b"},
                                        {"g.bin", "g"},
                                    });
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> written;
  };
  // A custom name replaces the default instead of adding to it: with "custom", b.bin goes and
  // a.bin comes back. g.bin stays out until "--no-git", and "--hidden" lets even the files under
  // .git through.
  const Case cases[] = {
      {{}, {"b.bin", "custom"}},
      // An ignore file is a file like any other: only the hidden rule keeps
      // ".export-ignore" out.
      {{"--ignore-file", "custom"}, {"a.bin", "custom"}},
      {{"--ignore-file="}, {"a.bin", "b.bin", "custom"}},
      {{"--no-git"}, {"b.bin", "custom", "g.bin"}},
      {{"--no-git", "--hidden", "--ignore-file", "custom"},
       {".export-ignore", ".git/HEAD", ".gitignore", "a.bin", "custom", "g.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(written_with("ign", c.options), c.written);
  }
}

TEST_F(CliProgram, OneWorkerAndManyGiveTheSameTree) {
  std::vector<FixtureFile> files;
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 100 to 139 bytes and the letters change from file to file, so content that is
    // cut short or ends up under the wrong name changes the tree.
    files.push_back(
        {"big/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".bin",
         std::string(static_cast<std::size_t>(100 + i), static_cast<char>('a' + i % 26))});
  }
  constexpr int kNotes = 30;
  for (FixtureFile& note : harness::linked_notes("big/", kNotes)) files.push_back(std::move(note));
  harness::write_tree(dir_.path(), files);
  std::vector<Tree> trees;
  // The last value is not a count, so that run uses the program's own choice of workers.
  for (const char* workers : {"1", "7", "not-a-number"}) {
    SCOPED_TRACE(workers);
    const std::string out = std::string("out-") + workers;
    harness::write_tree(dir_ / out, {});
    RunOptions options;
    options.environment["TARNWICK_WORKERS"] = workers;
    const RunResult r = run({"big", out}, options);
    EXPECT_EQ(r.exit_status, 0) << harness::describe(r);
    // The invalid worker count is passed over without a warning.
    EXPECT_EQ(r.err, "");
    trees.push_back(harness::read_tree(dir_ / out));
  }
  // 40 binary files, 30 notes and 20 further files make 90. Without this, three equally incomplete
  // trees would pass the comparisons below.
  EXPECT_EQ(trees[0].size(), 40u + kNotes + (kNotes - 10));
  // Text of Note 20 inside Note 0 shows that embeds were really expanded, so the workers had notes
  // that depend on each other.
  EXPECT_NE(trees[0]["d0/Note 0.md"].find("Text of Note 20 with"), std::string::npos);
  EXPECT_EQ(trees[0], trees[1]);
  EXPECT_EQ(trees[0], trees[2]);
}

}  // namespace
}  // namespace tarnwick
