// The project's own cases for the note parser settings: extensions (tables,
// footnotes, strikethrough, task lists, math, alerts, frontmatter) and the
// text event boundaries. Each case's dumped stream must equal its expected
// stream byte for byte, and keep the event invariants.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "support/event_invariants.hpp"
#include "support/test_data.hpp"

namespace tarnwick {
namespace {

struct Case {
  std::string name;
  std::string markdown;
  std::string events;  // the expected events array, as written in the file
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    const std::string path = std::string(TARNWICK_TEST_DATA_DIR) + "/events/note-extensions.jsonl";
    for (const std::string& line : testing::split_lines(testing::read_file(path))) {
      Case c;
      if (!testing::json_string_member(line, "name", c.name) ||
          !testing::json_string_member(line, "markdown", c.markdown) ||
          !testing::json_last_array_member(line, "events", c.events)) {
        c.name = "malformed:" + line.substr(0, 40);
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return all;
}

std::string dump_array(const MdEventList& events) {
  std::string out = "[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) out += ",";
    out += dump_event(events[i]);
  }
  out += "]";
  return out;
}

TEST(NoteExtensionsData, HasEveryCase) {
  ASSERT_EQ(cases().size(), 201u);
  std::set<std::string> names;
  for (const Case& c : cases()) {
    EXPECT_EQ(c.name.find("malformed:"), std::string::npos) << c.name;
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
  }
}

class NoteExtensions : public ::testing::TestWithParam<std::size_t> {
 protected:
  const Case& test_case() const { return cases()[GetParam()]; }
};

TEST_P(NoteExtensions, Events) {
  const Case& c = test_case();
  const MdEventList events = parse_markdown(c.markdown, NOTE_PARSER_OPTIONS);
  EXPECT_EQ(dump_array(events), c.events) << "markdown: " << dump_json_string(c.markdown);
}

TEST_P(NoteExtensions, Invariants) {
  const Case& c = test_case();
  const MdEventList events = parse_markdown(c.markdown, NOTE_PARSER_OPTIONS);
  EXPECT_EQ(testing::check_event_invariants(c.markdown, events), "");
}

std::vector<std::size_t> case_indices() {
  std::vector<std::size_t> v;
  for (std::size_t i = 0; i < cases().size(); ++i) v.push_back(i);
  return v;
}

// "table/align-four" becomes "table_align_four".
std::string case_test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name = cases()[info.param].name;
  for (char& ch : name) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteExtensions, ::testing::ValuesIn(case_indices()),
                         case_test_name);

}  // namespace
}  // namespace tarnwick
