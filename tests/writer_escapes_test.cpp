// The writer escapes exactly where a character would otherwise begin
// syntax: each row is a note, and the text written for it. The round trip
// of every row is checked too; the rows that need no escape show that
// output which already read back right stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "support/round_trip.hpp"

namespace tarnwick {
namespace {

std::string write_note(const std::string& note) {
  auto written = render_markdown(parse_markdown(note, NOTE_PARSER_OPTIONS), WRITER_STYLE);
  return written ? *written : "<failure: " + written.error().message + ">";
}

struct Case {
  const char* name;
  const char* note;
  const char* written;
};

TEST(WriterEscapes, WhereSyntaxWouldBegin) {
  const Case cases[] = {
      // List markers, underlines, breaks and fences at a paragraph line's start.
      {"year at a paragraph start", "1986\\. was a good year\n", "1986\\. was a good year"},
      {"year on a later line needs nothing", "In\n1986. it rained\n", "In\n1986. it rained"},
      {"one on a later line", "a\n1\\. b\n", "a\n1\\. b"},
      {"parenthesis marker", "1\\) x\n", "1\\) x"},
      {"plus", "\\+ x\n", "\\+ x"},
      {"dash on a later line", "a\n\\- b\n", "a\n\\- b"},
      {"lone plus on a later line needs nothing", "a\n+\n", "a\n+"},
      {"setext underline", "a\n\\===\n", "a\n\\==="},
      {"dash underline", "Foo\nbar\n\\---\nbaz\n", "Foo\nbar\n\\---\nbaz"},
      {"tilde fence", "\\~~~ x\n", "\\~\\~~ x"},
      {"backtick fence", "\\```\n", "\\`\\`\\`"},
      {"html block start", "\\<div>\n", "\\<div>"},
      {"delimiter row", "a|b\n\\-|-\n", "a|b\n\\-|-"},
      {"indentation after a soft break", "a\n&#32;   code\n", "a\n&#32;   code"},
      {"line feed from a reference", "foo&#10;&#10;bar\n", "foo&#10;&#10;bar"},
      // Entity-like text, math and strikethrough.
      {"escaped entity", "&amp;copy;\n", "\\&copy;"},
      {"escaped numeric reference", "\\&#42;\n", "\\&#42;"},
      {"ampersand without a reference", "AT&T &amp more\n", "AT&T &amp more"},
      {"escaped dollar pair", "\\$x$\n", "\\$x$"},
      {"prices need nothing", "cost $5 and $10\n", "cost $5 and $10"},
      {"escaped strikethrough", "\\~~a~~\n", "\\~\\~a~~"},
      {"lone tildes need nothing", "about ~5 to ~10\n", "about ~5 to ~10"},
      // Lines, headings, lists and references.
      {"two trailing spaces before a soft break stay text", "a&#32;&#32;\nb\n", "a &#32;\nb"},
      {"blank before a hard break", "a \\\nb\n", "a \\\nb"},
      {"heading with a soft break", "Title\nmore\n===\n", "# Title more"},
      {"bullet lists side by side", "- a\n+ b\n", "* a\n\n- b"},
      {"ordered lists side by side", "1. a\n2) b\n", "1. a\n\n2) b"},
      {"tight item holding a code block", "- a\n- ```\n  b\n  ```\n- c\n",
       "* a\n* \n  ````\n  b\n  ````\n* c"},
      {"paragraph after a nested list", "* foo\n  * bar\n\n  baz\n",
       "* foo\n  \n  * bar\n  \n  baz"},
      {"indented code after a list", " -    one\n\n     two\n", "* one\n\n````\n two\n````"},
      {"indented code after a footnote definition", "[^1]: a\n\n[b]: /u\n\n    code\n",
       "[^1]: a\n\n````\ncode\n````"},
      {"item that opens with indented html", "-\n   <?\n", "*\n   <?\n  "},
      {"underlined heading keeps its lines", "$a\n[^$\n$]:$\n-\n", "$a\n[^$\n$]:$\n---"},
      // What the reader takes off a paragraph's start and what stays.
      {"html alone on a line after a definition", "[a]: /u\n<my url>\n", "[//]: #\n<my url>"},
      {"dollar before a destination with one", "[\\$]($)\n", "[\\$]($)"},
      {"collapsed reference with markup", "[*foo* bar][]\n\n[*foo* bar]: /url \"t\"\n",
       "[*foo* bar][]\n\n[*foo* bar]: /url \"t\""},
      {"nested emphasis", "*_foo_*\n", "*_foo_*"},
      {"emphasis around strong stays", "***a***\n", "***a***"},
      // Delimiter runs next to breaks, and runs that no way of delimiters
      // writes right: those take the HTML elements, with every literal
      // delimiter character escaped.
      {"a line of tildes before a hard break", "~  \nb\na~a  \nb\naa~\n",
       "\\~  \nb\na~a  \nb\naa~"},
      {"a break right inside emphasis in a heading", "*\\\nb*\n-\n", "## *&#32;b*"},
      {"blanks right inside emphasis", "x *&#32;a&#9;* ~~&#xA0;b~~\n", "x *&#32;a&#9;* ~~&#xa0;b~~"},
      {"nested strikethrough", "~u~~u~~.~.1~~u~~\n", "<del>u<del>u</del>.</del>.1<del>u</del>"},
      {"strong and emphasis among long runs",
       "**\xEF\xBF\xBD*]*********`___\xEF\xBF\xBD___\xEF\xBF\xBD\x7F*t****\n",
       "<strong>\xEF\xBF\xBD<em>\\]</em></strong>\\*<strong><strong><em>\\`<em><strong>"
       "\xEF\xBF\xBD</strong></em>\xEF\xBF\xBD\x7F</em>t</strong></strong>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_note(c.note), c.written);
    EXPECT_EQ(testing::note_round_trip_failure(c.note), "");
  }
}

// Lists keep their tightness, and their blocks stay apart, where a blank
// line would count otherwise than it looks: each row is a note, and the
// text written for it (round trip checked too).
TEST(WriterLists, KeepTheirShapeAroundDefinitionsQuotesAndHtml) {
  const Case cases[] = {
      {"an empty footnote definition in a tight list holds a definition",
       "- x\n  - a\n    [^a]: [b]: /u\n- y\n", "* x\n  * a\n    [^a]: [//]: #\n* y"},
      {"two quotes in a row in a tight item", "- > a\n  >\n  [//]: #\n  > b\n- c\n",
       "* \n   > \n   > a\n  >\n  [//]: #\n   > \n   > b\n* c"},
      {"text after a quote a nested list ends with", "- * >]\n    >\n  )\n",
       "* \n  * \n     > \n     > \\]\n    >\n  )"},
      {"a colon after a reference after a task marker", "- [ ] [^a]: <!X\n- [^a]: y\n",
       "* [ ] [^a]\\: \\<!X\n* [^a]: y"},
      {"a list before indented html its last item cannot pass",
       "  +\n     <d>\x08\n  ...\n  +\n     <d>\n\n   <tr",
       "* <d>\x08\n  ...\n *\n    <d>\n   \n\n[//]: #\n\n   <tr"},
      {"a loose list after a definition ending in a list",
       "- [^1]: - x- a\n -  - c\n  <! x\n\n- a\n",
       "* [^1]: \n      * x- a\n\n* \n  * c\n    \\<! x\n\n* a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_note(c.note), c.written);
    EXPECT_EQ(testing::note_round_trip_failure(c.note), "");
  }
}

}  // namespace
}  // namespace tarnwick
