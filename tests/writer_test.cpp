// The writer's style, one row per behaviour: an event sequence and the exact
// text it is written as (no final line feed; the export adds that).
#include "markdown/writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/event_notation.hpp"

namespace tarnwick {
namespace {

using testing::from_notation;

// One row of a table test. The events string goes through from_notation and render_markdown, and
// the whole written text must equal expected, so a stray space or line feed fails the row. Both
// the table of fixed-style rows and the table of ill-nested lists use this type.
struct Case {
  // Printed only when a row fails. It takes no part in the comparison, but it should stay distinct
  // so that a failure can be found in the long table.
  const char* name;
  const char* events;  // in the test event notation
  // An owning string and not a pointer, because the widest ordered marker row builds its text at
  // run time, and a pointer into that temporary would dangle. That row's 22 spaces are the 20
  // digits of the number plus the full stop and the space, which is the indentation of content
  // under that marker.
  std::string expected;
};

// Turns a rejection by the writer into text instead of stopping the test. No expected text starts
// with "<failure: ", so a rejected row always mismatches, its message appears in the failure
// output, and the loops go on with the next row.
std::string render(std::string_view events) {
  // The event list is a temporary that lives until the end of this statement. The result owns its
  // string, so nothing here depends on the list afterwards.
  Result<std::string, WriterError> r = render_markdown(from_notation(events), WRITER_STYLE);
  if (!r) return "<failure: " + r.error().message + ">";
  return *r;
}

// Rows are rendered independently, so no definition or list state passes from one to another. In
// the expected texts a blank line parts neighbouring blocks. A quote or code block that opens the
// note starts with one line feed, while a heading, paragraph, list or rule starts at once. A plain
// quote begins with a line holding only its prefix, and a callout puts its marker on that line.
// Reference definitions come after everything else, in the order of first use.
TEST(Writer, WritesEachConstructInTheFixedStyle) {
  // The events are raw strings, so \n there is a backslash and an n that the notation decodes,
  // while \n in an expected text is a real line feed. Events containing a parenthesis followed by
  // a quotation mark need the R"x( form, or the literal would end early. A fence has at least four
  // characters: runs of 3, 4 and 6 backticks give fences of 4, 5 and 7. A table delimiter is as
  // wide as its header cell but at least 1 character without alignment, 2 for left or right and 3
  // for centre, so "Name" gives :--- and "x" gives :-:.
  const Case cases[] = {
      // Blocks and the breaks between them.
      {"heading and paragraph",
       R"(H1 T"Title" /H1 P T"Hello " Em T"world" /Em Soft T"next line" /P)",
       "# Title\n\nHello *world*\nnext line"},
      {"quote between paragraphs",
       R"(P T"a" /P Quote P T"quote" /P /Quote P T"b" /P)",
       "a\n\n > \n > quote\n\nb"},
      {"quote opening the note", R"(Quote P T"quote" Soft T"more" /P P T"p2" /P /Quote)",
       "\n > \n > quote\n > more\n > \n > p2"},
      {"callout", R"(Quote:Warning P T"Careful" /P /Quote:Warning)",
       "\n > [!WARNING]\n > Careful"},
      {"callout note", R"(Quote:Note P T"n" /P /Quote:Note)", "\n > [!NOTE]\n > n"},
      {"callout caution", R"(Quote:Caution P T"c" /P /Quote:Caution)", "\n > [!CAUTION]\n > c"},
      {"nested quotes", R"(Quote Quote P T"x" /P /Quote /Quote)", "\n > \n >  > \n >  > x"},
      {"hard break inside quote", R"(Quote P T"a" Hard T"b" /P /Quote)", "\n > \n > a  \n > b"},
      // A line feed inside a paragraph's text (from «&#10;») is a character,
      // not a line end.
      {"line feed inside a text stays a character", R"(Quote P T"a\nb" /P /Quote)",
       "\n > \n > a&#10;b"},
      {"line feed inside code gets the prefixes", R"(Quote Code"" T"a\nb\n" /Code /Quote)",
       "\n > \n > ````\n > a\n > b\n > ````"},
      {"html block inside quote", R"(Quote Html H"<div>\n" H"</div>\n" /Html /Quote)",
       "\n > \n > <div>\n > </div>\n > "},

      // Lists.
      {"tight nested bullets",
       R"(List Item T"a" /Item Item T"b" List Item T"c" /Item /List /Item /List P T"after" /P)",
       "* a\n* b\n  * c\n\nafter"},
      {"ordered items all show the start", R"(List#3 Item T"x" /Item Item T"y" /Item /List#)",
       "3. x\n3. y"},
      {"ordered item prefix is as wide as its marker",
       R"(List#10 Item T"x" List Item T"y" /Item /List /Item /List#)", "10. x\n    * y"},
      {"widest ordered marker",
       R"(List#18446744073709551615 Item T"x" List Item T"y" /Item /List /Item /List#)",
       "18446744073709551615. x\n" + std::string(22, ' ') + "* y"},
      {"loose list", R"(List Item P T"a" /P /Item Item P T"b" /P P T"b2" /P /Item /List)",
       "* a\n\n* b\n  \n  b2"},
      {"task items", R"(List Item Task[ ] T"first" /Item Item Task[x] T"second" /Item /List)",
       "* [ ] first\n* [x] second"},
      {"soft break inside item", R"(List Item T"a" Soft T"b" /Item /List)", "* a\n  b"},
      {"quote inside item", R"(List Item T"a" Quote P T"q" /P /Quote /Item /List)",
       "* a\n   > \n   > q"},
      {"fenced code inside item", R"(List Item P T"a" /P Code"sh" T"x\n" T"y\n" /Code /Item /List)",
       "* a\n  \n  ````sh\n  x\n  y\n  ````"},
      {"empty list", R"(List /List)", ""},

      // Code blocks.
      {"fenced code between paragraphs",
       R"(P T"p" /P Code"ini" T"let x = 1;\nlet y;\n" /Code P T"q" /P)",
       "p\n\n````ini\nlet x = 1;\nlet y;\n````\n\nq"},
      {"fenced code alone without final line feed", R"(Code"" T"code" /Code)",
       "\n````\ncode\n````"},
      {"indented code between paragraphs",
       R"(P T"p" /P Code T"a\n" T"b\n" /Code P T"q" /P)",
       "p\n\n    a\n    b\n    \n\nq"},
      {"indented code opening the note", R"(Code T"x\n" /Code)", "\n    x\n    "},
      {"code text is never escaped", R"(Code"" T"# [x] *y* |z|\n" /Code)",
       "\n````\n# [x] *y* |z|\n````"},
      // A code line of four backticks must not close the block: the fences
      // grow to one more than the longest run in the code.
      {"four backticks in code lengthen the fences", R"(Code"" T"````\n" /Code)",
       "\n`````\n````\n`````"},
      {"a longer run inside a line", R"(Code"" T"a `````` b\n" /Code)",
       "\n```````\na `````` b\n```````"},
      {"three backticks keep four", R"(Code"js" T"```\n" /Code)", "\n````js\n```\n````"},
      // A backtick in the info string (possible after a tilde fence) would
      // make a backtick fence line plain text: such a block gets tildes.
      {"backtick in the info string takes a tilde fence", R"(Code"a`b" T"x\n" /Code)",
       "\n~~~~a`b\nx\n~~~~"},
      {"tilde fence lengthened by a run of tildes", R"(Code"`" T"~~~~~\n" /Code)",
       "\n~~~~~~`\n~~~~~\n~~~~~~"},
      {"a run split over two texts counts whole", R"(Code"" T"``" T"``\n" /Code)",
       "\n`````\n````\n`````"},
      {"longer fences inside a quote", R"(Quote Code"" T"`````\n" /Code /Quote)",
       "\n > \n > ``````\n > `````\n > ``````"},

      // HTML, breaks, rules, math, footnotes.
      {"html block between paragraphs",
       R"(P T"p" /P Html H"<div>\n" H"</div>\n" /Html P T"q" /P)",
       "p\n\n<div>\n</div>\n\nq"},
      {"thematic break", R"(P T"p" /P Rule P T"q" /P)", "p\n\n---\n\nq"},
      {"thematic break opening the note", R"(Rule P T"x" /P)", "---\n\nx"},
      {"hard break", R"(P T"a" Hard T"b" /P)", "a  \nb"},
      {"math", R"(P M"x^2" T" and " D"y" /P)", "$x^2$ and $$y$$"},
      {"math lines get the container prefixes and keep their indentation",
       R"(List Item D"\n  a\n" /Item /List Quote P M"x\n\ty" /P /Quote)",
       "* $$\n    a\n  $$\n\n > \n > $x\n > \ty$"},
      {"raw html", R"(P T"a " R"<b>" T"b" R"</b>" /P)", "a <b>b</b>"},
      {"strong and strikethrough", R"(P Strong T"s" /Strong Del T"d" /Del /P)", "**s**~~d~~"},
      {"footnote",
       R"(P T"see" F"1" /P Footnote"1" P T"note one" /P P T"more" /P /Footnote)",
       "see[^1]\n\n[^1]: note one\n    \n    more"},

      // Tables.
      {"table with every alignment",
       R"(Table[LCR-] Head Cell T"Name" /Cell Cell T"x" /Cell Cell T"y" /Cell Cell /Cell /Head )"
       R"(Row Cell T"a|b" /Cell Cell /Cell Cell /Cell Cell /Cell /Row /Table P T"after" /P)",
       "|Name|x|y||\n|:---|:-:|-:|-|\n|a\\|b||||\n\nafter"},
      {"code span in a cell", R"(Table[-] Head Cell T"h" /Cell /Head Row Cell C"p|q" /Cell /Row )"
       R"(/Table)",
       "|h|\n|-|\n|`p\\|q`|"},
      {"a lone bar gets one backslash", R"(Table[-] Head Cell T"|" /Cell /Head /Table)",
       "|\\||\n|-|"},
      // The reader drops the backslash of "\|" everywhere in a cell, so every
      // bar inside a cell is written with one.
      {"bars in math, raw HTML, destinations and titles in a cell",
       R"(Table[-] Head Cell T"h" /Cell /Head Row Cell M"|x|" R"<b title=\"|\">" Link"u|v""a|b" )"
       R"(T"t" /Link /Cell /Row /Table)",
       "|h|\n|-|\n|$\\|x\\|$<b title=\"\\|\">[t](u\\|v \"a\\|b\")|"},
      {"widths count code points",
       R"(Table[-L] Head Cell T"Größe" /Cell Cell T"é" /Cell /Head /Table)",
       "|Größe|é|\n|-----|:-|"},
      {"a code span counts with its backticks", R"(Table[C] Head Cell C"ab" /Cell /Head /Table)",
       "|`ab`|\n|:--:|"},
      {"delimiters only where an alignment exists",
       R"(Table[L] Head Cell T"a" /Cell Cell T"b" /Cell /Head /Table)", "|a|b|\n|:-|"},
      {"bars outside tables stay", R"(P T"a|b" /P)", "a|b"},
      // Block content inside a cell, as an embed leaves it: nothing may end
      // the row, so blocks lose their markers and line ends and are set
      // apart by one space; bars stay escaped.
      {"paragraphs and breaks in a cell",
       R"(Table[-] Head Cell T"h" /Cell /Head Row Cell P T"one" Soft T"t|o" Hard T"2" /P )"
       R"(P T"three" /P /Cell Cell T"x" /Cell /Row /Table)",
       "|h|\n|-|\n|one t\\|o 2 three|x|"},
      {"heading, list and quote in a cell between the cell's own texts",
       R"(Table[-] Head Cell T"h" /Cell /Head Row Cell T"pre " H2 T"Head" /H2 List Item T"a" )"
       R"(/Item Item P T"b" /P /Item /List Quote P T"q" /P /Quote T"post" /Cell /Row /Table)",
       "|h|\n|-|\n|pre Head a b q post|"},
      {"code, display math, HTML and a rule in a cell",
       R"(Table[-] Head Cell T"h" /Cell /Head Row Cell Code"sh" T"a | b\nc\n" /Code Rule )"
       R"(P D"\nx\n  y\n" /P Html H"<div>\n" H"q|r\n" H"</div>\n" /Html T" end" /Cell /Row /Table)",
       "|h|\n|-|\n|`a \\| b c` $$x   y$$ <div> q\\|r </div> end|"},
      {"a table and a footnote definition in a header cell",
       R"(Table[L-] Head Cell Table[-] Head Cell T"n" /Cell /Head Row Cell T"1" /Cell /Row )"
       R"(/Table Footnote"f" P T"note" /P /Footnote /Cell Cell T"b" /Cell /Head /Table)",
       "|n 1 note|b|\n|:-------|-|"},
      {"a loose list after a list in a cell stays loose",
       R"(Table[-] Head Cell List Item T"a" /Item /List /Cell /Head /Table )"
       R"(List Item P T"b" /P /Item Item P T"c" /P /Item /List)",
       "|a|\n|-|\n\n* b\n\n* c"},
      {"emphasis around an embedded paragraph in a cell",
       R"(Table[-] Head Cell T"h" /Cell /Head Row Cell Em T"em " P T"b" /P /Em /Cell /Row /Table)",
       "|h|\n|-|\n|*em b*|"},

      // Links and images.
      {"inline link with bracketed destination and title",
       R"(P Link"my file.md""T\"q" T"site" /Link /P)",
       "[site](<my file.md> \"T\\\"q\")"},
      {"reference kinds gather definitions",
       R"(P Link:Full"r.md""""Ref" T"ref" /Link T" " Link:Collapsed"c.md" T"C" /Link T" " )"
       R"(Link:Shortcut"s.md""tt" T"S" /Link /P)",
       "[ref][Ref] [C][] [S]\n\n[Ref]: r.md\n[C]: c.md\n[S]: s.md \"tt\""},
      {"a repeated definition is written once",
       R"(P Link:Full"u""""r" T"a" /Link Link:Full"u""""r" T"b" /Link /P)",
       "[a][r][b][r]\n\n[r]: u"},
      // The reader takes the first definition of a label, so a second link
      // under the same label but elsewhere is written inline.
      {"same label, other destination: the second is inline",
       R"(P Link:Full"u""""r" T"a" /Link Link:Full"v""""r" T"b" /Link /P)",
       "[a][r][b](v)\n\n[r]: u"},
      {"labels match after case folding", R"(P Link:Full"u""""R" T"a" /Link Link:Full"u""""r" )"
       R"(T"b" /Link /P)",
       "[a][R][b][r]\n\n[R]: u\n[r]: u"},
      {"collapsed label is the written text",
       R"(P Link:Collapsed"c.md" Em T"C" /Em C"x" /Link /P)",
       "[*C*`x`][]\n\n[*C*`x`]: c.md"},
      {"shortcut label keeps the escapes of its text",
       R"(P Link:Shortcut"s.md" T"a" T"*" T"]" /Link /P)",
       "[a\\*\\]]\n\n[a\\*\\]]: s.md"},
      {"a text that cannot be a label is written inline",
       R"(P Link:Shortcut"s.md" T" " /Link /P)", "[ ](s.md)"},
      {"empty destination of a definition in brackets",
       R"(P Link:Shortcut"" T"e" /Link /P)", "[e]\n\n[e]: <>"},
      {"definition title and destination",
       R"(P Link:Full"d""say \"hi\" \\""L" T"x" /Link T" " Link:Shortcut"my doc.md" T"D" /Link /P)",
       "[x][L] [D]\n\n[L]: d \"say \\\"hi\\\" \\\\\"\n[D]: <my doc.md>"},
      {"destination parentheses",
       R"x(P Link"a(b)c" T"1" /Link T" " Link"a(b" T"2" /Link T" " Link"((((x))))" T"3" /Link )x"
       R"x(T" " Link"" T"4" /Link /P)x",
       "[1](a(b)c) [2](<a(b>) [3](<((((x))))>) [4]()"},
      {"autolinks",
       R"(P Link:Uri"https://x.org" T"https://x.org" /Link T" " Link:Email"a@b.org" T"a@b.org" )"
       R"(/Link /P)",
       "<https://x.org> <a@b.org>"},
      {"image with title", R"(P Image"p.png""a \\ b" T"alt" /Image /P)",
       "![alt](p.png \"a \\\\ b\")"},
      {"image shortcut reference", R"(P Image:Shortcut"p.png" T"pic" /Image /P)",
       "![pic]\n\n[pic]: p.png"},
      {"image of an autolink kind is written inline",
       R"(P Image:Uri"https://x.org/p.png" T"p" /Image /P)",
       "![p](https://x.org/p.png)"},

      // Escaping.
      {"first character of each text",
       R"(P T"a " T"[" T"b" T"]" T" c " T"_" T"x" /P)", "a \\[b\\] c \\_x"},
      {"every character of the start set",
       R"(P T"#" T"\\" T"_" T"*" T"<" T">" T"`" T"|" T"[" T"]" /P)",
       "\\#\\\\\\_\\*\\<\\>\\`\\|\\[\\]"},
      {"other punctuation stays", R"(P T"!" T"&" T"$" T"~" T"-" /P)", "!&$~-"},
      {"space at paragraph start", R"(P T" lead" /P)", "&#32;lead"},
      {"tab at item start", R"(List Item T"\tx" /Item /List)", "* &#9;x"},
      {"space later in the paragraph stays", R"(P T"a" T" b" /P)", "a b"},
      {"heading ending in a number sign", R"(H2 T"C#" /H2)", "## C\\#"},
      {"a lone number sign in a heading", R"(H1 T"#" /H1)", "# \\#"},
      {"bang before a link", R"(P T"Wow!" Link"u" T"l" /Link /P)", "Wow\\![l](u)"},
      {"bang before an image", R"(P T"!" Image"p.png" T"a" /Image /P)",
       "\\!![a](p.png)"},
      {"bang before a footnote reference",
       R"(P T"Hey!" F"n" /P Footnote"n" P T"x" /P /Footnote)",
       "Hey\\![^n]\n\n[^n]: x"},
      {"bang elsewhere stays", R"(P T"Wow!" T"x" /P)", "Wow!x"},

      // Code spans.
      {"code span with an inner backtick", R"(P C"a`b" /P)", "``a`b``"},
      {"code span starting with a backtick", R"(P C"`x" /P)", "`` `x ``"},
      {"code span of spaces", R"(P C"  " /P)", "`  `"},
      {"code span with spaces on both ends", R"(P C" y " /P)", "`  y  `"},
      {"empty code span", R"(P C"" /P)", "``"},

      // Block content inside a paragraph, as an embed leaves it.
      {"heading inside a paragraph", R"(P T"see " H2 T"Intro" /H2 P T"body" /P /P)",
       "see ## Intro\n\nbody"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same source line, so without this trace a failure would not name its
    // row. The trace ends with the loop body and so never labels the next row.
    SCOPED_TRACE(c.name);
    // An EXPECT and not an ASSERT, so one run reports every row that differs.
    EXPECT_EQ(render(c.events), c.expected);
  }
}

// Headings, links and images are the constructs whose bad nesting makes render_markdown return an
// error instead of text. Other ill-nested lists are accepted, as the next test shows. An end event
// needs an open construct of its own kind: an open link does not satisfy the end of an image, nor
// an open image the end of a link.
TEST(Writer, RejectsBadlyNestedHeadingsLinksAndImages) {
  // Separate from Case because the last field is compared with the error message and not with
  // written text.
  struct Failure {
    const char* name;
    const char* events;
    // The complete message. Its first number is the zero-based index of the offending event and
    // its second is the length of the whole list, so the index is at most one less than the
    // length.
    const char* message;
  };
  // In the first row H1 is event 0, the text is event 1 and H2 is event 2, which gives "event 2 of
  // 3". The constructs left open at the end of a list are not what is reported: the error names
  // the event that could not be accepted.
  const Failure cases[] = {
      {"heading inside heading",
       R"(H1 T"a" H2)",
       "a heading starts inside another heading (event 2 of 3, counting from 0)"},
      {"heading end without start",
       R"(/H0)",
       "a heading ends while no heading is open (event 0 of 1, counting from 0)"},
      {"link end without start",
       R"(P /Link)",
       "a link ends while no link is open (event 1 of 2, counting from 0)"},
      {"image end without start",
       R"(/Image)",
       "an image ends while no image is open (event 0 of 1, counting from 0)"},
      {"image end while only a link is open",
       R"(Link"" /Image)",
       "an image ends while no image is open (event 1 of 2, counting from 0)"},
      {"link end while only an image is open",
       R"(Image"" /Link)",
       "a link ends while no link is open (event 1 of 2, counting from 0)"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the writer directly, since render would wrap the message in its own failure text and
    // the exact comparison below could not match.
    Result<std::string, WriterError> r = render_markdown(from_notation(c.events), WRITER_STYLE);
    // Must be an ASSERT, because the error may be read only when there is no value. The written
    // text after << is evaluated only if the assertion fails, which is just when a value exists to
    // be shown.
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// Other lists that are not well nested are written by the same rules.
TEST(Writer, WritesOtherIllNestedListsWithoutComplaint) {
  // Stray end events are tolerated: an item end or code end with nothing open writes nothing, and
  // an item outside a list gets no marker. A stray quote end still causes a block break, hence the
  // two line feeds before "x". The unclosed quote is written with its full prefixes, so the
  // closing events are not needed to get the text out.
  const Case cases[] = {
      {"quote end without start",
       R"(/Quote T"x")",
       "\n\nx"},
      {"item end without start", R"(/Item /List)", ""},
      {"item outside a list", R"(Item T"x" /Item)", "x"},
      {"code end without start", R"(/Code)", ""},
      {"cell end without start", R"(/Cell /Table)", ""},
      {"unclosed containers",
       R"(Quote P T"q")",
       "\n > \n > q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Should the writer start to reject one of these lists, render would return its failure text
    // and the row would fail here with the reason visible.
    EXPECT_EQ(render(c.events), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {


// Counts matches that do not overlap, because each search resumes after the end of the previous
// match: "aa" is found once in "aaa". The part must not be empty, since the search position would
// then never advance and the loop would not end.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The writer keeps its state in stacks, not in recursion, and recognises a
// repeated definition without comparing it with every earlier one: very deep
// and very long lists are written whole.
TEST(Writer, WritesVeryDeepAndVeryLongListsWhole) {
  // Every level repeats the prefixes of the levels around it, so the text
  // grows with the square of the depth; 2000 levels are some 6 MB.
  constexpr std::size_t DEPTH = 2000;
  std::string deep;
  // The space after each start and, below, before each end keeps the notation's tokens apart. The
  // list has 2000 starts, three paragraph events and 2000 ends, 4003 events in all.
  for (std::size_t i = 0; i < DEPTH; ++i) deep += "Quote ";
  deep += R"(P T"x" /P)";
  for (std::size_t i = 0; i < DEPTH; ++i) deep += " /Quote";
  Result<std::string, WriterError> written = render_markdown(from_notation(deep), WRITER_STYLE);
  // The text is dereferenced below, so the test has to stop here if the writer returned an error.
  ASSERT_TRUE(written.has_value());
  std::string last_line;
  // Each level contributes three characters, so the innermost line is 2000 * 3 + 1 = 6001
  // characters long. The opening lines before it carry 1, 2, and so on up to 2000 prefixes,
  // together 3 * 2000 * 2001 / 2 = 6,003,000 characters, which is where the 6 MB come from.
  for (std::size_t i = 0; i < DEPTH; ++i) last_line += " > ";
  last_line += "x";
  // The line feed in front pins the depth exactly: a line with 2001 prefixes would also end with
  // last_line, but not with a line feed directly before it. A plain true-or-false check keeps a
  // failure from printing megabytes of text.
  EXPECT_TRUE(written->ends_with("\n" + last_line));

  // Must stay even, because the counts below expect exactly half of the links in each form and the
  // last link to be one to u.
  constexpr std::size_t LINKS = 50000;
  std::string links = "P";
  for (std::size_t i = 0; i < LINKS; ++i) {
    // All links share the label r and the text a, and only the destination alternates. Link 0 goes
    // to v and so fixes the definition; link 49999 is odd and goes to u.
    links += i % 2 ? R"( Link:Full"u""""r" T"a" /Link)" : R"( Link:Full"v""""r" T"a" /Link)";
  }
  links += " /P";
  written = render_markdown(from_notation(links), WRITER_STYLE);
  ASSERT_TRUE(written.has_value());
  // The first definition of "r" is v; the links to u are written inline.
  EXPECT_EQ(count_of(*written, "[a][r]"), LINKS / 2);
  // The other 25,000 links. The two counts add up to LINKS, so no link was dropped or written in a
  // third form.
  EXPECT_EQ(count_of(*written, "[a](u)"), LINKS / 2);
  // Also shows that the definition was written once: a second definition line, for v or for u,
  // would stand between the last link and the end or after the expected tail, and the text would
  // no longer end this way.
  EXPECT_TRUE(written->ends_with("[a](u)\n\n[r]: v"));
}

}  // namespace
}  // namespace tarnwick
