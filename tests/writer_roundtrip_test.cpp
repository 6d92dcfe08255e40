// Whole notes through the parser and the writer: the written text must parse
// back to the same events (texts compared by their characters, whatever
// their storage), and writing those events again must give the same text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"

namespace tarnwick {
namespace {

// Both readings of a round trip, the note's source and the text written from it, go through here
// with the same options, so a difference between their dumps comes from the writing.
MdEventList parse(std::string_view text) { return parse_markdown(text, NOTE_PARSER_OPTIONS); }

// The events one per line. Inside code blocks the cut between texts follows
// the source's line indentation, which the writer does not keep, so the
// code's texts are joined into one first.
std::string dump(const MdEventList& events) {
  std::string out;
  int code_depth = 0;
  std::string code;
  // Dumps the gathered code as one text event and empties the buffer, in that order because the
  // event takes its characters from the buffer. An empty buffer adds no line, so the call is
  // harmless before any event, inside or outside a code block.
  auto flush_code = [&] {
    if (code.empty()) return;
    out += dump_event(MdEvent::text_event(MdText::borrowed(code)));
    out += '\n';
    code.clear();
  };
  for (const MdEvent& e : events) {
    // Only texts inside a code block are gathered: "a\n" and "b\n" there become one text "a\nb\n".
    // Elsewhere each text keeps its own line, so a different cut between texts still shows as a
    // difference.
    if (code_depth > 0 && e.kind == MdEventKind::Text) {
      code += e.text.view();
      continue;
    }
    // Must come before this event is dumped, so that the code's line stands between the start and
    // the end of its block.
    flush_code();
    // The kind is tested first because a start event names its element through a pointer, while an
    // end event carries the kind in another member.
    if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::CodeBlock)
      ++code_depth;
    if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::CodeBlock) --code_depth;
    out += dump_event(e);
    out += '\n';
  }
  // No flush is needed here as long as each code block has its end event, which has already
  // flushed the last text.
  return out;
}

// A failure becomes text instead of ending the test, so the writer's message shows in the
// comparison that then fails. The round trip parses that text like any other note.
std::string write(const MdEventList& events) {
  Result<std::string, WriterError> r = render_markdown(events, WRITER_STYLE);
  if (!r) return "<failure: " + r.error().message + ">";
  return *r;
}

struct Note {
  const char* name;
  const char* source;
};

