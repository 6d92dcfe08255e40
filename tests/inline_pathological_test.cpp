// Inputs that make naive inline parsers quadratic or recurse without bound:
// deep brackets, long runs of unmatched delimiters, unclosed links, images,
// comments and code spans, many definitions, very long lines. Each input is
// large enough that a quadratic step would not finish within the test run's
// generous timeout, and each checks the shape of the result, not the time
// it took (the benchmarks measure speed).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/inlines.hpp"
#include "support/event_invariants.hpp"

namespace tarnwick::md {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

struct Counts {
  std::size_t texts = 0;
  std::size_t starts = 0;
  std::size_t code_spans = 0;
  std::size_t html = 0;
  std::size_t math = 0;
  std::size_t events = 0;
};

Counts count(const MdEventList& events) {
  Counts c;
  c.events = events.size();
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::Text) ++c.texts;
    if (e.kind == MdEventKind::ElementStart) ++c.starts;
    if (e.kind == MdEventKind::CodeSpan) ++c.code_spans;
    if (e.kind == MdEventKind::RawHtml) ++c.html;
    if (e.kind == MdEventKind::MathInline || e.kind == MdEventKind::MathDisplay) ++c.math;
  }
  return c;
}

// Parses `text` as one paragraph (lines split at "\n") and checks the
// stream's invariants.
MdEventList parse_checked(std::string_view text, const ReferenceMap& references = ReferenceMap(),
                          std::string_view source = {},
                          const ParserOptions& options = NOTE_PARSER_OPTIONS) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  const std::unordered_set<std::string> footnotes;
  InlineEnv env{options, references, footnotes};
  MdEventList events;
  parse_inlines(lines, env, events);
  EXPECT_EQ(testing::check_event_invariants(source.empty() ? text : source, events), "");
  return events;
}

constexpr std::size_t N = 50000;

struct ShapeCase {
  const char* name;
  std::string text;
  std::size_t texts;       // expected Text events (SIZE_MAX: not checked)
  std::size_t starts;      // expected element starts
  std::size_t code_spans;  // expected code spans
};

