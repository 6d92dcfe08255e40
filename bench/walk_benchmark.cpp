// The vault walk beside `find` over the same generated tree of 100,000 files
// in 1,111 directories, in one run, with the ratio printed at the end. The
// tree sits in a git repository and carries the program's ignore files and
// .gitignore files at several levels, so the walk pays for its rules; `find`
// only lists. Both are timed in wall-clock time (find runs as a child
// process with its output thrown away), with warm caches for both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "walker/walker.hpp"

extern char** environ;

namespace tarnwick {
namespace {

constexpr int FANOUT = 10;           // directories per level, three levels deep
constexpr int FILES_PER_LEAF = 100;  // 1,000 leaf directories

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The generated tree, made once and removed when the program ends.
class Tree {
 public:
  Tree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/tarnwick-walk-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/.git/info");
    write(root_ + "/.git/info/exclude", "*.swp\n");
    write(root_ + "/.gitignore", "build/\n*.o\n/scratch\n");
    write(root_ + "/.export-ignore", "private/\n*.tmp\n!keep.tmp\n");
    for (int a = 0; a < FANOUT; ++a) {
      const std::string da = root_ + "/area " + std::to_string(a);
      std::filesystem::create_directories(da);
      write(da + "/.gitignore", "*.log\n!important.log\n");
      for (int b = 0; b < FANOUT; ++b) {
        const std::string db = da + "/topic-" + std::to_string(b);
        std::filesystem::create_directories(db);
        if (b % 3 == 0) write(db + "/.export-ignore", "drafts/**/old-*.md\n");
        for (int c = 0; c < FANOUT; ++c) {
          const std::string dc = db + "/Notes " + std::to_string(c);
          std::filesystem::create_directories(dc);
          for (int f = 0; f < FILES_PER_LEAF; ++f) {
            write(dc + "/note " + std::to_string(f) + (f % 10 == 0 ? ".png" : ".md"), "");
          }
        }
      }
    }
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void BM_VaultContents(benchmark::State& state) {
  const std::string& root = tree().root();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto result = vault_contents(root, WalkSettings{});
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    listed = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["files"] = static_cast<double>(listed);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * listed));
}
BENCHMARK(BM_VaultContents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Find(benchmark::State& state) {
  const std::string& root = tree().root();
  std::string program = "find";
  for (const char* candidate : {"/usr/bin/find", "/bin/find"}) {
    if (access(candidate, X_OK) == 0) program = candidate;
  }
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>("find"), const_cast<char*>(root.c_str()), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      state.SkipWithError("cannot start find");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, then the walk's time as a multiple of find's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median speaks for the benchmark; otherwise its
    // one run does.
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [name, time] : medians_) times_[name] = time;
    const auto walk = times_.find("BM_VaultContents");
    const auto find = times_.find("BM_Find");
    if (walk != times_.end() && find != times_.end() && find->second > 0) {
      std::printf("vault walk / find = %.2f\n", walk->second / find->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarnwick::tree();  // build the tree before any timing starts
  tarnwick::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
