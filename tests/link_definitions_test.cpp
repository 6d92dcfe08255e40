// Link reference definitions on their own: label normalisation, the
// definitions a paragraph gives up at its start, and the map that finds them.
#include "markdown/link_definitions.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::md {
namespace {

// Normalising folds case, trims both ends and turns each inner run of spaces, tabs or line ends
// into one space. Folding can change the length: U+1E9E becomes the two letters "ss". A backslash
// escape stays as typed, so "a\[" keeps its backslash.
TEST(LinkLabels, Normalization) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Foo", "foo"},         {"  Foo \t Bar\n baz ", "foo bar baz"},
      {"\xE1\xBA\x9E", "ss"}, {"\xCE\x91\xCE\x93\xCE\xA9", "\xCE\xB1\xCE\xB3\xCF\x89"},
      {"a\\[", "a\\["},       {"", ""},
  };
  for (const auto& [label, expected] : cases) {
    SCOPED_TRACE(std::string(label));
    EXPECT_EQ(normalize_label(label), expected);
  }
}

TEST(LinkDefinitions, AtTheStartOfAParagraph) {
  // `consumed` counts lines, not definitions: a definition spread over three lines gives 3, and so
  // do three one-line definitions.
  struct DefCase {
    std::string_view lines;
    std::size_t consumed;
    std::string_view label;  // normalised label looked up afterwards ("" for none)
    std::string_view destination;
    std::string_view title;
  };
  // Text after a closed title on the same line spoils the whole definition (0 lines), while an
  // unclosed title on the next line is given back to the paragraph and the definition stands
  // without it (1 line). In the last case "[FOO]" folds to "foo", so its line is consumed but "/1"
  // stays.
  const std::vector<DefCase> cases = {
      {"[foo]: /url \"title\"", 1, "foo", "/url", "title"},
      {"[foo]:\n/url\n'the title'", 3, "foo", "/url", "the title"},
      {"[Foo bar]:\n<my url>\n'title'", 3, "foo bar", "my url", "title"},
      {"[foo]: /url 'title\nline'", 2, "foo", "/url", "title\nline"},
      {"[foo]: /url\n'unclosed\nx", 1, "foo", "/url", ""},
      {"[foo]: /url \"t\" x", 0, "", "", ""},
      {"[foo]: /url\"t\"", 1, "foo", "/url\"t\"", ""},
      {"[foo]:", 0, "", "", ""},
      {"[foo]: <>", 1, "foo", "", ""},
      {"[foo]: <a>b", 0, "", "", ""},
      {"[a\\]b]: /x\ntext", 1, "a\\]b", "/x", ""},
      {"[foo]: /f&ouml;\\* \"&amp;\"", 1, "foo", "/f\xC3\xB6*", "&"},
      {"[ ]: /x", 0, "", "", ""},
      {"text\n[foo]: /x", 0, "", "", ""},
      {"[foo]: /1\n[FOO]: /2\n[bar]: /3", 3, "foo", "/1", ""},
  };
  for (const DefCase& c : cases) {
    SCOPED_TRACE(std::string(c.lines));
    const std::vector<std::string_view> lines = testing::line_views(c.lines);
    ReferenceMap references;
    EXPECT_EQ(parse_reference_definitions(lines, references), c.consumed);
    // A rejected definition must leave nothing behind in the map, not even a label without a
    // destination.
    if (c.label.empty()) {
      EXPECT_TRUE(references.empty());
      continue;
    }
    const LinkReference* found = references.find(c.label);
    ASSERT_NE(found, nullptr);
    // Destination and title are compared with entities and escapes resolved ("/f&ouml;\*" gives
    // "/fö*"), unlike the label, which keeps its backslash.
    EXPECT_EQ(found->destination.view(), c.destination);
    EXPECT_EQ(found->title.view(), c.title);
  }
}

// The map keeps the first definition of a label and finds every one of
// many labels after the index has grown several times.
TEST(LinkReferenceMap, FirstDefinitionWinsAcrossGrowth) {
  ReferenceMap map;
  EXPECT_EQ(map.find("a"), nullptr);
  for (int i = 0; i < 5000; ++i) {
    map.add("label " + std::to_string(i),
            LinkReference{MdText::owned("/" + std::to_string(i)), MdText(), MdText()});
  }
  // Added after the index has grown, the duplicate must still meet the early entry: the size stays
  // at 5000 and "/7" is kept.
  map.add("label 7", LinkReference{MdText::owned("/second"), MdText(), MdText()});
  EXPECT_EQ(map.size(), 5000u);
  // Steps of 499 sample eleven labels from 0 to 4990, early and late insertions alike. Label 7 is
  // not among them and is looked up separately below.
  for (int i = 0; i < 5000; i += 499) {
    SCOPED_TRACE(i);
    const LinkReference* found = map.find("label " + std::to_string(i));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->destination.view(), "/" + std::to_string(i));
  }
  EXPECT_EQ(map.find("label 7")->destination.view(), "/7");
  EXPECT_EQ(map.find("label 5000"), nullptr);
  EXPECT_EQ(map.find(""), nullptr);
}

}  // namespace
}  // namespace tarnwick::md
