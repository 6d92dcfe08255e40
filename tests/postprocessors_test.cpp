// The provided postprocessors on their own: the tag filter over the shapes a
// "tags" value can take, and the line-break conversion over an event list.
#include "postprocessors/postprocessors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontmatter/frontmatter.hpp"
#include "support/event_notation.hpp"

namespace tarnwick {
namespace {

const char* outcome_name(PostprocessOutcome outcome) {
  switch (outcome) {
    case PostprocessOutcome::Continue:
      return "Continue";
    case PostprocessOutcome::StopChain:
      return "StopChain";
    case PostprocessOutcome::SkipNote:
      return "SkipNote";
  }
  return "?";
}

TEST(FilterByTags, DecidesFromTheTagsSequence) {
  struct Case {
    std::string frontmatter;  // YAML of the note's frontmatter
    std::vector<std::string> skip;
    std::vector<std::string> only;
    PostprocessOutcome outcome;
  };
  using enum PostprocessOutcome;
  const std::vector<Case> cases = {
      // No lists: every note passes.
      {"tags: [private]", {}, {}, Continue},
      {"{}", {}, {}, Continue},
      // The skip list.
      {"tags: [private, idea]", {"private"}, {}, SkipNote},
      {"tags: [idea]", {"private"}, {}, Continue},
      {"tags: [Private]", {"private"}, {}, Continue},     // case matters
      {"tags: [' private']", {"private"}, {}, Continue},  // no trimming
      {"tags: ['#private']", {"private"}, {}, Continue},  // no "#" handling
      {"tags: private", {"private"}, {}, SkipNote},  // a single string is the one tag
      {"tags: Private", {"private"}, {}, Continue},
      {"tags: 'private, idea'", {"private"}, {}, Continue},  // one tag, never split
      {"tags: [private]", {"idea", "private"}, {}, SkipNote},
      {"{}", {"private"}, {}, Continue},
      // The only list.
      {"title: x", {}, {"publish"}, SkipNote},  // no tags key
      {"{}", {}, {"publish"}, SkipNote},
      {"tags: [publish]", {}, {"publish"}, Continue},
      {"tags: [draft]", {}, {"publish"}, SkipNote},
      {"tags: []", {}, {"publish"}, SkipNote},
      {"tags: publish", {}, {"publish"}, Continue},
      {"tags: draft", {}, {"publish"}, SkipNote},
      {"tags: {publish: 1}", {}, {"publish"}, Continue},  // nor does a mapping
      {"tags: ~", {}, {"publish"}, Continue},             // nor null
      {"tags: 3", {}, {"publish"}, Continue},             // nor a number
      {"tags: [a, publish]", {}, {"x", "publish"}, Continue},
      // Skip wins over only.
      {"tags: [publish, secret]", {"secret"}, {"publish"}, SkipNote},
      {"tags: [publish]", {"secret"}, {"publish"}, Continue},
      // Elements match only as strings with the same characters.
      {"tags: [2024]", {}, {"2024"}, SkipNote},
      {"tags: ['2024']", {}, {"2024"}, Continue},
      {"tags: [2024]", {"2024"}, {}, Continue},
      {"tags: [true]", {}, {"true"}, SkipNote},
      {"tags: [!t publish]", {}, {"publish"}, SkipNote},
      {"tags: [[publish]]", {}, {"publish"}, SkipNote},
      // Only the key spelled exactly "tags" counts.
      {"Tags: [publish]", {}, {"publish"}, SkipNote},
      {"Tags: [secret]", {"secret"}, {}, Continue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frontmatter);
    auto frontmatter = decode_frontmatter(c.frontmatter);
    ASSERT_TRUE(frontmatter) << frontmatter.error().message;
    Context context("vault/note.md", "out/note.md");
    context.frontmatter = *frontmatter;
    MdEventList events = testing::from_notation(R"(P O"body" /P)");
    const MdEventList before = events;
    const Postprocessor filter = filter_by_tags(c.skip, c.only);
    EXPECT_STREQ(outcome_name(filter(context, events)), outcome_name(c.outcome));
    // The filter only reads.
    EXPECT_EQ(events, before);
    EXPECT_TRUE(context.frontmatter == *frontmatter);
    EXPECT_EQ(context.destination, "out/note.md");
  }
}

TEST(HardenLineBreaks, TurnsEverySoftBreakIntoAHardOne) {
  MdEventList events = testing::from_notation(
      R"(P O"one" Soft Em O"two" Soft O"three" /Em Hard O"four" /P Code"txt" O"a\nb\n" /Code )"
      R"(Rule)");
  const std::string expected =
      R"(P O"one" Hard Em O"two" Hard O"three" /Em Hard O"four" /P Code"txt" O"a\nb\n" /Code )"
      R"(Rule)";

  Context context("vault/note.md", "out/note.md");
  const Postprocessor harden = harden_line_breaks();
  EXPECT_EQ(harden(context, events), PostprocessOutcome::Continue);
  EXPECT_EQ(testing::notation(events), expected);
  // A second run finds nothing left to change.
  EXPECT_EQ(harden(context, events), PostprocessOutcome::Continue);
  EXPECT_EQ(testing::notation(events), expected);
}

}  // namespace
}  // namespace tarnwick
