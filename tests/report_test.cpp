/*
 * Checks the text that a failed export prints. The tests enter at three levels: report_text takes
 * a message, a list of causes and a location; error_report takes a whole ExportError;
 * report_failure writes the report to standard error and returns 1. The fixed location kAt lets
 * the expected texts be written out in full. report_failure picks its own location, so its test
 * reads that back from the captured output and hands it to error_report to compare everything
 * else.
 */
#include "main/report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tarnwick {
namespace {

// The expected texts below spell this out as file:line:column, so a change here has to be repeated
// in them.
const SourceLocation kAt{"src/main/report.cpp", 12, 34};

// The expected text is the entire report with its final newline, compared for equality, so one
// stray space or blank line fails the row.
struct ErrorCase {
  std::string name;
  ExportError error;
  std::string expected;
};

// The nesting of the factory calls sets the layout: the outermost error gives the "Error:" line
// and what it wraps becomes the causes. path_does_not_exist wraps nothing and gets no "Caused by:"
// block, walk_dir_error has one cause and stays unnumbered, and file_export_error around
// write_error around an IoError has two, numbered 0 and 1. A recursion limit directly inside a
// file_export_error leaves this scheme and prints a file tree instead.
TEST(ErrorReport, LayoutsOfEachKindOfError) {
  const IoError denied = IoError::custom("Permission denied (os error 13)");
  const ErrorCase cases[] = {
      {"no cause, path without quotes", ExportError::path_does_not_exist("vault"),
       "Error: No such file or directory: vault\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"one cause: four spaces, no number",
       ExportError::walk_dir_error("vault", "IO error for operation on vault/x: boom"),
       "Error: Encountered an error while trying to walk 'vault'\n"
       "\n"
       "Caused by:\n"
       "    IO error for operation on vault/x: boom\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"two causes, numbered from 0",
       ExportError::file_export_error("vault/Note.md",
                                      ExportError::write_error("out/Note.md", denied)),
       "Error: Failed to export 'vault/Note.md'\n"
       "\n"
       "Caused by:\n"
       "   0: failed to write to 'out/Note.md'\n"
       "   1: Permission denied (os error 13)\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"multi-line single cause: four spaces, empty lines bare",
       ExportError::walk_dir_error("v", "first\nsecond\n\nfourth"),
       "Error: Encountered an error while trying to walk 'v'\n"
       "\n"
       "Caused by:\n"
       "    first\n"
       "    second\n"
       "\n"
       "    fourth\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"multi-line numbered cause: six spaces, empty lines bare",
       ExportError::file_export_error(
           "v/N.md", ExportError::frontmatter_decode_error(
                         "v/N.md", "did not find expected key\n\n  at line 2 column 1")),
       "Error: Failed to export 'v/N.md'\n"
       "\n"
       "Caused by:\n"
       "   0: Failed to decode YAML frontmatter in 'v/N.md'\n"
       "   1: did not find expected key\n"
       "\n"
       "        at line 2 column 1\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"invalid UTF-8 in paths becomes U+FFFD",
       ExportError::file_export_error("v/\xff.md", ExportError::read_error("v/\xff.md", denied)),
       "Error: Failed to export 'v/\xEF\xBF\xBD.md'\n"
       "\n"
       "Caused by:\n"
       "   0: failed to read from 'v/\xEF\xBF\xBD.md'\n"
       "   1: Permission denied (os error 13)\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"nesting failure not inside a file failure is an ordinary error",
       ExportError::recursion_limit_exceeded({"a.md", "b.md"}),
       "Error: Recursion limit exceeded\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"nesting failure: file tree and hint, no causes",
       ExportError::file_export_error(
           "vault/A.md",
           ExportError::recursion_limit_exceeded({"vault/A.md", "vault/B.md", "vault/A.md"})),
       "Error: 'vault/A.md' exceeds the maximum nesting limit of embeds\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"
       "\n"
       "File tree:\n"
       "  -> vault/A.md\n"
       "    -> vault/B.md\n"
       "      -> vault/A.md\n"
       "\n"
       "Hint: Ensure notes are non-recursive, or specify --no-recursive-embeds to break cycles\n"},
      {"nesting failure with a path that is not UTF-8, no loop and so no hint",
       ExportError::file_export_error("v/\xc3", ExportError::recursion_limit_exceeded({"v/\xc3"})),
       "Error: 'v/\xEF\xBF\xBD' exceeds the maximum nesting limit of embeds\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"
       "\n"
       "File tree:\n"
       "  -> v/\xEF\xBF\xBD\n"},
      // A name can hold any byte but "/" and NUL: control characters are
      // shown escaped, so that a name cannot drive the terminal.
      {"control characters in paths are escaped",
       ExportError::file_export_error("v/\x1b[2Jx\ty\n.md",
                                      ExportError::read_error("v/\x1b[2Jx\ty\n.md", denied)),
       "Error: Failed to export 'v/\\u{1b}[2Jx\\ty\\n.md'\n"
       "\n"
       "Caused by:\n"
       "   0: failed to read from 'v/\\u{1b}[2Jx\\ty\\n.md'\n"
       "   1: Permission denied (os error 13)\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
      {"control characters in a nesting report are escaped",
       ExportError::file_export_error("v/\xc2\x9b"
                                      "31m.md",
                                      ExportError::recursion_limit_exceeded({"v/\x07.md"})),
       "Error: 'v/\\u{9b}31m.md' exceeds the maximum nesting limit of embeds\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"
       "\n"
       "File tree:\n"
       "  -> v/\\u{7}.md\n"},
      {"an empty path argument", ExportError::invalid_argument("", "The source path is empty"),
       "Error: The source path is empty\n"
       "\n"
       "Location:\n"
       "    src/main/report.cpp:12:34\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No third argument is passed, and the row whose tree loops still expects the hint: by default
    // a report is made as if --no-recursive-embeds had not been given.
    EXPECT_EQ(error_report(c.error, kAt), c.expected);
  }
}

// Numbers are right-aligned in four columns and then simply grow: 9 prints as "   9:", 1000 fills
// the field, and 10000 takes a fifth column instead of being cut.
TEST(ErrorReport, CauseNumbersGrowWithoutLimit) {
  struct Case {
    // Must be greater than the probe, since causes are numbered from 0.
    std::size_t causes;
    std::size_t probe;  // which cause line to look at
    std::string line;
  };
  const Case cases[] = {
      {2, 1, "   1: cause 1"},          {11, 9, "   9: cause 9"},
      {11, 10, "  10: cause 10"},       {101, 100, " 100: cause 100"},
      {1001, 1000, "1000: cause 1000"}, {10001, 10000, "10000: cause 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> causes;
    // Each cause carries its own index in its text, so a number that drifted away from its cause
    // would show in the compared line.
    for (std::size_t i = 0; i < c.causes; ++i) causes.push_back("cause " + std::to_string(i));
    const std::string text = report_text("top", causes, kAt);
    // Line 0 is the message, 1 is empty, 2 is "Caused by:", then causes.
    std::vector<std::string> lines;
    // Collects only lines that end in a line feed. report_text ends without one, so the location
    // line is dropped, which does not matter because the probed lines come before it.
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    // Cause p stands at index p + 3, so probe 10000 reads index 10003. The check is fatal to keep
    // the reads below inside the vector when the report is too short.
    ASSERT_GT(lines.size(), c.probe + 3);
    EXPECT_EQ(lines[2], "Caused by:");
    EXPECT_EQ(lines[c.probe + 3], c.line);
  }
}

TEST(ErrorReport, NumberedContinuationLinesUseSixSpacesWhateverTheNumberWidth) {
  // Twelve causes give the last one the two-digit index 11.
  std::vector<std::string> causes(12, "x");
  // The trailing line feed counts as one more, empty line of the cause. That is why three line
  // feeds follow "next" below: the end of that line, the empty line, and the blank line before
  // "Location:".
  causes[11] = "eleven\nnext\n";
  // The expected text stops right after the column: report_text adds no final newline, while the
  // reports from error_report end in one.
  EXPECT_EQ(report_text("m", {"a", "b\n\nc"}, kAt),
            "m\n\nCaused by:\n   0: a\n   1: b\n\n      c\n\nLocation:\n    "
            "src/main/report.cpp:12:34");
  const std::string text = report_text("m", causes, kAt);
  EXPECT_NE(text.find("\n  11: eleven\n      next\n\n\nLocation:"), std::string::npos) << text;
}

TEST(ErrorReport, DeepFileTreeIndentsTwoSpacesPerLevel) {
  std::vector<std::string> tree;
  for (int i = 0; i < 12; ++i) tree.push_back("n" + std::to_string(i) + ".md");
  const std::string text = error_report(
      ExportError::file_export_error("n0.md", ExportError::recursion_limit_exceeded(tree)), kAt);
  std::string expected_tree = "\nFile tree:\n";
  for (int i = 0; i < 12; ++i) {
    // Level i is indented by 2 + 2 * i spaces, so n0.md gets 2 and n11.md gets 24.
    expected_tree += std::string(2 + 2 * i, ' ') + "-> n" + std::to_string(i) + ".md\n";
  }
  // A chain without a loop: the tree ends the report, with no hint.
  EXPECT_TRUE(text.ends_with(expected_tree)) << text;
}

// The hint names --no-recursive-embeds, so it is given only when that option
// would have helped: the tree loops, and the option was not given.
TEST(ErrorReport, TheHintOnlyWhenTheOptionWouldBreakALoop) {
  struct Case {
    std::vector<std::string> tree;
    bool no_recursive_embeds;
    bool hint;
  };
  // The first two rows share a looping tree and differ only in the option. The other two name no
  // file twice, so there is no loop to break.
  const Case cases[] = {
      {{"v/A.md", "v/B.md", "v/A.md"}, false, true},
      {{"v/A.md", "v/B.md", "v/A.md"}, true, false},
      {{"v/A.md", "v/B.md", "v/C.md"}, false, false},
      {{"v/A.md"}, false, false},
  };
  for (const Case& c : cases) {
    // The suffix tells the first two rows apart in a failure message, as their trees print alike.
    SCOPED_TRACE(::testing::PrintToString(c.tree) + (c.no_recursive_embeds ? " with" : ""));
    const std::string text =
        error_report(ExportError::file_export_error(c.tree.front(),
                                                    ExportError::recursion_limit_exceeded(c.tree)),
                     kAt, c.no_recursive_embeds);
    // Comparing with c.hint covers both directions: the report must end in the hint when the row
    // wants it, and must not when it does not.
    EXPECT_EQ(text.ends_with("\n\nHint: Ensure notes are non-recursive, or specify "
                             "--no-recursive-embeds to break cycles\n"),
              c.hint)
        << text;
  }
}

TEST(ErrorReport, LocationIsProjectRelative) {
  struct Case {
    const char* file;
    std::string_view shown;
  };
  // The third path holds "src/" twice. Cutting at the first would show
  // "src/b/src/main/report.cpp", but the expected text starts at the second. A path without that
  // part is shown as it is.
  const Case cases[] = {
      {"/home/u/build/tarnwick/src/main/cli.cpp", "src/main/cli.cpp"},
      {"src/main/cli.cpp", "src/main/cli.cpp"},
      {"/a/src/b/src/main/report.cpp", "src/main/report.cpp"},
      {"elsewhere.cpp", "elsewhere.cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(SourceLocation::here(c.file, 3, 4).file, c.shown);
  }
  // Without arguments the location is that of the call itself. The line check below subtracts 2
  // from its own line number, so it must stay exactly two lines under this call; a line inserted
  // between them, even a comment, breaks the test.
  const SourceLocation here = SourceLocation::here();
  EXPECT_TRUE(here.file.ends_with("tests/report_test.cpp")) << here.file;
  EXPECT_EQ(here.line, static_cast<unsigned>(__LINE__ - 2));
  EXPECT_GT(here.column, 0u);
}

// Each case of the report is built by its own statement, so the three
// locations differ; all of them point into the program entry.
TEST(ErrorReport, EachCaseCarriesItsOwnLocation) {
  // One error for each kind of report: a nesting failure inside a file, another failure inside a
  // file, and a failure with no file around it.
  const ExportError errors[] = {
      ExportError::file_export_error("a.md", ExportError::recursion_limit_exceeded({"a.md"})),
      ExportError::file_export_error("a.md", ExportError::read_error("a.md", IoError{"x"})),
      ExportError::path_does_not_exist("vault"),
  };
  std::set<std::string> locations;
  for (const ExportError& error : errors) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(report_failure(error), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(err);
    const std::size_t at = err.find("\nLocation:\n    ");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of the marker just searched for: 11 characters up to and including the
    // second line feed, then 4 spaces of indent.
    const std::size_t start = at + 15;
    const std::string location = err.substr(start, err.find('\n', start) - start);
    EXPECT_TRUE(location.starts_with("src/main/")) << location;
    // The parsing below relies on exactly two colons, as in file:line:column: the first ends the
    // file name and the last comes before the column.
    EXPECT_EQ(std::count(location.begin(), location.end(), ':'), 2) << location;
    // Compares the whole of standard error, so report_failure may print nothing besides the
    // report. std::stoul stops at the first character that is no digit, so "12:34" yields 12 for
    // the line.
    EXPECT_EQ(
        err, error_report(
                 error,
                 SourceLocation{
                     location.substr(0, location.find(':')),
                     static_cast<unsigned>(std::stoul(location.substr(location.find(':') + 1))),
                     static_cast<unsigned>(std::stoul(location.substr(location.rfind(':') + 1)))}));
    locations.insert(location);
  }
  // Equal locations would collapse into one entry of the set, so three entries mean that the three
  // reports came from three different places.
  EXPECT_EQ(locations.size(), 3u);
}

}  // namespace
}  // namespace tarnwick
