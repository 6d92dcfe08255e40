// The CommonMark 0.31.2 suite, one test per example: with every extension
// off the HTML rendering of the stream equals the suite's HTML; with the note
// parser settings the dumped stream equals the project's expected stream
// byte for byte; and every stream keeps the event invariants.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "support/event_invariants.hpp"
#include "support/html_renderer.hpp"
#include "support/test_data.hpp"

namespace tarnwick {
namespace {

struct Example {
  int number = 0;
  std::string markdown;
  std::string html;
  std::string events_line;  // the expected jsonl line
};

// Reads both data files on the first call and keeps the result for the whole run, so the
// references handed out by example() stay valid.
const std::vector<Example>& examples() {
  static const std::vector<Example> all = [] {
    std::vector<Example> out;
    const std::string dir = TARNWICK_TEST_DATA_DIR;
    const auto spec =
        testing::parse_spec_examples(testing::read_file(dir + "/commonmark/spec-0.31.2.txt"));
    const auto lines =
        testing::split_lines(testing::read_file(dir + "/events/commonmark-0.31.2.jsonl"));
    for (const auto& s : spec) {
      Example e;
      e.number = s.number;
      e.markdown = s.markdown;
      e.html = s.html;
      // Example numbers start at 1, so example 652 takes lines[651]. If the events file is too
      // short the line stays empty, which HasEveryExample then reports.
      if (static_cast<std::size_t>(s.number) <= lines.size()) e.events_line = lines[s.number - 1];
      out.push_back(std::move(e));
    }
    return out;
  }();
  return all;
}

// The result is compared byte for byte, so key order and the absence of spaces matter. An example
// 7 without events would give {"example":7,"events":[]}.
std::string dump_line(int number, const MdEventList& events) {
  std::string line = "{\"example\":" + std::to_string(number) + ",\"events\":[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (i > 0) line += ",";
    line += dump_event(events[i]);
  }
  line += "]}";
  return line;
}

TEST(CommonMarkData, HasEveryExample) {
  ASSERT_EQ(examples().size(), 652u);
  for (const Example& e : examples()) {
    SCOPED_TRACE(e.number);
    // The closing comma keeps example 1 from matching the line of example 12. Checking the number
    // in each line also catches a missing or shifted one.
    const std::string prefix = "{\"example\":" + std::to_string(e.number) + ",";
    EXPECT_EQ(e.events_line.substr(0, prefix.size()), prefix);
  }
}

class CommonMark : public ::testing::TestWithParam<int> {
 protected:
  // The parameter is the example's number, used as a position: this relies on the suite being
  // numbered from 1 without gaps.
  const Example& example() const { return examples()[static_cast<std::size_t>(GetParam() - 1)]; }
};

TEST_P(CommonMark, HtmlWithExtensionsOff) {
  const Example& e = example();
  const MdEventList events = parse_markdown(e.markdown, ParserOptions{});
  EXPECT_EQ(testing::render_html(events), e.html) << "markdown:\n" << e.markdown;
}

TEST_P(CommonMark, EventsWithNoteOptions) {
  const Example& e = example();
  const MdEventList events = parse_markdown(e.markdown, NOTE_PARSER_OPTIONS);
  EXPECT_EQ(dump_line(e.number, events), e.events_line) << "markdown:\n" << e.markdown;
}

TEST_P(CommonMark, Invariants) {
  const Example& e = example();
  for (const ParserOptions& options : {ParserOptions{}, NOTE_PARSER_OPTIONS}) {
    const MdEventList events = parse_markdown(e.markdown, options);
    EXPECT_EQ(testing::check_event_invariants(e.markdown, events), "");
  }
}

// The count is written out, so the tests can be registered without reading the data files. It must
// change together with the 652 in HasEveryExample.
std::vector<int> example_numbers() {
  std::vector<int> numbers;
  for (int i = 1; i <= 652; ++i) numbers.push_back(i);
  return numbers;
}

INSTANTIATE_TEST_SUITE_P(Spec, CommonMark, ::testing::ValuesIn(example_numbers()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Test names must be unique and hold no punctuation. Three digits cover
                           // 652 and keep the names in numeric order: 42 becomes "Example042", ten
                           // characters plus the terminator, which fits the buffer.
                           char name[16];
                           std::snprintf(name, sizeof name, "Example%03d", info.param);
                           return std::string(name);
                         });

}  // namespace
}  // namespace tarnwick
