// The invariant checker must flag each kind of broken stream, or the
// conformance and fuzz runs that rely on it prove nothing.
#include <gtest/gtest.h>

#include <string>

#include "markdown/events.hpp"
#include "support/event_invariants.hpp"

namespace tarnwick {
namespace {

TEST(EventInvariants, FlagsEachBrokenStream) {
  // The offsets used below are 0 for "a", 1 for the line feed and 2 for "b". So substr(0, 3) spans
  // the line end, while substr(0, 1) and substr(2, 1) stay within one line.
  const std::string source = "a\nb [x]";
  // Slices have to be taken from this view, not from the string: std::string::substr returns a
  // copy, whose bytes would lie outside the source and be flagged for that instead.
  const std::string_view src = source;
  // A separate buffer that lives as long as the cases, so that borrowing from it is wrong only
  // because of where its bytes lie.
  const std::string elsewhere = "foreign";
  const MdElement para = MdElement::of(MdElementKind::Paragraph);
  const MdElement code = MdElement::indented_code();
  struct Case {
    const char* name;
    MdEventList events;
    const char* problem;  // a word of the expected description; "" for none
  };
  // Each broken stream breaks one rule, and the good ones sit close to a broken one. The same
  // slice "a\nb" passes inside code and fails inside a paragraph; the same foreign text passes
  // when owned and fails when borrowed.
  const Case cases[] = {
      {"good stream",
       {MdEvent::start_of(para), MdEvent::text_event(MdText::borrowed(src.substr(0, 1))),
        MdEvent::plain(MdEventKind::SoftLineBreak),
        MdEvent::text_event(MdText::borrowed(src.substr(2, 1))), MdEvent::end_of(para.end())},
       ""},
      {"line feed inside code is fine",
       {MdEvent::start_of(code), MdEvent::text_event(MdText::borrowed(src.substr(0, 3))),
        MdEvent::end_of(code.end())},
       ""},
      {"end without start", {MdEvent::end_of(para.end())}, "without a start"},
      {"mismatched end",
       {MdEvent::start_of(para), MdEvent::end_of(MdElement::heading(1).end())}, "does not match"},
      {"unclosed", {MdEvent::start_of(para)}, "unclosed"},
      {"empty text",
       {MdEvent::start_of(para), MdEvent::text_event(MdText::borrowed(src.substr(0, 0))),
        MdEvent::end_of(para.end())},
       "empty"},
      {"text across a line end",
       {MdEvent::start_of(para), MdEvent::text_event(MdText::borrowed(src.substr(0, 3))),
        MdEvent::end_of(para.end())},
       "line end"},
      {"borrowed text from elsewhere",
       {MdEvent::start_of(para), MdEvent::text_event(MdText::borrowed(elsewhere)),
        MdEvent::end_of(para.end())},
       "outside the source"},
      {"borrowed link destination from elsewhere",
       {MdEvent::start_of(MdElement::link(LinkKind::InlineLink, MdText::borrowed(elsewhere),
                                          MdText(), MdText())),
        MdEvent::end_of(MdElement::of(MdElementKind::Link).end())},
       "outside the source"},
      {"owned text from elsewhere is fine",
       {MdEvent::start_of(para), MdEvent::text_event(MdText::owned(elsewhere)),
        MdEvent::end_of(para.end())},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = testing::check_event_invariants(src, c.events);
    // Good streams need their own branch: searching for an empty word succeeds at position 0 in
    // any string, so the find below would accept whatever problem was reported.
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace tarnwick
