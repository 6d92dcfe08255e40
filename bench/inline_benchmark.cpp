// The inline phase on its own: throughput on paragraphs typical of notes
// (prose with emphasis, links, code spans, [[...]] references, entities),
// with and without reused scratch buffers, and inline inputs that would be
// quadratic in a naive parser at sizes n and 10 n (the ratio of the two
// times shows whether a step grows faster than its input; the whole-note
// parser benchmark covers the block structures).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/inlines.hpp"

namespace tarnwick::md {
namespace {

// The full length is reserved up front, so even the 100,000-fold inputs are built with linear
// appends and no regrowth.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

constexpr std::string_view SAMPLE_LINES[] = {
    "The *quick* brown fox jumps over the **lazy** dog, see [[Animals#Foxes|foxes]].",
    "Run `make test` before you push; the `--fast` flag skips the slow suites.",
    "A [link](https://example.org/path_with_underscores \"Title\") and an ![image](pic.png).",
    "Prices went from $5 to $7 &amp; nobody noticed ~~the drop~~ the rise.",
    "Footnotes[^1] and <https://autolink.example> and <span>raw html</span> too.",
    "snake_case names, 2*3*4 = 24, and a_b_c stay as they are in prose.",
    "Plain sentence without any markup at all, just words and punctuation, really.",
    "Math like $e^{i\\pi} + 1 = 0$ sits inline; \\*escaped\\* stars stay stars.",
};

// Paragraphs of four sample lines each, one after the other in one buffer.
struct Sample {
  std::string text;
  // These views point into text's buffer, so text must not change once they are filled, and a
  // copied Sample would still view the original's text.
  std::vector<std::vector<std::string_view>> paragraphs;
};

Sample make_sample(std::size_t paragraphs) {
  Sample s;
  // Offsets are kept instead of views because text grows in this loop, and a reallocation would
  // leave earlier views dangling.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t p = 0; p < paragraphs; ++p) {
    for (std::size_t l = 0; l < 4; ++l) {
      const std::string_view line = SAMPLE_LINES[(p * 3 + l) % std::size(SAMPLE_LINES)];
      spans.emplace_back(s.text.size(), line.size());
      s.text.append(line);
      s.text.push_back('\n');
    }
    s.text.push_back('\n');
  }
  for (std::size_t p = 0; p < paragraphs; ++p) {
    std::vector<std::string_view> lines;
    for (std::size_t l = 0; l < 4; ++l) {
      const auto [at, size] = spans[p * 4 + l];
      lines.push_back(std::string_view(s.text).substr(at, size));
    }
    s.paragraphs.push_back(std::move(lines));
  }
  return s;
}

// Both variants run this same body; only the scratch pointer differs. With reuse, one scratch
// object serves all 2,000 paragraphs of every iteration.
void run_sample(benchmark::State& state, bool reuse) {
  const Sample sample = make_sample(2000);
  const ReferenceMap references;
  // This is the label that [^1] in the sample lines refers to.
  const std::unordered_set<std::string> footnotes = {"1"};
  InlineScratch scratch;
  const InlineEnv env{NOTE_PARSER_OPTIONS, references, footnotes, false,
                      reuse ? &scratch : nullptr};
  for (auto _ : state) {
    // A fresh list per iteration means that growing and freeing it is timed in both variants
    // alike.
    MdEventList out;
    for (const auto& lines : sample.paragraphs) parse_inlines(lines, env, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The byte count includes newlines and the blank lines between paragraphs, which parse_inlines
  // is not given.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.text.size()));
}

void BM_Inline_RealisticParagraphs(benchmark::State& state) { run_sample(state, true); }
void BM_Inline_RealisticParagraphs_NoScratch(benchmark::State& state) { run_sample(state, false); }
BENCHMARK(BM_Inline_RealisticParagraphs);
BENCHMARK(BM_Inline_RealisticParagraphs_NoScratch);

// Splits text at newlines, without keeping them, then times the inline phase on the lines as one
// paragraph. The piece after the last newline is pushed even when empty. The lines view text, so
// it must outlive the call; a temporary argument does.
void parse_one_paragraph(benchmark::State& state, const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back(std::string_view(text).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  const ReferenceMap references;
  const std::unordered_set<std::string> footnotes;
  const InlineEnv env{NOTE_PARSER_OPTIONS, references, footnotes};
  for (auto _ : state) {
    MdEventList out;
    parse_inlines(lines, env, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // The fit is made against the repeat count n, not the byte count. That works because these
  // inputs grow in proportion to n.
  state.SetComplexityN(state.range(0));
}

// EXPR may use n. It is evaluated as a call argument, before the timing loop, so building the
// input is not measured.
#define TARNWICK_INLINE_PATHOLOGICAL(NAME, EXPR)                    \
  void BM_InlinePathological_##NAME(benchmark::State& state) {      \
    const std::size_t n = static_cast<std::size_t>(state.range(0)); \
    parse_one_paragraph(state, (EXPR));                             \
  }                                                                 \
  BENCHMARK(BM_InlinePathological_##NAME)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)

TARNWICK_INLINE_PATHOLOGICAL(NestedImages, repeat("![", n) + "a" + repeat("](b)", n));
TARNWICK_INLINE_PATHOLOGICAL(UnclosedTitles, repeat("[a](b 'c", n));
TARNWICK_INLINE_PATHOLOGICAL(RuleOfThree, repeat("a**b*", n));
TARNWICK_INLINE_PATHOLOGICAL(NestedStrong, repeat("**", n) + "a" + repeat("**", n));
TARNWICK_INLINE_PATHOLOGICAL(MixedOpeners, repeat("*a _b ~c ", n));
TARNWICK_INLINE_PATHOLOGICAL(UnclosedMath, repeat("$a ", n));
// Registers the same function again at two larger sizes. They are a factor of 4 apart, so linear
// time grows about 4 times and quadratic time about 16 times.
BENCHMARK(BM_InlinePathological_UnclosedMath)->Arg(400000)->Arg(1600000);
TARNWICK_INLINE_PATHOLOGICAL(UnclosedComments, repeat("<!-- ", n));
TARNWICK_INLINE_PATHOLOGICAL(UnclosedDeclarations, repeat("<!A ", n));
// With n = 2 this is `a``a``: the single backtick finds only runs of two, so nothing closes it.
TARNWICK_INLINE_PATHOLOGICAL(UnclosedCodeSpan, "`" + repeat("a``", n));
TARNWICK_INLINE_PATHOLOGICAL(Entities, repeat("&amp;&#91;", n));
// Gives n + 1 lines, each but the last opening an emphasis that stays unclosed.
TARNWICK_INLINE_PATHOLOGICAL(ManyLines, repeat("a *b\n", n) + "c");

// Every label is different, so the map ends up with n entries and the cost of inserting into a
// growing map is part of the time.
void BM_InlinePathological_ReferenceDefinitions(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "[l" + std::to_string(i) + "]: /u\n";
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    // Every definition ends in a newline, so find succeeds each time and pos finally lands exactly
    // on text.size().
    const std::size_t end = text.find('\n', pos);
    lines.push_back(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
  }
  for (auto _ : state) {
    // The map starts empty in each iteration; a shared one would already hold every label from the
    // second iteration on.
    ReferenceMap references;
    benchmark::DoNotOptimize(parse_reference_definitions(lines, references));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InlinePathological_ReferenceDefinitions)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace tarnwick::md
BENCHMARK_MAIN();
