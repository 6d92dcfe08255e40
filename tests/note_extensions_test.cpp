// The project's own cases for the note parser settings: extensions (tables,
// footnotes, strikethrough, task lists, math, alerts, frontmatter), the text
// event boundaries, and the readings settled against real notes. Each case's
// dumped stream must equal its expected stream byte for byte, and keep the
// event invariants.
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
  std::string file;  // the case file's name, without ".jsonl"
  std::string name;
  std::string markdown;
  std::string events;  // the expected events array, as written in the file
};

// The case files and the number of cases each holds.
struct CaseFile {
  const char* name;
  std::size_t count;
};
constexpr CaseFile CASE_FILES[] = {
    {"note-extensions", 201},   // one behaviour of the extensions or text boundaries each
    {"note-readings", 19},      // readings settled by comparing the parser with real notes
    {"note-kept-readings", 3},  // readings kept as they were, each locked by a case
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    for (const CaseFile& file : CASE_FILES) {
      const std::string path =
          std::string(TARNWICK_TEST_DATA_DIR) + "/events/" + file.name + ".jsonl";
      for (const std::string& line : testing::split_lines(testing::read_file(path))) {
        Case c;
        c.file = file.name;
        if (!testing::json_string_member(line, "name", c.name) ||
            !testing::json_string_member(line, "markdown", c.markdown) ||
            !testing::json_last_array_member(line, "events", c.events)) {
          c.name = "malformed:" + line.substr(0, 40);
        }
        out.push_back(std::move(c));
      }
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
  for (const CaseFile& file : CASE_FILES) {
    SCOPED_TRACE(file.name);
    std::size_t count = 0;
    for (const Case& c : cases()) count += c.file == file.name ? 1 : 0;
    EXPECT_EQ(count, file.count);
  }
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

// "table/align-four" of note-extensions becomes "table_align_four"; cases
// of the other files get the file's name in front.
std::string case_test_name(const ::testing::TestParamInfo<std::size_t>& info) {
  const Case& c = cases()[info.param];
  std::string name = c.file == CASE_FILES[0].name ? c.name : c.file + "/" + c.name;
  for (char& ch : name) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteExtensions, ::testing::ValuesIn(case_indices()),
                         case_test_name);

}  // namespace
}  // namespace tarnwick
