// Block-level inputs that break naive parsers: nesting 100,000 deep, long
// runs of blank or lazy lines under deep nesting, very long lines, many
// definitions, tables whose padding would explode. Each must finish (the
// suite's time limit guards against a quadratic step; nothing here measures
// time), keep the event invariants and have the expected shape.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "markdown/parser.hpp"
#include "support/event_invariants.hpp"

namespace tarnwick {
namespace {

// The full length is reserved up front, so the appends never reallocate, even for inputs of
// several hundred kilobytes. An n of 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Counts opened elements of one kind. The event kind is tested first, so element is read only on
// start events.
std::size_t count_starts(const MdEventList& events, MdElementKind kind) {
  std::size_t n = 0;
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::ElementStart && e.element->kind == kind) ++n;
  }
  return n;
}

// Counts events by event kind alone. It suits events that are not elements, such as text, soft
// breaks and thematic breaks.
std::size_t count_kind(const MdEventList& events, MdEventKind kind) {
  std::size_t n = 0;
  for (const MdEvent& e : events) n += e.kind == kind ? 1 : 0;
  return n;
}

// Used both as nesting depth and as a count of repeated lines. Keep it even, since the alternating
// cases use DEEP / 2 repeats of two markers. The label l99999 below is DEEP - 1 written out, so it
// has to change along with this value.
constexpr std::size_t DEEP = 100000;

// The input is a function rather than a string, so each document is built only when its case runs
// and is freed before the next one. The table itself stays small although one input is 10 MB.
struct Case {
  const char* name;
  std::function<std::string()> input;
  std::function<void(const MdEventList&)> check;
};