// A row added here is checked for its events and for stable output, not for its exact text, which
// the table of the last test pins down.
const Note NOTES[] = {
    {"atx headings", "# One\n\n## Two *em*\n\n###### Six\n"},
    {"setext heading", "Title\n=====\n\ntext\n"},
    {"tilde fence with a backtick in its info string", "~~~ a`b\ncode ``` x\n~~~\n"},
    {"heading with a closing number sign", "## C\\#\n"},
    {"emphasis and strikethrough", "*a* **b** ~c~ ~~d~~ ***e***\n"},
    {"nested lists", "- a\n- b\n  - c\n    - d\n- e\n\nafter\n"},
    {"loose list", "- a\n\n- b\n\n  b2\n"},
    // Lists that only a change of marker separates are one list once written
    // (every ordered item gets "."), so a paragraph stands between these.
    {"ordered start numbers", "3. x\n4. y\n\ntext\n\n10) a\n11) b\n"},
    {"ordered inside bullet", "- a\n  7. b\n  8. c\n- d\n"},
    {"task items", "- [ ] todo\n- [x] done\n- plain\n"},
    {"block quote", "> a\n> b\n>\n> c\n"},
    {"nested block quote", "> > x\n>\n> y\n"},
    {"block quote in a loose list", "- a\n\n  > q\n\n- b\n"},
    {"callouts", "> [!NOTE]\n> n\n\n> [!WARNING]\n> Careful\n> more\n"},
    {"fenced code", "```js\nlet x = 1;\n\nlet y;\n```\n"},
    {"fenced code holding fences", "~~~\n````\n`````\n~~~\n"},
    {"fenced code in a list", "- a\n\n  ```sh\n  x\n  ```\n"},
    {"indented code", "p\n\n    a\n    b\n\n    c\n\nq\n"},
    {"html block", "<div>\nx\n</div>\n\npara\n"},
    {"html comment block", "<!-- note -->\n\ntext\n"},
    {"table with alignments", "| a | b | c | d |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n"},
    {"table with escaped bars", "| a \\| b | `c \\| d` |\n|---|---|\n| x\\|y | z |\n"},
    {"table with unicode header", "| Größe | é |\n|---|:-|\n| 1 | 2 |\n"},
    {"inline links with titles", "[site](http://x.org \"T\") [f](<my file.md> 'q\"x') [e]()\n"},
    {"link destinations with parentheses", "[a](x(y)z) [b](<x(y>)\n"},
    {"reference links", "[ref][Ref] [C][] [S]\n\n[Ref]: r.md \"t\"\n[C]: c.md\n[S]: s.md\n"},
    {"autolinks", "<https://x.org/a?b=c> and <a@b.org>\n"},
    {"images", "![alt](p.png \"t\") ![ref][R] ![S]\n\n[R]: q.png\n[S]: <s p.png>\n"},
    {"bang before a link", "Wow\\![l](u)\n"},
    {"footnotes", "see[^1] and[^n]\n\n[^1]: note one\n\n    more\n\n[^n]: x\n"},
    {"code spans with backticks", "`` a`b `` and ` `` ` and `x` and ``` `` ```\n"},
    {"hard and soft breaks", "a  \nb\\\nc\nd\n"},
    {"thematic breaks", "a\n\n---\n\n***\n\nb\n"},
    {"math", "$x^2$ and $$y = 1$$\n"},
    {"escaped syntax at text starts",
     "\\# not heading\n\n\\* not list\n\na \\[b\\] \\_c\\_ \\<d\n"},
    {"leading space from a character reference", "&#32;lead\n\n- &#9;tab\n"},
    {"raw inline html", "a <b>bold</b> <!-- c -->\n"},
    {"a realistic note mixing everything",
     "# Weekly review\n"
     "\n"
     "Notes from *Monday*, with a [link](notes/a.md \"A note\") and `code()`.\n"
     "Second line with **strong** text and ~~old~~ words.\n"
     "\n"
     "## Tasks\n"
     "\n"
     "- [x] write the draft section\n"
     "- [ ] read <https://example.org/paper>\n"
     "  1. first part\n"
     "  2. second part\n"
     "\n"
     "> [!TIP]\n"
     "> Keep notes short.\n"
     ">\n"
     "> - one\n"
     "> - two\n"
     "\n"
     "| Name | Size | Notes |\n"
     "|:-----|-----:|:-----:|\n"
     "| café | 12 | `a \\| b` |\n"
     "| Über | 7 | see [x][ref] |\n"
     "\n"
     "```python\n"
     "def f(x):\n"
     "    return x * 2\n"
     "```\n"
     "\n"
     "Footnote here[^a].\n"
     "\n"
     "[^a]: The footnote, with $x^2$ math.\n"
     "\n"
     "[ref]: https://example.org/ref \"Ref\"\n"},
};

TEST(WriterRoundTrip, EveryConstructReadsBackAsTheSameEvents) {
  for (const Note& note : NOTES) {
    SCOPED_TRACE(note.name);
    const MdEventList first = parse(note.source);
    const std::string written = write(first);
    // Added once the text exists, so that a failure below shows both the note's name and what was
    // written for it.
    SCOPED_TRACE("written: " + written);
    const MdEventList second = parse(written);
    // Events are compared rather than texts because the writer may choose another spelling: "- a"
    // comes out as "* a".
    EXPECT_EQ(dump(second), dump(first));
    // One pass must settle the spelling: "- a\n- b" gives "* a\n* b", and writing that again may
    // change nothing.
    EXPECT_EQ(write(second), written);
  }
}

// Pins the spelling itself, which a round trip would let change unnoticed. "3. x\n4. y" repeats
// the number 3, since Markdown takes a list's start from its first item only. Code holding a run
// of four backticks gets a fence of five, as a fence of four would be closed by it. The expected
// texts have no line feed at the end.
TEST(WriterRoundTrip, RepresentativeNotesAreWrittenExactly) {
  const struct {
    const char* source;
    const char* written;
  } cases[] = {
      {"# Title\n\nHello *world*\nnext line\n", "# Title\n\nHello *world*\nnext line"},
      {"- a\n- b\n  - c\n\nafter\n", "* a\n* b\n  * c\n\nafter"},
      {"3. x\n4. y\n", "3. x\n3. y"},
      {"> [!NOTE]\n> n\n", "\n > [!NOTE]\n > n"},
      {"| a | b |\n|:--|--:|\n| 1 | 2 |\n", "|a|b|\n|:-|-:|\n|1|2|"},
      {"~~~\n````\n~~~\n", "\n`````\n````\n`````"},
      {"[C][]\n\n[C]: c.md\n", "[C][]\n\n[C]: c.md"},
      {"a\\_b *[x](<y z>)*\n", "a\\_b *[x](<y z>)*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(write(parse(c.source)), c.written);
  }
}

}  // namespace
}  // namespace tarnwick
