// The event model's storage: texts that keep their form and characters
// through copies and moves whether they are borrowed, short and owned or long
// and owned; elements shared between events that must not see each other's
// edits; and the parse handed over in pieces, which must add up to the
// parse in one list.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "markdown/events.hpp"
#include "markdown/parser.hpp"

namespace tarnwick {
namespace {

// Whether `view` points into the bytes of `object`.
template <typename T>
bool points_into(std::string_view view, const T& object) {
  const char* at = reinterpret_cast<const char*>(&object);
  return view.data() >= at && view.data() <= at + sizeof(T);
}

TEST(MdText, KeepsFormAndCharactersThroughCopiesAndMoves) {
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* name;
    std::size_t length;
    bool owned;
  };
  const Case cases[] = {
      {"empty borrowed", 0, false}, {"borrowed", 20, false},  {"empty owned", 0, true},
      {"one owned", 1, true},       {"15 owned", 15, true},   {"16 owned", 16, true},
      {"36 owned", 36, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view chars = std::string_view(source).substr(0, c.length);
    const MdText original = c.owned ? MdText::owned(chars) : MdText::borrowed(chars);
    EXPECT_EQ(original.view(), chars);
    EXPECT_EQ(original.is_owned(), c.owned);
    EXPECT_EQ(original.size(), c.length);
    if (!c.owned && c.length > 0) {
      EXPECT_EQ(original.view().data(), source.data());
    }

    MdText copy = original;
    EXPECT_EQ(copy.view(), chars);
    EXPECT_EQ(copy.is_owned(), c.owned);
    EXPECT_TRUE(copy == original);
    // An owned copy has characters of its own: the original can go.
    if (c.owned && c.length > 0) {
      EXPECT_NE(copy.view().data(), original.view().data());
    }
    // Short owned texts hold their characters in the text itself.
    if (c.owned && c.length > 0 && c.length <= 15) {
      EXPECT_TRUE(points_into(copy.view(), copy));
    }

    MdText moved = std::move(copy);
    EXPECT_EQ(moved.view(), chars);
    EXPECT_EQ(moved.is_owned(), c.owned);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty and borrowed
    EXPECT_FALSE(copy.is_owned());

    MdText assigned = MdText::owned("something else that is long");
    assigned = moved;
    EXPECT_EQ(assigned.view(), chars);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.view(), chars);
    EXPECT_EQ(assigned.is_owned(), c.owned);

    // to_owned always gives owned characters, equal to the borrowed ones.
    const MdText owned = original.to_owned();
    EXPECT_TRUE(owned.is_owned());
    EXPECT_TRUE(owned == original);
  }
  // The default text is empty, borrowed and has a usable pointer.
  const MdText none;
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.is_owned());
  EXPECT_NE(none.view().data(), nullptr);
}

TEST(MdEvent, SharedElementsDoNotSeeEachOthersEdits) {
  // Two paragraphs share their element; editing one leaves the other.
  MdEvent a = MdEvent::start_of(MdElementKind::Paragraph);
  const MdEvent b = a;
  a.element.edit().kind = MdElementKind::Heading;
  a.element.edit().level = 2;
  EXPECT_EQ(b.element->kind, MdElementKind::Paragraph);
  EXPECT_EQ(a.element->kind, MdElementKind::Heading);
  EXPECT_TRUE(a == MdEvent::start_of(MdElement::heading(2)));
  EXPECT_FALSE(a == b);

  // An element with a payload is copied with the event, not shared.
  MdEvent link = MdEvent::start_of(MdElement::link(
      LinkKind::InlineLink, MdText::owned("a/long/destination.md"), MdText(), MdText()));
  MdEvent copy = link;
  copy.element.edit().set_destination(MdText::owned("b.md"));
  EXPECT_EQ(link.element->destination().view(), "a/long/destination.md");
  EXPECT_EQ(copy.element->destination().view(), "b.md");

  // Equal elements are equal whatever their storage and sharing.
  const std::string dest = "x.md";
  EXPECT_TRUE(MdEvent::start_of(MdElement::link(LinkKind::InlineLink, MdText::borrowed(dest),
                                                MdText(), MdText())) ==
              MdEvent::start_of(MdElement::link(LinkKind::InlineLink, MdText::owned(dest),
                                                MdText(), MdText())));
  EXPECT_TRUE(MdEvent::start_of(MdElement::of(MdElementKind::TableCell)) ==
              MdEvent::start_of(MdElementKind::TableCell));
}

