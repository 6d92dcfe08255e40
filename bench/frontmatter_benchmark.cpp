// Throughput of frontmatter decoding and encoding. Every exported note with a
// block goes through both once, so the small case is the one a vault pays per
// note; the 1 MB and 10 MB cases show that time grows linearly with size
// (bytes per second stay flat from one size to the next ten times larger).
// The sample is built in code, the same on every run: keys with nested
// mappings, tag lists, numbers of several forms, quoted and multi-line
// strings, non-ASCII text and emoji.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "frontmatter/frontmatter.hpp"

namespace tarnwick {
namespace {

// One note's worth of frontmatter, numbered so that keys stay unique.
std::string record(std::size_t n) {
  const std::string i = std::to_string(n);
  return "entry" + i + ":\n  title: 'Weekly review " + i + ": Zürich 🎉'\n  id: 0" + i +
         "\n  weight: " + i + ".25\n  published: true\n  tags: [journal, review, '" + i +
         "']\n  summary: \"first line\\nsecond line " + i +
         "\"\n  author: {name: Ana, mail: ana@example.org}\n";
}

std::string sample_of_size(std::size_t bytes) {
  std::string yaml;
  for (std::size_t n = 0; yaml.size() < bytes; ++n) yaml += record(n);
  return yaml;
}

void BM_Decode(benchmark::State& state) {
  const std::string yaml = sample_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto decoded = decode_frontmatter(yaml);
    if (!decoded) state.SkipWithError(decoded.error().message.c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * yaml.size()));
}

void BM_Encode(benchmark::State& state) {
  const std::string yaml = sample_of_size(static_cast<std::size_t>(state.range(0)));
  const auto decoded = decode_frontmatter(yaml);
  if (!decoded) {
    state.SkipWithError(decoded.error().message.c_str());
    return;
  }
  std::size_t written = 0;
  for (auto _ : state) {
    auto text = frontmatter_to_str(*decoded);
    if (!text) state.SkipWithError(text.error().message.c_str());
    written = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

// The per-note case: one realistic block, decoded and encoded.
void BM_NoteBlockRoundTrip(benchmark::State& state) {
  const std::string yaml = record(1);
  for (auto _ : state) {
    auto decoded = decode_frontmatter(yaml);
    auto text = frontmatter_to_str(*decoded);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * yaml.size()));
}

BENCHMARK(BM_Decode)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteBlockRoundTrip);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
