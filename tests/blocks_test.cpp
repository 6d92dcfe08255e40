// The block rules the conformance files touch only lightly, one row per
// behaviour, with every text's storage form: how code and HTML lines are cut
// into texts (contiguous slices join, container prefixes, dropped carriage
// returns and partly used tabs split them), runs of blank lines under deep
// or mixed containers, the leading frontmatter block, alerts, task markers,
// footnote definitions, tables and their cell cap, and the nesting depth.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "support/event_invariants.hpp"
#include "support/event_notation.hpp"

namespace tarnwick {
namespace {

using testing::notation;

// One row: a name for the failure trace, the input, and the whole event stream in the notation of
// notation(), so a missing, extra or misplaced event fails the row.
struct Case {
  const char* name;
  std::string_view markdown;
  const char* expected;
};

// Compares the stream and then checks the invariants that hold for every stream. Both are
// non-fatal, so one bad row does not hide the rows after it.
void run(const Case& c) {
  SCOPED_TRACE(c.name);
  // Kept in a local that outlives the events, because texts may be slices of the input rather than
  // copies.
  const std::string text(c.markdown);
  const MdEventList events = parse_markdown(text, NOTE_PARSER_OPTIONS);
  // The input is printed as a JSON string, which makes tabs, carriage returns and line feeds
  // visible in the message.
  EXPECT_EQ(notation(events), c.expected) << "markdown: " << dump_json_string(text);
  // An empty string means that no invariant is broken.
  EXPECT_EQ(testing::check_event_invariants(text, events), "");
}

TEST(BlockTexts, CodeAndHtmlLines) {
  // T marks a slice of the input, O a text the event owns because its bytes are not in the input
  // as such. With a fence indented by one space, a tab reaching column 4 loses one column to the
  // fence, and the three left over become O"   ". With a two-space fence, "   b" and "c" join as "
  // b\nc\n", since no byte is dropped between them, while the spaces removed before "b" part it
  // from "a".
  const Case cases[] = {
      {"indented blank line keeps its spaces past the indent", "    a\n      \n    b\n",
       R"(Code T"a\n" T"  \n" T"b\n" /Code)"},
      {"trailing blank lines leave an indented block", "    a\n    \n\n",
       R"(Code T"a\n" /Code)"},
      {"fenced block keeps its blank lines in one text", "```\na\n\n\nb\n```\n",
       R"(Code"" T"a\n\n\nb\n" /Code)"},
      {"bare carriage return ends a code line as an owned line feed", "```\na\rb\n```\n",
       R"(Code"" T"a" O"\n" T"b\n" /Code)"},
      {"last code line without a line feed", "```\na",
       R"(Code"" T"a" /Code)"},
      {"fence indentation is taken off each line", "  ```\n  a\n   b\nc\n  ```\n",
       R"(Code"" T"a\n" T" b\nc\n" /Code)"},
      {"list item prefix splits code lines", "- ```\n  a\n  b\n  ```\n",
       R"(List Item Code"" T"a\n" T"b\n" /Code /Item /List)"},
      {"partly used tab after a fence indentation", " ```\n\ta\n ```\n",
       R"(Code"" O"   " T"a\n" /Code)"},
      {"info string escapes and references resolve into an owned text", "``` a\\_b&amp;\nx\n```\n",
       R"(Code"a_b&" T"x\n" /Code)"},
      {"HTML block of kind 7 ends at the blank line", "<x-y a=\"1\">\nb\n\nc\n",
       R"(Html H"<x-y a=\"1\">\n" H"b\n" /Html P T"c" /P)"},
      {"HTML comment block ends on its closing line", "<!-- a\nb -->\nc\n",
       R"(Html H"<!-- a\n" H"b -->\n" /Html P T"c" /P)"},
      {"HTML block inside a quote: one event per line", "> <div>\n> a\n",
       R"(Quote Html H"<div>\n" H"a\n" /Html /Quote)"},
  };
  for (const Case& c : cases) run(c);
}

TEST(BlockStructure, BlankLinesAndContainers) {
  // P appears inside an item only when its list is loose, which is how these rows tell tight from
  // loose. In the indented code row the item's content starts at column 2 and code needs four
  // more, so six spaces are dropped before "y", and that splits it from "x" and its blank lines. A
  // "---" opens frontmatter only when a line follows it; alone at the end it is a rule.
  const Case cases[] = {
      {"blank lines between paragraphs of an item make the list loose", "- a\n\n\n\n  b\n- c\n",
       R"(List Item P T"a" /P P T"b" /P /Item Item P T"c" /P /Item /List)"},
      {"blank lines end a quote", "> a\n\n\n> b\n",
       R"(Quote P T"a" /P /Quote Quote P T"b" /P /Quote)"},
      {"blank lines inside indented code in an item stay in the code",
       "- a\n\n      x\n\n\n      y\n",
       R"(List Item P T"a" /P Code T"x\n\n\n" T"y\n" /Code /Item /List)"},
      {"blank lines after an HTML block that ends at a blank line", "<div>\n\n\n- a\n",
       R"(Html H"<div>\n" /Html List Item T"a" /Item /List)"},
      {"an item may begin with one blank line only", "-\n\n  a\n",
       R"(List Item /Item /List P T"a" /P)"},
      {"nested lists: a blank line before the outer item's second child", "- a\n  - b\n\n  c\n",
       R"(List Item P T"a" /P List Item T"b" /Item /List P T"c" /P /Item /List)"},
      {"quote, list, quote nesting", "> - > a\n> - > b\n",
       R"(Quote List Item Quote P T"a" /P /Quote /Item Item Quote P T"b" /P /Quote /Item /List )"
       R"(/Quote)"},
      {"setext heading after a reference definition", "[a]: /u\nText\n===\n",
       R"(H1 T"Text" /H1)"},
      {"a definition alone before an underline leaves the underline as text", "[a]: /u\n===\n",
       R"(P T"===" /P)"},
      {"byte order mark before a frontmatter block", "\xEF\xBB\xBF---\na: 1\n---\n",
       R"(Front T"a: 1\n" /Front)"},
      {"frontmatter opener at the very end is a rule", "---", R"(Rule)"},
      {"frontmatter with a closer at the end without a line feed", "---\na: 1\n---",
       R"(Front T"a: 1\n" /Front)"},
  };
  for (const Case& c : cases) run(c);
}

// What the frontmatter hook was asked, and what it answers.
std::vector<std::string> frontmatter_asked;
// The hook takes nothing but the text, so its answer and its record live at namespace scope. The
// test has to set both before each parse.
bool frontmatter_answer = false;
// Stores a copy of the text, so the record stays usable after the parse, and returns the answer
// chosen beforehand.
bool record_frontmatter(std::string_view text) {
  frontmatter_asked.emplace_back(text);
  return frontmatter_answer;
}

TEST(BlockFrontmatter, AfterABlankLineOnlyWhenTheHookAccepts) {
  struct HookCase {
    const char* name;
    std::string_view markdown;
    // Each text is what lies between the two fence lines: the leading blank line is included, the
    // fences are not, and carriage returns are already gone.
    std::vector<std::string> asked;  // the texts the hook sees, in order
    // Null where the hook is never asked, so that its answer can make no difference.
    const char* accepted;            // the stream when the hook says yes
  };
  // In the carriage return row the hook sees one joined text, "\na: 1\n", while the event stream
  // has two slices, because the dropped byte lies between them.
  const HookCase cases[] = {
      {"closed by dashes", "---\n\na: 1\n---\nb\n", {"\na: 1\n"},
       R"(Front T"\na: 1\n" /Front P T"b" /P)"},
      {"closed by dots, several blank lines", "---  \n\n\na: 1\n\n...\n", {"\n\na: 1\n\n"},
       R"(Front T"\n\na: 1\n\n" /Front)"},
      {"carriage returns are dropped", "---\r\n\r\na: 1\r\n---\r\n", {"\na: 1\n"},
       R"(Front T"\na: 1" T"\n" /Front)"},
      {"blank line then the closer", "---\n\n---\n", {"\n"}, R"(Front T"\n" /Front)"},
      {"no closing line: never asked", "---\n\na: 1\n", {}, nullptr},
      {"not on the first line: never asked", "x\n\n---\n\na: 1\n---\n", {}, nullptr},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.markdown);
    // The stream without any hook is the yardstick: a hook that says no has to leave exactly this
    // result.
    const std::string plain = notation(parse_markdown(text, NOTE_PARSER_OPTIONS));
    ParserOptions options = NOTE_PARSER_OPTIONS;
    options.frontmatter_after_blank = record_frontmatter;
    for (const bool answer : {false, true}) {
      // The hook only appends, so without this the second answer's run would still hold the texts
      // of the first.
      frontmatter_asked.clear();
      frontmatter_answer = answer;
      const MdEventList events = parse_markdown(text, options);
      // The question does not depend on the answer. The exact comparison also catches a hook that
      // is asked twice about the same block.
      EXPECT_EQ(frontmatter_asked, c.asked);
      // The accepted stream is expected only for a yes where the hook was asked at all; the other
      // combinations fall back to the plain one.
      EXPECT_EQ(notation(events), answer && c.accepted != nullptr ? c.accepted : plain);
      EXPECT_EQ(testing::check_event_invariants(text, events), "");
    }
  }
}

TEST(BlockExtensions, AlertsTasksFootnotesTables) {
  // The content column decides the task marker rows: after "1. " it is 3, so "b" indented by two
  // ends the list and "b" indented by three belongs to the item. In the nested definition row,
  // four spaces would continue footnote a, yet "[^b]:" closes the list and footnote a and starts a
  // sibling. In the last table row the escaped pipe is text, so the header has one cell and fits
  // the one-column delimiter row.
  const Case cases[] = {
      {"alerts nest", "> [!NOTE]\n> > [!TIP]\n> > a\n",
       R"(Quote:Note Quote:Tip P T"a" /P /Quote:Tip /Quote:Note)"},
      {"alert tag with trailing spaces", "> [!WARNING]  \n> a\n", R"(Quote:Warning P T"a" /P )"
      R"(/Quote:Warning)"},
      {"alert tag followed by a setext underline is a heading", "> [!NOTE]\n> ---\n",
       R"(Quote H2 T"[" T"!NOTE" T"]" /H2 /Quote)"},
      {"task marker on a lazily continued first paragraph", "- [x] a\nb\n",
       R"(List Item Task[x] T"a" Soft T"b" /Item /List)"},
      {"task marker only in the first paragraph of an item", "- a\n\n  [x] b\n",
       R"(List Item P T"a" /P P T"[" T"x" T"]" T" b" /P /Item /List)"},
      {"task marker needs a list item", "[x] a\n", R"(P T"[" T"x" T"]" T" a" /P)"},
      {"a task marker alone takes no lazy line, blanks after it or not", "- [ ] \nb\n",
       R"(List Item Task[ ] /Item /List P T"b" /P)"},
      {"a task marker alone takes no lazy line through a quote", "> - [x]\nb\n",
       R"(Quote List Item Task[x] /Item /List /Quote P T"b" /P)"},
      {"a task marker alone takes no lazy line short of the content column", "1. [x]\n  b\n",
       R"(List#1 Item Task[x] /Item /List# P T"b" /P)"},
      {"a task marker alone keeps the lines indented into the item", "1. [x]\n   b\n",
       R"(List#1 Item Task[x] T"b" /Item /List#)"},
      {"footnote label with a space", "[^a b]: x\n",
       R"(Footnote"a b" P T"x" /P /Footnote)"},
      {"footnote continuation with a tab", "[^1]: a\n\n\tb\n",
       R"(Footnote"1" P T"a" /P P T"b" /P /Footnote)"},
      {"footnote paragraph takes a lazy line", "[^1]: a\nb\n",
       R"(Footnote"1" P T"a" Soft T"b" /P /Footnote)"},
      {"empty footnote label makes a link reference definition", "[^]: a\n", R"()"},
      {"a definition inside a list inside a definition ends both", "[^a]: - x\n\n    [^b]: y\n",
       R"(Footnote"a" List Item T"x" /Item /List /Footnote Footnote"b" P T"y" /P /Footnote)"},
      {"a definition inside a quote is not inside another definition", "> [^a]: x\n> [^b]: y\n",
       R"(Quote Footnote"a" P T"x" /P /Footnote Footnote"b" P T"y" /P /Footnote /Quote)"},
      {"a table ends at a block start", "| a |\n|---|\n| b |\n> c\n",
       R"(Table[-] Head Cell T"a" /Cell /Head Row Cell T"b" /Cell /Row /Table Quote P T"c" /P )"
       R"(/Quote)"},
      {"an indented line is a table row", "| a |\n|---|\n    b\n",
       R"(Table[-] Head Cell T"a" /Cell /Head Row Cell T"b" /Cell /Row /Table)"},
      {"a delimiter row needs a pipe", "a\n:-:\n", R"(P T"a" Soft T":-:" /P)"},
      {"escaped pipe at the row's end stays in the cell", "| a \\|\n|---|\n",
       R"(Table[-] Head Cell T"a " T"|" /Cell /Head /Table)"},
  };
  for (const Case& c : cases) run(c);
}

// A table may emit at most 65,536 cells plus two per byte of input; the
// rows past that become a paragraph, so padding cannot multiply the input.
TEST(BlockExtensions, TableCellCap) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "|a";
  text += "|\n";
  for (int i = 0; i < 2000; ++i) text += "|-";
  text += "|\n";
  // Each of these two-byte lines is padded to 2,000 cells when taken as a row, so without the cap
  // they would yield 200,000 cells.
  for (int i = 0; i < 100; ++i) text += "x\n";
  const MdEventList events = parse_markdown(text, NOTE_PARSER_OPTIONS);
  std::size_t rows = 0;
  std::size_t paragraphs = 0;
  for (const MdEvent& e : events) {
    // Only start events are counted, so an element is not counted again at its end.
    if (e.kind != MdEventKind::ElementStart) continue;
    rows += e.element->kind == MdElementKind::TableRow ? 1 : 0;
    paragraphs += e.element->kind == MdElementKind::Paragraph ? 1 : 0;
  }
  // 8,204 bytes of text allow 65,536 + 2 x 8,204 = 81,944 cells: 40 rows of
  // 2,000, the header's among them; the rest of the lines become a paragraph.
  ASSERT_EQ(text.size(), 8204u);
  // The header is not a TableRow element, so 40 allowed rows leave 39 here. The other 61 lines
  // share one paragraph.
  EXPECT_EQ(rows, 39u);
  EXPECT_EQ(paragraphs, 1u);
  EXPECT_EQ(testing::check_event_invariants(text, events), "");
}

// Nesting costs no stack: a stream 300,000 containers deep (quote, list,
// item) is emitted and well nested.
TEST(BlockStructure, DeepNestingIsIterative) {
  std::string text;
  // Each "> - " opens a quote, a list and an item inside the one before, all on a single line.
  for (int i = 0; i < 100000; ++i) text += "> - ";
  text += "a\n";
  const MdEventList events = parse_markdown(text, ParserOptions{});
  // Three starts and three ends per repetition, plus one text. No paragraph events appear, because
  // the innermost item is tight.
  ASSERT_EQ(events.size(), 6u * 100000 + 1);
  EXPECT_EQ(testing::check_event_invariants(text, events), "");
}

}  // namespace
}  // namespace tarnwick
