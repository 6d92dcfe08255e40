// The section cut over hand-built event lists, written compactly: "H2" starts
// a level-2 heading, "/H2" ends it, "P" and "/P" a paragraph, "E" and "/E"
// emphasis, "`x" a code span, anything else a borrowed text.
#include "lib/embeds.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tarnwick {
namespace {

MdEventList events(const std::vector<std::string>& items) {
  MdEventList out;
  for (const std::string& item : items) {
    if (item.size() == 2 && item[0] == 'H') {
      out.push_back(MdEvent::start_of(MdElement::heading(static_cast<std::uint8_t>(item[1] - '0'))));
    } else if (item.size() == 3 && item[0] == '/' && item[1] == 'H') {
      out.push_back(
          MdEvent::end_of(MdElement::heading(static_cast<std::uint8_t>(item[2] - '0')).end()));
    } else if (item == "P") {
      out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Paragraph)));
    } else if (item == "/P") {
      out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Paragraph).end()));
    } else if (item == "E") {
      out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Emphasis)));
    } else if (item == "/E") {
      out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Emphasis).end()));
    } else if (item[0] == '`') {
      out.push_back(MdEvent::with_text(MdEventKind::CodeSpan, MdText::owned(item.substr(1))));
    } else {
      out.push_back(MdEvent::text_event(MdText::owned(item)));
    }
  }
  return out;
}

std::string show(const MdEventList& list) {
  std::ostringstream out;
  for (const MdEvent& e : list) {
    if (!out.str().empty()) out << ' ';
    if (e.kind == MdEventKind::ElementStart) {
      if (e.element.kind == MdElementKind::Heading) out << 'H' << int(e.element.level);
      if (e.element.kind == MdElementKind::Paragraph) out << 'P';
      if (e.element.kind == MdElementKind::Emphasis) out << 'E';
    } else if (e.kind == MdEventKind::ElementEnd) {
      if (e.end.kind == MdElementKind::Heading) out << "/H" << int(e.end.level);
      if (e.end.kind == MdElementKind::Paragraph) out << "/P";
      if (e.end.kind == MdElementKind::Emphasis) out << "/E";
    } else if (e.kind == MdEventKind::CodeSpan) {
      out << '`' << e.text.view();
    } else {
      out << e.text.view();
    }
  }
  return out.str();
}

TEST(ReduceToSection, CutsFromTheHeadingToTheNextOfTheSameOrHigherRank) {
  const std::vector<std::string> note = {
      "H1", "Top", "/H1", "P", "top", "/P", "H2", "Intro", "/H2", "P", "intro", "/P",
      "H3", "Detail", "/H3", "P", "detail", "/P", "H2", "Next", "/H2", "P", "next", "/P"};
  struct Case {
    const char* section;
    std::string expected;
  };
  const Case cases[] = {
      {"Intro", "H2 Intro /H2 P intro /P H3 Detail /H3 P detail /P"},
      {"intro", "H2 Intro /H2 P intro /P H3 Detail /H3 P detail /P"},  // case does not matter
      {"Detail", "H3 Detail /H3 P detail /P"},                          // ends at a higher rank
      {"Next", "H2 Next /H2 P next /P"},                                // runs to the end
      {"Top", show(events(note))},                                      // the whole note
      {"Missing", show(events(note))},                                  // no match: everything
      {"Intr", show(events(note))},                                     // whole texts only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(show(reduce_to_section(events(note), c.section)), c.expected);
  }
}

TEST(ReduceToSection, HeadingMatchRules) {
  struct Case {
    const char* name;
    std::vector<std::string> note;
    std::string expected;
  };
  const Case cases[] = {
      {"only the heading's first text counts",
       {"H2", "Intro and more", "/H2", "P", "x", "/P"},
       "H2 Intro and more /H2 P x /P"},
      {"a code span first: the first text is the one after it",
       {"H2", "`code", " Intro", "/H2", "P", "x", "/P"},
       "H2 `code  Intro /H2 P x /P"},
      {"a heading that begins with markup is kept whole",
       {"P", "before", "/P", "H2", "E", "Intro", "/E", "/H2", "P", "x", "/P", "H2", "Next", "/H2"},
       "H2 E Intro /E /H2 P x /P"},
      {"a deeper matching heading restarts the section",
       {"H2", "Intro", "/H2", "P", "a", "/P", "H3", "Intro", "/H3", "P", "b", "/P", "H3", "Other",
        "/H3", "P", "c", "/P"},
       "H3 Intro /H3 P b /P"},
      {"a later heading with the same text and rank ends the first",
       {"H2", "Intro", "/H2", "P", "a", "/P", "H2", "Intro", "/H2", "P", "b", "/P"},
       "H2 Intro /H2 P a /P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(reduce_to_section(events(c.note), "Intro")), c.expected);
  }
}

TEST(EmbedNestingCheck, AllowsTenEntriesAndRejectsEleven) {
  Context context("v/N1.md", "out/N1.md");
  for (int i = 2; i <= 10; ++i) context = context.child_context("v/N" + std::to_string(i) + ".md");
  EXPECT_TRUE(check_nesting(context).has_value());
  const Context deeper = context.child_context("v/N11.md");
  auto result = check_nesting(deeper);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ExportError::Kind::RecursionLimitExceeded);
  EXPECT_EQ(result.error().file_tree(), deeper.file_tree);
  EXPECT_EQ(result.error().message(), "Recursion limit exceeded");
}

TEST(ContextTest, ChildContextsAreDeepCopies) {
  Context a("v/A.md", "out/A.md");
  EXPECT_EQ(a.root_note(), "v/A.md");
  EXPECT_EQ(a.current_note(), "v/A.md");
  EXPECT_EQ(a.depth(), 1u);
  Context b = a.child_context("v/B.md");
  Context c = b.child_context("v/C.md");
  EXPECT_EQ(c.file_tree, (std::vector<std::string>{"v/A.md", "v/B.md", "v/C.md"}));
  EXPECT_EQ(c.root_note(), "v/A.md");
  EXPECT_EQ(c.current_note(), "v/C.md");
  c.destination = "elsewhere";
  c.frontmatter.insert(YamlValue::string("k"), YamlValue::string("v"));
  EXPECT_EQ(b.file_tree, (std::vector<std::string>{"v/A.md", "v/B.md"}));
  EXPECT_EQ(b.destination, "out/A.md");
  EXPECT_TRUE(b.frontmatter.empty());
}

}  // namespace
}  // namespace tarnwick
