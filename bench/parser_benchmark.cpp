// Parse throughput of the note parser beside cmark's and md4c's parsers on
// the same bytes in the same run, and the parser on pathological inputs at
// sizes n and 10 n (the ratio of the two times shows whether a step grows
// faster than its input). The realistic notes are generated from a fixed
// seed: headings, paragraphs with emphasis, links, code spans and [[...]]
// references, nested and task lists, quotes with alert tags, tables, fenced
// code, footnotes and a frontmatter block, in roughly the proportions of a
// personal vault. Throughput is reported in source bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/parser.hpp"

#ifdef TARNWICK_HAVE_CMARK
#include <cmark.h>
#endif
#ifdef TARNWICK_HAVE_MD4C
#include <md4c.h>
#endif

namespace tarnwick {
namespace {

// A linear congruential generator modulo 2^64. Unsigned wraparound is well defined, so a seed
// gives the same notes on every platform.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  // n must not be zero. The low 29 bits are dropped because the low bits of such a generator
  // repeat with short periods; the lowest one merely alternates.
  std::size_t below(std::size_t n) {
    state_ = state_ * 2862933555777941757ULL + 3037000493ULL;
    return static_cast<std::size_t>((state_ >> 29) % n);
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view VOCABULARY[] = {
    "alpha",  "garden",  "notes",   "weekly", "Ärger",  "review", "project", "idea",
    "design", "meeting", "reading", "plan",   "naïve",  "draft",  "summary", "method",
    "the",    "and",     "of",      "a",      "to",     "in",     "is",      "for",
};

// The list's length is the modulus here, so adding or removing a word changes the text of nearly
// every generated note.
std::string_view pick(Lcg& r) { return VOCABULARY[r.below(std::size(VOCABULARY))]; }

// Appends n pieces separated by single spaces. Seven of the 18 outcomes are markup and the other
// 11 a plain word. In the chained appends C++17 evaluates each call before the next one's
// arguments, so the words are drawn from left to right and the text does not depend on the
// compiler.
void words(Lcg& r, std::string& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    switch (r.below(18)) {
      case 0: s.append("*").append(pick(r)).append("*"); break;
      case 1: s.append("**").append(pick(r)).append(" ").append(pick(r)).append("**"); break;
      case 2: s.append("`").append(pick(r)).append("()`"); break;
      case 3: s.append("[[").append(pick(r)).append(" ").append(pick(r)).append("]]"); break;
      case 4: s.append("[[").append(pick(r)).append("#").append(pick(r)).append("|").append(pick(r)).append("]]"); break;
      case 5: s.append("[").append(pick(r)).append("](https://example.org/").append(pick(r)).append(")"); break;
      case 6: s.append("#").append(pick(r)); break;
      default: s.append(pick(r));
    }
  }
}

// Builds one note from a frontmatter block and 3 to 7 sections of 2 to 6 blocks each. The text
// depends on the exact sequence of draws, so an added, removed or reordered draw changes the rest
// of this note and all later ones.
std::string realistic_note(Lcg& r) {
  std::string s = "---\ntitle: ";
  s.append(pick(r)).append("\ntags: [").append(pick(r)).append(", ").append(pick(r)).append("]\n---\n\n");
  const std::size_t sections = 3 + r.below(5);
  for (std::size_t k = 0; k < sections; ++k) {
    s.append(k == 0 ? "# " : "## ");
    words(r, s, 2 + r.below(4));
    s += "\n\n";
    const std::size_t blocks = 2 + r.below(5);
    for (std::size_t b = 0; b < blocks; ++b) {
      // Three of the ten outcomes give a paragraph; each other kind of block has one.
      switch (r.below(10)) {
        case 0: case 1: case 2: {
          const std::size_t lines = 1 + r.below(4);
          // One to four lines of 8 to 17 pieces follow each other without a blank line, so they
          // form one paragraph.
          for (std::size_t l = 0; l < lines; ++l) {
            words(r, s, 8 + r.below(10));
            s += '\n';
          }
          break;
        }
        case 3: {
          const std::size_t items = 2 + r.below(5);
          for (std::size_t i = 0; i < items; ++i) {
            s += r.below(3) == 0 ? "- [ ] " : "- ";
            words(r, s, 3 + r.below(8));
            s += '\n';
            if (r.below(3) == 0) {
              // Two spaces reach the content column of the "- " item above, which makes this a
              // nested list and not a sibling item.
              s += "  - ";
              words(r, s, 3 + r.below(5));
              s += '\n';
            }
          }
          break;
        }
        case 4: {
          for (std::size_t i = 1; i <= 3; ++i) {
            s.append(std::to_string(i)).append(". ");
            words(r, s, 4 + r.below(6));
            s += '\n';
          }
          break;
        }
        case 5:
          // Half of the quotes open with an alert tag on a line of its own.
          s += r.below(2) == 0 ? "> [!NOTE]\n> " : "> ";
          words(r, s, 10 + r.below(10));
          s += "\n> ";
          words(r, s, 6);
          s += '\n';
          break;
        case 6:
          s += "| name | value | note |\n|:--|--:|---|\n";
          // The bound is drawn again at each test, which gives 3 to 6 rows: the first three always
          // pass, and i = 6 cannot. Each test also uses up a draw.
          for (std::size_t i = 0; i < 3 + r.below(4); ++i) {
            s.append("| ").append(pick(r)).append(" | ").append(std::to_string(r.below(1000)));
            s.append(" | ");
            words(r, s, 3);
            s += " |\n";
          }
          break;
        case 7:
          // The brackets in the code comment are literal text, since they stand inside a fence.
          s += "```python\ndef f(x):\n    return [x * 2 for x in range(10)]  # [[not a link]]\n```\n";
          break;
        case 8:
          words(r, s, 10);
          // The label is the same each time, so a note that draws this block twice defines it
          // twice.
          s += "[^1] ";
          words(r, s, 5);
          s += "\n\n[^1]: ";
          words(r, s, 8);
          s += '\n';
          break;
        default:
          s += "![[";
          s.append(pick(r)).append(".png]]\n");
          break;
      }
      // The blank line ends the block, so that the next one does not run on into it.
      s += '\n';
    }
  }
  return s;
}

// Built on the first call and then shared, so all parsers get identical bytes. One generator runs
// through all 200 notes, so each note depends on those before it. Callers fetch the list before
// their timing loop.
const std::vector<std::string>& realistic_notes() {
  static const std::vector<std::string> notes = [] {
    Lcg r(20251220);
    std::vector<std::string> v;
    for (int i = 0; i < 200; ++i) v.push_back(realistic_note(r));
    return v;
  }();
  return notes;
}

std::int64_t total_bytes(const std::vector<std::string>& notes) {
  std::int64_t n = 0;
  for (const std::string& s : notes) n += static_cast<std::int64_t>(s.size());
  return n;
}

// One iteration parses all 200 notes. The event list is shared between them and cleared before
// each, so events do not pile up.
void parse_all(benchmark::State& state, const ParserOptions& options) {
  const auto& notes = realistic_notes();
  MdEventList events;
  for (auto _ : state) {
    for (const std::string& note : notes) {
      events.clear();
      parse_markdown(note, options, events);
      benchmark::DoNotOptimize(events.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(notes));
}

void BM_RealisticNotes_Tarnwick_NoteOptions(benchmark::State& state) {
  parse_all(state, NOTE_PARSER_OPTIONS);
}
BENCHMARK(BM_RealisticNotes_Tarnwick_NoteOptions);

void BM_RealisticNotes_Tarnwick_CommonMark(benchmark::State& state) {
  parse_all(state, ParserOptions{});
}
BENCHMARK(BM_RealisticNotes_Tarnwick_CommonMark);

#ifdef TARNWICK_HAVE_CMARK
// cmark returns a node tree that the caller owns. It is freed inside the loop, so the time covers
// building and releasing the tree.
void BM_RealisticNotes_Cmark(benchmark::State& state) {
  const auto& notes = realistic_notes();
  for (auto _ : state) {
    for (const std::string& note : notes) {
      cmark_node* doc = cmark_parse_document(note.data(), note.size(), CMARK_OPT_DEFAULT);
      benchmark::DoNotOptimize(doc);
      cmark_node_free(doc);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(notes));
}
BENCHMARK(BM_RealisticNotes_Cmark);
#endif

#ifdef TARNWICK_HAVE_MD4C
// md4c reports through callbacks and stops parsing when one returns nonzero, so all of these
// return 0.
int md4c_block(MD_BLOCKTYPE, void*, void*) { return 0; }
int md4c_span(MD_SPANTYPE, void*, void*) { return 0; }
// Counts calls, not characters; the count only gives the parse a visible result.
int md4c_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void* count) {
  ++*static_cast<std::size_t*>(count);
  return 0;
}

void BM_RealisticNotes_Md4c(benchmark::State& state) {
  const auto& notes = realistic_notes();
  // Zero initialisation leaves the optional callbacks null, and md4c requires abi_version to be 0.
  MD_PARSER parser{};
  parser.abi_version = 0;
  // Wiki links are not among these flags, so md4c does not treat [[...]] as a link of its own
  // kind.
  parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS |
                 MD_FLAG_LATEXMATHSPANS;
  parser.enter_block = md4c_block;
  parser.leave_block = md4c_block;
  parser.enter_span = md4c_span;
  parser.leave_span = md4c_span;
  parser.text = md4c_text;
  std::size_t count = 0;
  // No tree or event list is stored here, so unlike the other parsers' times this one holds no
  // cost for keeping output.
  for (auto _ : state) {
    for (const std::string& note : notes) {
      md_parse(note.data(), static_cast<MD_SIZE>(note.size()), &parser, &count);
    }
  }
  benchmark::DoNotOptimize(count);
  state.SetBytesProcessed(state.iterations() * total_bytes(notes));
}
BENCHMARK(BM_RealisticNotes_Md4c);
#endif

// ---- pathological inputs at sizes n and 10 n ----

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

void parse_one(benchmark::State& state, const std::string& input) {
  MdEventList events;
  for (auto _ : state) {
    events.clear();
    parse_markdown(input, NOTE_PARSER_OPTIONS, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.SetComplexityN(state.range(0));
}

// The input is built before parse_one starts timing. A comma in EXPR must stand inside
// parentheses, because brackets and braces do not keep the preprocessor from splitting the
// argument there. The lambdas below are called on the spot and capture n.
#define TARNWICK_PATHOLOGICAL(NAME, EXPR)                                 \
  void BM_Pathological_##NAME(benchmark::State& state) {                  \
    const std::size_t n = static_cast<std::size_t>(state.range(0));       \
    const std::string input = (EXPR);                                     \
    parse_one(state, input);                                              \
  }                                                                       \
  BENCHMARK(BM_Pathological_##NAME)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)

TARNWICK_PATHOLOGICAL(NestedQuotes, repeat("> ", n) + "a\n");
TARNWICK_PATHOLOGICAL(NestedLists, repeat("- ", n) + "a\n");
// n blank lines follow n open lists, so visiting every open list for each blank line would take n
// * n steps.
TARNWICK_PATHOLOGICAL(NestedListsThenBlankLines, repeat("- ", n) + "a\n" + repeat("\n", n));
// Each "b" continues the paragraph without its quote markers, while n quotes stay open above it.
TARNWICK_PATHOLOGICAL(LazyLinesUnderDeepQuotes, repeat("> ", n) + "a\n" + repeat("b\n", n));
// The depth stays at 100 and only the number of lines grows. With n = 10,000 there are 100 repeats
// of 203 bytes, each indented by 200 spaces.
TARNWICK_PATHOLOGICAL(IndentedDeepItems,
                      repeat("- ", 100) + "a\n" + repeat(repeat("  ", 100) + "b\n\n", n / 100));
TARNWICK_PATHOLOGICAL(LongLine, std::string(n * 10, 'a') + "\n");
// With n = 4 the line is "* - * - x": mixed markers and a final letter, so it is no thematic
// break.
TARNWICK_PATHOLOGICAL(NearThematicBreaks, repeat("* - ", n / 2) + "x\n");
TARNWICK_PATHOLOGICAL(ReferenceDefinitions, [n] {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "[l" + std::to_string(i) + "]: /u\n";
  return s + "\n[l0]\n";
}());
// Both width and row count grow with n. At n = 10,000 there are 100 columns and 10,000 one-cell
// rows, so filling every row to full width would make 1,000,000 cells; at ten times n it would
// make 100 times as many.
TARNWICK_PATHOLOGICAL(WideTableShortRows,
                      repeat("|a", n / 100) + "|\n" + repeat("|-", n / 100) + "|\n" + repeat("x\n", n));
TARNWICK_PATHOLOGICAL(NestedBrackets, repeat("[", n) + "a" + repeat("]", n) + "\n");
TARNWICK_PATHOLOGICAL(EmphasisDelimiters, repeat("*a _b ", n) + "\n");
TARNWICK_PATHOLOGICAL(UnclosedLinks, repeat("[a](b ", n) + "\n");
// Each run has a different length, so none can close another. The bound keeps the total near n:
// for n = 10,000 the longest run is 141, and 1 + 2 + ... + 141 = 10,011 backticks.
TARNWICK_PATHOLOGICAL(BacktickRuns, [n] {
  std::string s;
  for (std::size_t i = 1; i * i < 2 * n; ++i) s += std::string(i, '`') + "a";
  return s + "\n";
}());

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