TEST(ParserPathological, FinishesWithTheExpectedShape) {
  const Case cases[] = {
      {"block quotes nested 100,000 deep", [] { return repeat("> ", DEEP) + "a\n"; },
       [](const MdEventList& ev) {
         // Each "> " opens one quote, and only the innermost holds text, hence a single paragraph.
         EXPECT_EQ(count_starts(ev, MdElementKind::BlockQuote), DEEP);
         EXPECT_EQ(count_starts(ev, MdElementKind::Paragraph), 1u);
       }},
      {"block quotes without spaces nested 100,000 deep", [] { return repeat(">", DEEP) + "a\n"; },
       [](const MdEventList& ev) { EXPECT_EQ(count_starts(ev, MdElementKind::BlockQuote), DEEP); }},
      {"bullet lists nested 100,000 deep", [] { return repeat("- ", DEEP) + "a\n"; },
       [](const MdEventList& ev) {
         // Every "- " on the line opens a new list together with its first item, so both counts
         // equal the depth.
         EXPECT_EQ(count_starts(ev, MdElementKind::List), DEEP);
         EXPECT_EQ(count_starts(ev, MdElementKind::ListItem), DEEP);
       }},
      {"ordered lists nested 100,000 deep", [] { return repeat("1. ", DEEP) + "a\n"; },
       [](const MdEventList& ev) { EXPECT_EQ(count_starts(ev, MdElementKind::List), DEEP); }},
      {"quotes and lists alternating 100,000 deep", [] { return repeat("> - ", DEEP / 2) + "a\n"; },
       [](const MdEventList& ev) {
         // One "> - " gives one quote and one item: 50,000 repeats make 50,000 of each and 100,000
         // levels in all.
         EXPECT_EQ(count_starts(ev, MdElementKind::BlockQuote), DEEP / 2);
         EXPECT_EQ(count_starts(ev, MdElementKind::ListItem), DEEP / 2);
       }},
      {"list markers that almost make a thematic break",
       [] { return repeat("* - ", DEEP / 2) + "x\n"; },
       [](const MdEventList& ev) {
         // A thematic break needs a single repeated character and nothing else on its line. The
         // mixed markers and the final x rule that out at each level, so all 100,000 markers open
         // items.
         EXPECT_EQ(count_starts(ev, MdElementKind::ListItem), DEEP);
         EXPECT_EQ(count_kind(ev, MdEventKind::ThematicBreak), 0u);
       }},
      {"blank lines under a list 100,000 deep",
       [] { return repeat("- ", DEEP) + "a\n" + repeat("\n", DEEP) + "b\n"; },
       [](const MdEventList& ev) {
         // The a lies in a tight item and gets no paragraph event. The b is unindented after blank
         // lines, so it cannot continue the item lazily and is the one paragraph counted.
         EXPECT_EQ(count_starts(ev, MdElementKind::ListItem), DEEP);
         // The one item is the last, so the blank lines leave the list tight.
         EXPECT_EQ(count_starts(ev, MdElementKind::Paragraph), 1u);
       }},
      {"blank lines alternating with deep content",
       [] { return repeat("- ", 1000) + "a\n" + repeat("\n" + repeat("  ", 1000) + "b\n", 1000); },
       [](const MdEventList& ev) { EXPECT_EQ(count_starts(ev, MdElementKind::Paragraph), 1001u); }},
      {"lazy lines under block quotes 100,000 deep",
       [] { return repeat("> ", DEEP) + "a\n" + repeat("b\n", DEEP); },
       [](const MdEventList& ev) {
         // The b lines carry no ">" yet continue the open paragraph. Each is preceded by one soft
         // break, the first of them between a and b, which gives DEEP breaks.
         EXPECT_EQ(count_starts(ev, MdElementKind::Paragraph), 1u);
         EXPECT_EQ(count_kind(ev, MdEventKind::SoftLineBreak), DEEP);
       }},
      {"a line of 10 MB", [] { return std::string(10 * 1000 * 1000, 'a') + "\n"; },
       [](const MdEventList& ev) { EXPECT_EQ(count_kind(ev, MdEventKind::Text), 1u); }},
      {"a heading line of 1 MB ending in hashes",
       [] { return "# " + std::string(1000 * 1000, 'a') + " " + std::string(1000 * 1000, '#') + "\n"; },
       [](const MdEventList& ev) { EXPECT_EQ(count_starts(ev, MdElementKind::Heading), 1u); }},
      {"100,000 link reference definitions",
       [] {
         std::string s;
         // Labels are distinct, so every definition has to be stored. The reference line uses the
         // first and the last of them.
         for (std::size_t i = 0; i < DEEP; ++i) s += "[l" + std::to_string(i) + "]: /u\n";
         return s + "\n[l0] [l99999]\n";
       },
       [](const MdEventList& ev) {
         EXPECT_EQ(count_starts(ev, MdElementKind::Paragraph), 1u);
         // Two links mean that both labels resolved; an unknown label would stay plain text.
         EXPECT_EQ(count_starts(ev, MdElementKind::Link), 2u);
       }},
      {"100,000 footnote definitions",
       [] {
         std::string s;
         for (std::size_t i = 0; i < DEEP; ++i) s += "[^" + std::to_string(i) + "]: x\n";
         return s;
       },
       [](const MdEventList& ev) {
         // A definition line starts a new footnote instead of continuing the paragraph of the one
         // before it.
         EXPECT_EQ(count_starts(ev, MdElementKind::FootnoteDefinition), DEEP);
       }},
      {"a table of 10,000 columns and 100,000 short rows",
       [] {
         // Each x row fills one of 10,000 columns. Padding all of them in full would make 10,000 *
         // 100,000 = 1,000,000,000 cells.
         return repeat("|a", 10000) + "|\n" + repeat("|-", 10000) + "|\n" + repeat("x\n", DEEP);
       },
       [](const MdEventList& ev) {
         // The padding cells are capped: far fewer than rows times columns.
         EXPECT_LT(count_starts(ev, MdElementKind::TableCell), 2000000u);
         EXPECT_EQ(count_starts(ev, MdElementKind::Table), 1u);
       }},
      {"100,000 indented code lines", [] { return repeat("    code\n", DEEP); },
       [](const MdEventList& ev) {
         // Adjacent indented lines join into one block, but the text arrives as one event per
         // line.
         EXPECT_EQ(count_starts(ev, MdElementKind::CodeBlock), 1u);
         EXPECT_EQ(count_kind(ev, MdEventKind::Text), DEEP);
       }},
      {"a fence of 100,000 backticks left open", [] { return std::string(DEEP, '`') + "\n" + repeat("a\n", DEEP); },
       [](const MdEventList& ev) {
         // Only a fence at least as long as the opening one could close the block, so it runs to
         // the end of the input. Its whole content is one text event, unlike indented code.
         EXPECT_EQ(count_starts(ev, MdElementKind::CodeBlock), 1u);
         EXPECT_EQ(count_kind(ev, MdEventKind::Text), 1u);
       }},
      {"100,000 unclosed HTML comment lines", [] { return "<!--\n" + repeat("a\n", DEEP); },
       [](const MdEventList& ev) { EXPECT_EQ(count_kind(ev, MdEventKind::HtmlBlockText), DEEP + 1); }},
      {"100,000 setext underlines", [] { return repeat("a\n=\n", DEEP); },
       [](const MdEventList& ev) { EXPECT_EQ(count_starts(ev, MdElementKind::Heading), DEEP); }},
      {"100,000 list items", [] { return repeat("- a\n", DEEP); },
       [](const MdEventList& ev) {
         // The items share one marker character, so they stay in a single list.
         EXPECT_EQ(count_starts(ev, MdElementKind::List), 1u);
         EXPECT_EQ(count_starts(ev, MdElementKind::ListItem), DEEP);
       }},
      {"100,000 frontmatter-like lines after the first",
       [] { return "---\n" + repeat("a: 1\n", DEEP); },  // never closed: ordinary Markdown
       [](const MdEventList& ev) {
         // Without a closing line the first "---" is a thematic break and the rest is ordinary
         // text.
         EXPECT_EQ(count_starts(ev, MdElementKind::FrontmatterBlock), 0u);
         EXPECT_EQ(count_kind(ev, MdEventKind::ThematicBreak), 1u);
       }},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, as the inputs are far too large to tell them apart by.
    SCOPED_TRACE(c.name);
    const std::string input = c.input();
    const MdEventList events = parse_markdown(input, NOTE_PARSER_OPTIONS);
    // An empty string means that the invariants hold. EXPECT lets the shape check and the
    // remaining cases run even after a failure here.
    EXPECT_EQ(testing::check_event_invariants(input, events), "");
    c.check(events);
  }
}

}  // namespace
}  // namespace tarnwick
