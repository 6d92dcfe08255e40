// Lookups per second when resolving references, on generated vaults of 1,000
// and 100,000 files: the run's index beside the plain in-order scan it must
// agree with, and the one-time cost of building the index. The vault is built
// in code with a fixed seed: notes a few folders deep, names with spaces,
// capitals and non-ASCII letters, some pictures. The keys are what notes
// write: bare names, names with a folder, other case, with ".md", and one in
// ten naming no file at all.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/lookup.hpp"

#include "sample_random.hpp"

namespace tarnwick {
namespace {

const char* const WORDS[] = {"Project", "meeting", "Notes",   "Caf\u00e9",      "Stra\u00dfe",
                             "ideas",   "Reading", "journal", "\u00dcbersicht", "plan",
                             "Draft",   "review",  "Recipe",  "travel",         "Index"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

struct Sample {
  std::vector<std::string> files;
  std::vector<std::string> keys;
};

Sample make_sample(std::size_t file_count) {
  SampleRandom random(file_count);
  Sample sample;
  sample.files.reserve(file_count);
  for (std::size_t i = 0; i < file_count; ++i) {
    std::string path = "/home/user/vault";
    const std::size_t depth = random.below(4);
    for (std::size_t d = 0; d < depth; ++d) {
      path += "/";
      path += WORDS[random.below(WORD_COUNT)];
      path += ' ';
      path += std::to_string(random.below(20));
    }
    path += "/";
    path += WORDS[random.below(WORD_COUNT)];
    path += ' ';
    path += std::to_string(i);
    path += random.below(10) == 0 ? ".png" : ".md";
    sample.files.push_back(std::move(path));
  }
  for (std::size_t k = 0; k < 1024; ++k) {
    const std::string& file = sample.files[random.below(file_count)];
    const std::size_t slash = file.rfind('/');
    std::string name = file.substr(slash + 1);
    switch (random.below(10)) {
      case 0:  // names no file
        name = "Missing note ";
        name += std::to_string(k);
        break;
      case 1:  // with its folder
        name = file.substr(file.rfind('/', slash - 1) + 1);
        break;
      case 2:  // in other case
        for (char& c : name) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        break;
      default:  // as written in a note: without ".md"
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) {
          name.resize(name.size() - 3);
        }
    }
    sample.keys.push_back(std::move(name));
  }
  return sample;
}

const Sample& sample_of(std::size_t file_count) {
  static const Sample small = make_sample(1000);
  static const Sample large = make_sample(100000);
  return file_count == 1000 ? small : large;
}

void BM_IndexLookup(benchmark::State& state) {
  const Sample& sample = sample_of(static_cast<std::size_t>(state.range(0)));
  const VaultIndex index(sample.files);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.lookup(sample.keys[k]));
    k = (k + 1) % sample.keys.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_IndexLookup)->Arg(1000)->Arg(100000);

void BM_ScanLookup(benchmark::State& state) {
  const Sample& sample = sample_of(static_cast<std::size_t>(state.range(0)));
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lookup_filename_in_vault(sample.keys[k], sample.files));
    k = (k + 1) % sample.keys.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ScanLookup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_IndexBuild(benchmark::State& state) {
  const Sample& sample = sample_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const VaultIndex index(sample.files);
    benchmark::DoNotOptimize(&index);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_IndexBuild)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

BENCHMARK_MAIN();
