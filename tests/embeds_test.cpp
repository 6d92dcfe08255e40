// The section cut over hand-built event lists, written in the test event
// notation.
#include "lib/embeds.hpp"

#include <gtest/gtest.h>

#include "support/event_notation.hpp"

namespace tarnwick {
namespace {

using testing::from_notation;
using testing::notation;

// A cut starts at the matched heading and stops before the next heading whose rank number is equal
// or lower. For "Intro" (H2), the H3 "Detail" is deeper and stays in, while the H2 "Next" ends the
// cut. "Top" is the only H1, so nothing ends it and its result equals the whole note, the same
// result a missing section gives.
TEST(ReduceToSection, CutsFromTheHeadingToTheNextOfTheSameOrHigherRank) {
  const std::string note =
      R"(H1 O"Top" /H1 P O"top" /P H2 O"Intro" /H2 P O"intro" /P )"
      R"(H3 O"Detail" /H3 P O"detail" /P H2 O"Next" /H2 P O"next" /P)";
  struct Case {
    const char* section;
    std::string expected;
  };
  const Case cases[] = {
      {"Intro", R"(H2 O"Intro" /H2 P O"intro" /P H3 O"Detail" /H3 P O"detail" /P)"},
      {"intro",  // case does not matter
       R"(H2 O"Intro" /H2 P O"intro" /P H3 O"Detail" /H3 P O"detail" /P)"},
      {"Detail", R"(H3 O"Detail" /H3 P O"detail" /P)"},  // ends at a higher rank
      {"Next", R"(H2 O"Next" /H2 P O"next" /P)"},        // runs to the end
      {"Top", note},                                     // the whole note
      {"Missing", note},                                 // no match: everything
      {"Intr", note},                                    // whole texts only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    // Comparing in notation also pins text storage: the note is written with O texts, so the cut
    // has to hand them back as O and not as T.
    EXPECT_EQ(notation(reduce_to_section(from_notation(note), c.section)), c.expected);
  }
}

TEST(ReduceToSection, HeadingMatchRules) {
  struct Case {
    const char* name;
    const char* note;
    const char* expected;
  };
  // The last two cases fix the order of the checks inside an open section. A heading of equal or
  // higher rank ends the section before its text is considered, so a second H2 "Intro" doesn't
  // start a new one. A deeper heading doesn't end it, so an H3 "Intro" matches, drops what was
  // collected and makes rank 3 the new limit, which is why "Other" then ends it.
  const Case cases[] = {
      {"only the heading's first text counts",
       R"(H2 O"Intro and more" /H2 P O"x" /P)",
       R"(H2 O"Intro and more" /H2 P O"x" /P)"},
      {"a code span first: the first text is the one after it",
       R"(H2 C"code" O" Intro" /H2 P O"x" /P)",
       R"(H2 C"code" O" Intro" /H2 P O"x" /P)"},
      {"a heading that begins with markup is kept whole",
       R"(P O"before" /P H2 Em O"Intro" /Em /H2 P O"x" /P H2 O"Next" /H2)",
       R"(H2 Em O"Intro" /Em /H2 P O"x" /P)"},
      {"a deeper matching heading restarts the section",
       R"(H2 O"Intro" /H2 P O"a" /P H3 O"Intro" /H3 P O"b" /P H3 O"Other" /H3 P O"c" /P)",
       R"(H3 O"Intro" /H3 P O"b" /P)"},
      {"a later heading with the same text and rank ends the first",
       R"(H2 O"Intro" /H2 P O"a" /P H2 O"Intro" /H2 P O"b" /P)",
       R"(H2 O"Intro" /H2 P O"a" /P)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notation(reduce_to_section(from_notation(c.note), "Intro")), c.expected);
  }
}

TEST(EmbedNestingCheck, AllowsTenEntriesAndRejectsEleven) {
  Context context("v/N1.md", "out/N1.md");
  // The context starts with one entry, N1, and the loop adds N2 to N10, so the check sees exactly
  // ten entries, the largest number it accepts.
  for (int i = 2; i <= 10; ++i) context = context.child_context("v/N" + std::to_string(i) + ".md");
  EXPECT_TRUE(check_nesting(context).has_value());
  const Context deeper = context.child_context("v/N11.md");
  auto result = check_nesting(deeper);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ExportError::Kind::RecursionLimitExceeded);
  // The error carries the full chain, including the eleventh note that was refused, so a report
  // can show the path that led there.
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
  // Changes are made to the grandchild only after all three contexts exist, so shared storage
  // would show up in its parent below. The parent's destination is still "out/A.md", which also
  // shows that a child takes over the destination it was derived from.
  c.destination = "elsewhere";
  c.frontmatter.insert(YamlValue::string("k"), YamlValue::string("v"));
  EXPECT_EQ(b.file_tree, (std::vector<std::string>{"v/A.md", "v/B.md"}));
  EXPECT_EQ(b.destination, "out/A.md");
  EXPECT_TRUE(b.frontmatter.empty());
}

}  // namespace
}  // namespace tarnwick
