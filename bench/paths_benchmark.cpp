// Throughput of the byte-path helpers over the kind of paths a large vault
// lists: a few folders deep, names with spaces and non-ASCII letters, most
// ending in ".md". Link resolution and destination mapping call these once or
// more per file, so they sit on the path of every export; the sample is built
// in code (seeded, fixed) so every run times the same bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/paths.hpp"

#include "sample_random.hpp"

namespace tarnwick {
namespace {

// `count` vault paths rooted at "vault", one to four folders deep; every
// tenth path carries a byte that is not valid UTF-8, as some file systems hand
// back.
std::vector<std::string> vault_paths(std::size_t count) {
  static const char* const kFolders[] = {"Projects", "Areas",        "Journal/2025", "Résumés",
                                         "Reading",  "Küche Rezepte", "Archive",     "Ideen und Pläne",
                                         "Work",     "Café notes"};
  static const char* const kWords[] = {"Garden",  "Übersicht", "weekly review", "Zürich trip", "meeting",
                                       "paper",   "Ñandú",     "reading list",  "draft",       "Økonomi",
                                       "backlog", "São Paulo", "notes",         "idea",        "plan"};
  static const char* const kExtensions[] = {".md", ".md", ".md", ".md", ".md", ".png", ".pdf"};
  SampleRandom random(20250320);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "vault";
    const std::size_t depth = 1 + random.below(4);
    for (std::size_t d = 0; d < depth; ++d) {
      path += '/';
      path += kFolders[random.below(std::size(kFolders))];
    }
    path += '/';
    path += kWords[random.below(std::size(kWords))];
    path += ' ';
    path += kWords[random.below(std::size(kWords))];
    if (i % 10 == 9) path += '\xff';
    path += kExtensions[random.below(std::size(kExtensions))];
    out.push_back(std::move(path));
  }
  return out;
}

// 4,096 paths: large enough to leave the caches warm but not trivially so,
// small enough to build instantly.
const std::vector<std::string>& sample() {
  static const std::vector<std::string> paths = vault_paths(4096);
  return paths;
}

std::int64_t sample_bytes() {
  std::int64_t total = 0;
  for (const std::string& p : sample()) total += static_cast<std::int64_t>(p.size());
  return total;
}

void BM_Components(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : sample()) benchmark::DoNotOptimize(paths::components(p));
  }
  state.SetBytesProcessed(state.iterations() * sample_bytes());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK(BM_Components);

void BM_ParentAndExtension(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : sample()) {
      benchmark::DoNotOptimize(paths::parent(p));
      benchmark::DoNotOptimize(paths::extension(p));
    }
  }
  state.SetBytesProcessed(state.iterations() * sample_bytes());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK(BM_ParentAndExtension);

// The destination mapping: strip the source root, join the rest to the
// destination root.
void BM_StripPrefixAndJoin(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : sample()) {
      auto rest = paths::strip_prefix(p, "vault");
      benchmark::DoNotOptimize(paths::join("out/export", rest ? *rest : std::string()));
    }
  }
  state.SetBytesProcessed(state.iterations() * sample_bytes());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK(BM_StripPrefixAndJoin);

// Comparing every path with its neighbour: the common case is "different in
// the last component", which has to walk the whole path.
void BM_Equal(benchmark::State& state) {
  const auto& paths = sample();
  for (auto _ : state) {
    for (std::size_t i = 1; i < paths.size(); ++i) {
      benchmark::DoNotOptimize(paths::equal(paths[i - 1], paths[i]));
    }
  }
  state.SetBytesProcessed(state.iterations() * sample_bytes());
}
BENCHMARK(BM_Equal);

// Message text: the lossy UTF-8 conversion every reported path goes through.
void BM_Display(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& p : sample()) benchmark::DoNotOptimize(paths::display(p));
  }
  state.SetBytesProcessed(state.iterations() * sample_bytes());
}
BENCHMARK(BM_Display);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
