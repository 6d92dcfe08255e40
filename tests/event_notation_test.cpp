// The test notation for event streams: every token reads back as the event
// it was printed from, over every stream the conformance and note data make,
// and a malformed token is refused rather than read as something else.
#include "support/event_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "support/test_data.hpp"

namespace tarnwick {
namespace {

// One line per event, so that a failed comparison shows which event differs.
std::string dumped(const MdEventList& events) {
  std::string out;
  for (const MdEvent& e : events) out += dump_event(e) + "\n";
  return out;
}

// Printing then reading gives the same events, storage of texts included.
void expect_round_trip(const MdEventList& events) {
  const std::string text = testing::notation(events);
  MdEventList back;
  std::string error;
  // A fatal assertion in a helper returns from the helper alone, so the calling test goes on with
  // its next stream.
  ASSERT_TRUE(testing::parse_notation(text, back, error)) << error << "\n" << text;
  // The dumps are compared as well as the events: the dump gives a readable difference, and the
  // equality below also catches a difference that the dump might not print.
  EXPECT_EQ(dumped(back), dumped(events)) << text;
  EXPECT_EQ(back, events) << text;
  EXPECT_EQ(testing::notation(back), text);
}

// Each token is checked both ways: reading it must give the event, and printing the event must
// give the same characters back. The table therefore has to hold the form the printer writes, not
// just one the reader accepts.
TEST(EventNotation, EveryTokenForm) {
  const MdText r = MdText::borrowed("r");
  struct Case {
    const char* text;
    MdEvent event;
  };
  // Some forms carry less or more than they seem to. "/List#" says that the list was ordered but
  // not its start number, so the end of list(7) prints without the 7, while "/Quote:Tip" does keep
  // its kind. Code"" is a fence with an empty info text and plain "Code" is an indented block.
  // Trailing empty link texts are left out, but an empty title before a label must be written to
  // hold its place, as in Link:Full"u""""r". Inside the raw strings, \n is two characters of
  // notation that read back as one line feed.
  const Case cases[] = {
      {R"(T"a\n\"")", MdEvent::text_event(MdText::borrowed("a\n\""))},
      {R"(O"a")", MdEvent::text_event(MdText::owned("a"))},
      {R"(C"x")", MdEvent::with_text(MdEventKind::CodeSpan, MdText::borrowed("x"))},
      {R"(M"x")", MdEvent::with_text(MdEventKind::MathInline, MdText::borrowed("x"))},
      {R"(D"x")", MdEvent::with_text(MdEventKind::MathDisplay, MdText::borrowed("x"))},
      {R"(R"<b>")", MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed("<b>"))},
      {R"(H"<div>\n")",
       MdEvent::with_text(MdEventKind::HtmlBlockText, MdText::borrowed("<div>\n"))},
      {R"(F"1")", MdEvent::footnote_ref(MdText::borrowed("1"))},
      {"Soft", MdEvent::plain(MdEventKind::SoftLineBreak)},
      {"Hard", MdEvent::plain(MdEventKind::HardLineBreak)},
      {"Rule", MdEvent::plain(MdEventKind::ThematicBreak)},
      {"Task[x]", MdEvent::task_marker(true)},
      {"Task[ ]", MdEvent::task_marker(false)},
      {"P", MdEvent::start_of(MdElement::of(MdElementKind::Paragraph))},
      {"/P", MdEvent::end_of(MdElement::of(MdElementKind::Paragraph).end())},
      {"H3", MdEvent::start_of(MdElement::heading(3))},
      {"/H3", MdEvent::end_of(MdElement::heading(3).end())},
      {"Head", MdEvent::start_of(MdElement::of(MdElementKind::TableHeader))},
      {"Html", MdEvent::start_of(MdElement::of(MdElementKind::HtmlBlock))},
      {"Quote", MdEvent::start_of(MdElement::block_quote(std::nullopt))},
      {"Quote:Caution", MdEvent::start_of(MdElement::block_quote(CalloutKind::Caution))},
      {"/Quote:Tip", MdEvent::end_of(MdElement::block_quote(CalloutKind::Tip).end())},
      {R"(Code"ini")", MdEvent::start_of(MdElement::fenced_code(MdText::borrowed("ini")))},
      {R"(Code"")", MdEvent::start_of(MdElement::fenced_code(MdText()))},
      {"Code", MdEvent::start_of(MdElement::indented_code())},
      {"/Code", MdEvent::end_of(MdElement::indented_code().end())},
      {"List", MdEvent::start_of(MdElement::list(std::nullopt))},
      {"List#0", MdEvent::start_of(MdElement::list(0))},
      {"List#18446744073709551615", MdEvent::start_of(MdElement::list(UINT64_MAX))},
      {"/List", MdEvent::end_of(MdElement::list(std::nullopt).end())},
      {"/List#", MdEvent::end_of(MdElement::list(7).end())},
      {R"(Footnote"a b")",
       MdEvent::start_of(MdElement::footnote_definition(MdText::borrowed("a b")))},
      {"Table[LCR-]",
       MdEvent::start_of(MdElement::table({ColumnAlignment::Left, ColumnAlignment::Center,
                                           ColumnAlignment::Right, ColumnAlignment::Unaligned}))},
      {"Table[]", MdEvent::start_of(MdElement::table({}))},
      {"Front", MdEvent::start_of(MdElement::frontmatter(FrontmatterDelimiter::Dashes))},
      {"/Front+", MdEvent::end_of(MdElement::frontmatter(FrontmatterDelimiter::Pluses).end())},
      {R"(Link"u")", MdEvent::start_of(MdElement::link(LinkKind::InlineLink, MdText::borrowed("u"),
                                                       MdText(), MdText()))},
      {R"(Link"u""t")",
       MdEvent::start_of(MdElement::link(LinkKind::InlineLink, MdText::borrowed("u"),
                                         MdText::borrowed("t"), MdText()))},
      {R"(Link:Full"u""""r")", MdEvent::start_of(MdElement::link(
                                   LinkKind::FullReference, MdText::borrowed("u"), MdText(), r))},
      {R"(Image:Email"a@b.org")",
       MdEvent::start_of(MdElement::image(LinkKind::EmailAutolink, MdText::borrowed("a@b.org"),
                                          MdText(), MdText()))},
      {"/Image", MdEvent::end_of(MdElement::of(MdElementKind::Image).end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const MdEventList events = testing::from_notation(c.text);
    // Fatal, because events[0] is read below and an empty list has no such element.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dump_event(events[0]), dump_event(c.event));
    EXPECT_EQ(events[0], c.event);
    EXPECT_EQ(testing::notation(events), c.text);
  }
  // A text's storage is part of the stream: T and O differ though the
  // characters are equal.
  EXPECT_NE(testing::notation(testing::from_notation(R"(T"a")")),
            testing::notation(testing::from_notation(R"(O"a")")));
  // Spaces, tabs and line feeds all separate tokens, also in runs and at either end, so this reads
  // as three: P, T"a" and /P.
  EXPECT_EQ(testing::from_notation(" P\n\tT\"a\"  /P ").size(), 3u);
}

TEST(EventNotation, RefusesMalformedTokens) {
  // Several entries are one step away from a valid token. "List#" lacks the number that "/List#"
  // does without, "List#18446744073709551616" is one above the largest 64-bit value and must not
  // wrap to 0, and "Link" lacks its destination. "Em/Em" holds two valid tokens with no space
  // between them.
  const char* const cases[] = {
      "Para",    "T\"a",
      "T\"a\"x", "Pp",
      "H",       "Hx",
      "/H",      "Quote:Nope",
      "List#",   "Table[LX]",
      "Table[L", "List#18446744073709551616",
      "Link",    "Link:Bogus\"u\"",
      "Em/Em",   "X\"a\"",
      "/Quote:", "Task[y]",
      "Code\"a",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    MdEventList out;
    std::string error;
    // Both entry points must refuse the token: parse_notation returns false and fills the error
    // text, while from_notation throws, so a typing mistake in a hand-written stream can't pass as
    // a shorter stream.
    EXPECT_FALSE(testing::parse_notation(c, out, error));
    EXPECT_NE(error, "");
    EXPECT_THROW(testing::from_notation(c), std::invalid_argument);
  }
}

TEST(EventNotation, RoundTripsEveryConformanceAndNoteStream) {
  const std::string dir = TARNWICK_TEST_DATA_DIR;
  const auto spec =
      testing::parse_spec_examples(testing::read_file(dir + "/commonmark/spec-0.31.2.txt"));
  // Guards against a data file that reads as empty or cut short, with which the loop below would
  // pass after checking little or nothing.
  ASSERT_GT(spec.size(), 600u);
  for (const auto& s : spec) {
    SCOPED_TRACE("example " + std::to_string(s.number));
    // Every example is parsed under both option sets, since the same Markdown can give different
    // events when the note options are on.
    expect_round_trip(parse_markdown(s.markdown, ParserOptions{}));
    expect_round_trip(parse_markdown(s.markdown, NOTE_PARSER_OPTIONS));
  }
  std::size_t notes = 0;
  for (const char* file : {"note-extensions", "note-readings", "note-kept-readings"}) {
    for (const std::string& line :
         testing::split_lines(testing::read_file(dir + "/events/" + file + ".jsonl"))) {
      std::string name;
      std::string markdown;
      ASSERT_TRUE(testing::json_string_member(line, "name", name));
      ASSERT_TRUE(testing::json_string_member(line, "markdown", markdown));
      SCOPED_TRACE(name);
      // Parsed texts may be borrowed from the Markdown string, so it has to stay alive and
      // unchanged until the round trip is done; here it lives to the end of the iteration.
      expect_round_trip(parse_markdown(markdown, NOTE_PARSER_OPTIONS));
      ++notes;
    }
  }
  // The count runs over the three files together, so it shows that the data was read at all, not
  // that each file contributed.
  EXPECT_GT(notes, 20u);
}

}  // namespace
}  // namespace tarnwick
