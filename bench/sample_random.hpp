// A small fixed-seed generator for the benchmarks' samples, so that a sample
// is the same on every platform (the standard library's distributions are
// not).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

}  // namespace tarnwick