TEST(MdElement, FieldsOfOtherKindsReadAsDefaults) {
  const MdElement code = MdElement::fenced_code(MdText::owned("python"));
  EXPECT_EQ(code.info_string().view(), "python");
  EXPECT_TRUE(code.label().empty());
  EXPECT_TRUE(code.destination().empty());
  const MdElement footnote = MdElement::footnote_definition(MdText::owned("n"));
  EXPECT_EQ(footnote.label().view(), "n");
  EXPECT_TRUE(footnote.info_string().empty());
  const MdElement list = MdElement::list(7);
  EXPECT_EQ(list.start(), std::optional<std::uint64_t>(7));
  EXPECT_TRUE(list.end().ordered);
  EXPECT_FALSE(MdElement::list(std::nullopt).end().ordered);
  EXPECT_TRUE(list.alignments().empty());
  const MdElement table = MdElement::table({ColumnAlignment::Left, ColumnAlignment::Right});
  EXPECT_EQ(table.alignments().size(), 2u);
  EXPECT_FALSE(table.start().has_value());
  // Owning an element owns every text it holds.
  const std::string title = "a title";
  const MdElement image = MdElement::image(LinkKind::FullReference, MdText::borrowed(title),
                                           MdText::borrowed(title), MdText::borrowed(title));
  const MdElement owned = image.to_owned();
  EXPECT_TRUE(owned == image);
  EXPECT_TRUE(owned.destination().is_owned() && owned.title().is_owned() &&
              owned.ref_label().is_owned());
}

// Notes whose events fill several pieces: many paragraphs with references,
// a long table, deep lists and quotes, a fenced block and a footnote.
std::string long_note() {
  std::string note = "---\ntitle: x\n---\n";
  for (int i = 0; i < 400; ++i) {
    note += "see [[Note" + std::to_string(i) + "]] and *more* text [x](y.md)\nline two\n\n";
  }
  note += "| a | b |\n|---|:-:|\n";
  for (int i = 0; i < 1500; ++i) note += "| " + std::to_string(i) + " | [[T]] |\n";
  note += "\n";
  for (int d = 0; d < 15; ++d) note += std::string(2 * d, ' ') + "- item\n";
  note += "\n> > > quote [^1]\n\n```sh\ncode\n```\n\n[^1]: the note\n";
  return note;
}

TEST(ParsePieces, AddUpToTheWholeParse) {
  const std::string note = long_note();
  for (const ParserOptions& options : {NOTE_PARSER_OPTIONS, NOTE_CONVERSION_OPTIONS}) {
    const MdEventList whole = parse_markdown(note, options);
    ASSERT_GT(whole.size(), 3 * PIECE_EVENTS);
    MdEventList joined;
    std::size_t pieces = 0;
    std::size_t short_pieces = 0;
    parse_markdown_pieces(note, options, [&](MdEventList& piece) {
      ++pieces;
      if (piece.size() < PIECE_EVENTS) ++short_pieces;
      for (MdEvent& e : piece) joined.push_back(std::move(e));
      return true;
    });
    EXPECT_GE(pieces, 3u);
    EXPECT_LE(short_pieces, 1u);  // only the last may be short
    EXPECT_TRUE(joined == whole);
  }
  // A small note comes in one piece; an empty one in none.
  std::size_t calls = 0;
  parse_markdown_pieces("# a\n\nb\n", NOTE_PARSER_OPTIONS, [&](MdEventList& piece) {
    ++calls;
    EXPECT_EQ(piece.size(), 6u);
    return true;
  });
  EXPECT_EQ(calls, 1u);
  parse_markdown_pieces("", NOTE_PARSER_OPTIONS, [&](MdEventList&) { return ++calls > 0; });
  EXPECT_EQ(calls, 1u);
}

TEST(ParsePieces, StopWhenTheSinkSaysSo) {
  std::size_t calls = 0;
  parse_markdown_pieces(long_note(), NOTE_PARSER_OPTIONS, [&](MdEventList&) {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace tarnwick