TEST(InlinePathological, UnmatchedAndNestedConstructs) {
  const std::size_t any = static_cast<std::size_t>(-1);
  const std::vector<ShapeCase> cases = {
      {"open brackets", repeat("[", N), N, 0, 0},
      {"nested brackets", repeat("[", N) + "a" + repeat("]", N), 2 * N + 1, 0, 0},
      {"nested images", repeat("![", N) + "a" + repeat("]", N), 2 * N + 1, 0, 0},
      // Only the innermost link forms: no links inside links.
      {"nested links", repeat("[", N) + "a" + repeat("](b)", N), 3 * N - 2, 1, 0},
      {"nested images", repeat("![", N) + "a" + repeat("](b)", N), 1, N, 0},
      {"unclosed links", repeat("[a](b", N), any, 0, 0},
      {"unclosed pointy links", repeat("[a](<b", N), any, 0, 0},
      {"unclosed titles", repeat("[a](b 'c", N), any, 0, 0},
      {"unclosed emphasis", repeat("*a ", N), 2 * N, 0, 0},
      {"alternating emphasis", repeat("*a_", N), any, any, 0},
      {"openers then closers", repeat("*", N) + "a" + repeat("_", N), 2 * N + 1, 0, 0},
      {"rule of three", repeat("a**b*", N), any, any, 0},
      {"nested strong", repeat("**", N) + "a" + repeat("**", N), 1, N, 0},
      {"unmatched tildes", repeat("~a~~", N), any, any, 0},
      {"unclosed code span", "`" + repeat("a``", N), any, 0, N / 2},
      {"unclosed math", repeat("$a ", N), 2 * N, 0, 0},
      {"dollars at ever deeper braces", repeat("${", N), 2 * N, 0, 0},
      {"dollars after ever more closing braces", repeat("$}", N), 2 * N, 0, 0},
      {"math at every depth", repeat("{$a$", N), N, 0, 0},
      {"unclosed comments", repeat("<!-- ", N), 2 * N, 0, 0},
      {"unclosed instructions", repeat("<? ", N), 2 * N, 0, 0},
      {"unclosed cdata", repeat("<![CDATA[ ", N), any, 0, 0},
      {"unclosed declarations", repeat("<!A ", N), 2 * N, 0, 0},
      {"unclosed tags", repeat("<a b=", N), any, 0, 0},
      {"lone angle brackets", repeat("<", N), N, 0, 0},
      {"entities", repeat("&amp;", N), N, 0, 0},
      {"escapes", repeat("\\*", N), N, 0, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Counts counts = count(parse_checked(c.text));
    if (c.texts != any) {
      EXPECT_EQ(counts.texts, c.texts);
    }
    if (c.starts != any) {
      EXPECT_EQ(counts.starts, c.starts);
    }
    EXPECT_EQ(counts.code_spans, c.code_spans);
  }
}

TEST(InlinePathological, BacktickRunsOfEveryLength) {
  // Runs of length 1, 2, ..., 600 separated by a letter: no two runs have
  // the same length, so none closes; then the same runs again, which close
  // them all in order.
  std::string text;
  for (std::size_t n = 1; n <= 600; ++n) text += std::string(n, '`') + "x";
  const Counts unmatched = count(parse_checked(text));
  EXPECT_EQ(unmatched.code_spans, 0u);
  EXPECT_EQ(unmatched.texts, 1200u);
  std::string twice;
  for (std::size_t n = 1; n <= 600; ++n)
    twice += std::string(n, '`') + "x" + std::string(n, '`') + " ";
  EXPECT_EQ(count(parse_checked(twice)).code_spans, 600u);
}

TEST(InlinePathological, ManyLines) {
  // One paragraph of many lines: every line end is a break, and a code
  // span may cross all of them.
  const Counts breaks = count(parse_checked(repeat("a *b\n", N) + "c"));
  EXPECT_EQ(breaks.events, 4 * N + 1);
  const Counts code = count(parse_checked("`" + repeat("a\n", N) + "`"));
  EXPECT_EQ(code.code_spans, 1u);
  EXPECT_EQ(code.events, 1u);
}

// The block phase appends every paragraph to the same list. Each call may
// grow it, but geometrically: reserving just enough per paragraph would copy
// the whole note once per paragraph.
TEST(InlinePathological, AppendingParagraphsGrowsTheListGeometrically) {
  const std::string paragraph = "[[a]] *b* `c` [[d]] e";
  const ReferenceMap references;
  const std::unordered_set<std::string> footnotes;
  const InlineEnv env{NOTE_PARSER_OPTIONS, references, footnotes};
  const std::vector<std::string_view> lines = {paragraph};
  MdEventList out;
  std::size_t reallocations = 0;
  const MdEvent* storage = nullptr;
  for (std::size_t i = 0; i < 20000; ++i) {
    parse_inlines(lines, env, out);
    if (out.data() != storage) {
      ++reallocations;
      storage = out.data();
    }
  }
  EXPECT_EQ(out.size(), 20000u * 18u);
  EXPECT_LT(reallocations, 64u);
}

// References read as units look for the first «]]» after each «[[»: with
// many openers and the close far away, or none, that search must not start
// again from every opener.
TEST(InlinePathological, ManyReferenceOpeners) {
  const ReferenceMap none;
  const auto texts = [&none](const std::string& text) {
    return count(parse_checked(text, none, {}, NOTE_CONVERSION_OPTIONS)).texts;
  };
  EXPECT_EQ(texts(repeat("[[", N)), 2 * N);
  EXPECT_EQ(texts(repeat("[[a ", N)), 3 * N);
  // One reference whose text holds every later opener.
  EXPECT_EQ(texts(repeat("[[a ", N) + "]]"), 5u);
  EXPECT_EQ(texts(repeat("[[a\n", N) + "]]"), 3 * N + 2);
  EXPECT_EQ(texts(repeat("[[a]]", N)), 5 * N);
}

TEST(InlinePathological, LongLine) {
  const std::string line(8 * 1024 * 1024, 'a');
  const MdEventList events = parse_checked(line);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text.size(), line.size());
  EXPECT_FALSE(events[0].text.is_owned());
}

TEST(InlinePathological, ManyReferenceDefinitions) {
  std::string definitions;
  std::string uses;
  for (std::size_t i = 0; i < 20000; ++i) {
    definitions += "[label " + std::to_string(i) + "]: /u" + std::to_string(i) + "\n";
    uses += "[Label  " + std::to_string(i) + "] ";
  }
  // One buffer, so that every borrowed text must point into it.
  const std::string source = definitions + uses;
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < definitions.size()) {
    const std::size_t end = definitions.find('\n', pos);
    lines.push_back(std::string_view(source).substr(pos, end - pos));
    pos = end + 1;
  }
  ReferenceMap references;
  EXPECT_EQ(parse_reference_definitions(lines, references), 20000u);
  const Counts counts =
      count(parse_checked(std::string_view(source).substr(definitions.size()), references, source));
  EXPECT_EQ(counts.starts, 20000u);
  // Long labels are not labels: 999 characters is the limit.
  ReferenceMap long_labels;
  const std::string too_long = "[" + std::string(1000, 'x') + "]: /u";
  const std::vector<std::string_view> one = {too_long};
  EXPECT_EQ(parse_reference_definitions(one, long_labels), 0u);
}

}  // namespace
}  // namespace tarnwick::md
