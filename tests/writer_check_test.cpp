// The writer's read-back check: which inline blocks of two event lists
// differ once normalised. The check walks the lists in place; it must give
// what comparing the dumps of the normalised events gives, on chosen pairs
// and on every pair of neighbouring notes of the corpora.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "markdown/writer_check.hpp"
#include "support/round_trip.hpp"
#include "support/test_data.hpp"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

using Differences = std::optional<std::vector<md::BlockDifference>>;

std::string describe(const Differences& d) {
  if (!d) return "structure differs";
  std::string out = "[";
  for (const md::BlockDifference& b : *d) {
    out += " " + std::to_string(b.block) + ":" + std::to_string(b.agreeing);
  }
  return out + " ]";
}

MdEventList parse(const std::string& note) { return parse_markdown(note, NOTE_PARSER_OPTIONS); }

// Both comparisons of one pair, which must agree; returns the result.
std::string expect_agreement(const MdEventList& want, const MdEventList& got) {
  const std::string fast = describe(md::inline_blocks_that_differ(want, got));
  const std::string slow = describe(testing::inline_blocks_that_differ_by_dumps(want, got));
  EXPECT_EQ(fast, slow);
  return fast;
}

TEST(WriterCheck, FindsTheBlocksThatDifferUpToTheNormalisations) {
  struct Case {
    const char* name;
    std::string want;
    std::string got;
    const char* differ;  // block:agreeing of each block that differs
  };
  const Case cases[] = {
      {"the same note", "# A\n\ntext *em*\n", "# A\n\ntext *em*\n", "[ ]"},
      {"texts cut and escaped otherwise", "a_b [c\n", "a\\_b \\[c\n", "[ ]"},
      {"a break in a heading is a space", "# a b\n", "a\nb\n===\n", "[ ]"},
      {"indented code is fenced code", "    x\n", "```\nx\n```\n", "[ ]"},
      {"a reference link is its destination", "[a][r]\n\n[r]: /u\n", "[a](/u)\n", "[ ]"},
      {"blanks before a line end", "a  \\\nb\n", "a\\\nb\n", "[ ]"},
      {"blanks at a heading's start", "# &#32;a\n", "# a\n", "[ ]"},
      {"blanks at a cell's start", "| &#9;a |\n|-|\n", "| a |\n|-|\n", "[ ]"},
      {"blanks at a paragraph's start count", "&#32;a\n", "a\n", "[ 0:1 ]"},
      {"a line feed ends an HTML block", "<div>\nx\n</div>\n", "<div>\nx\n</div>", "[ ]"},
      {"emphasis read as text", "a *b* c\n\nd *e*\n", "a *b* c\n\nd \\*e\\*\n", "[ 1:1 ]"},
      {"emphasis is the HTML element", "*a* **b** ~~c~~\n",
       "<em>a</em> <strong>b</strong> <del>c</del>\n", "[ ]"},
      {"an unmatched tag is a leaf", "a </em> *b*\n", "a </em> <em>b</em>\n", "[ ]"},
      {"another element", "*a*\n", "<strong>a</strong>\n", "[ 0:1 ]"},
      // In a tight list, each item holds its inline content directly.
      {"two blocks differ", "*a*\n\n- b\n- *c*\n", "\\*a\\*\n\n- b\n- \\*c\\*\n",
       "[ 0:1 2:1 ]"},
      {"a text differs first", "x *a*\n", "y *a*\n", "[ 0:1 ]"},
      {"another link destination", "[a](/u)\n", "[a](/v)\n", "[ 0:1 ]"},
      {"another link title", "[a](/u \"t\")\n", "[a](/u \"s\")\n", "[ 0:1 ]"},
      {"another kind of block", "a\n", "# a\n", "structure differs"},
      {"one block more", "a\n", "a\n\nb\n", "structure differs"},
      {"a thematic break more between blocks", "a\n\nb\n", "a\n\n---\n\nb\n",
       "structure differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expect_agreement(parse(c.want), parse(c.got)), c.differ);
  }
}

std::vector<std::string> notes_below(const std::string& root) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".md") paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> notes;
  for (const std::string& p : paths) notes.push_back(testing::read_file(p));
  return notes;
}

// Every note against its written form read back (nearly always the same),
// against itself with "*" and "_" swapped (the same blocks, with emphasis
// elsewhere) and against the next note (mostly another structure), and
// the CommonMark examples likewise.
TEST(WriterCheck, AgreesWithTheDumpsOnEveryCorpus) {
  std::vector<std::string> notes = notes_below(TARNWICK_EXAMPLE_VAULT);
  for (std::string& n : notes_below(TARNWICK_GENERATED_VAULT)) notes.push_back(std::move(n));
  const std::string dir = TARNWICK_TEST_DATA_DIR;
  for (const testing::SpecExample& e :
       testing::parse_spec_examples(testing::read_file(dir + "/commonmark/spec-0.31.2.txt"))) {
    notes.push_back(e.markdown);
  }
  ASSERT_GT(notes.size(), 700u);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(notes[i]);
    const MdEventList events = parse(notes[i]);
    const Result<std::string, WriterError> written = render_markdown(events, WRITER_STYLE);
    if (written) expect_agreement(events, parse(*written));
    std::string swapped = notes[i];
    for (char& c : swapped) c = c == '*' ? '_' : c == '_' ? '*' : c;
    expect_agreement(events, parse(swapped));
    if (i + 1 < notes.size()) expect_agreement(events, parse(notes[i + 1]));
  }
}

}  // namespace
}  // namespace tarnwick
