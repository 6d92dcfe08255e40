// The worker pool: every index is done exactly once however many threads the
// system gives, a job can stop the rest, and an exception in a job reaches
// the caller instead of ending the process.
#include "util/work_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarnwick {
namespace {

// A starter that gives `available` threads and then fails as a system out
// of threads does.
ThreadStarter starter_with(unsigned available) {
  auto left = std::make_shared<unsigned>(available);
  return [left](std::function<void()> body) {
    if (*left == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    --*left;
    return std::thread(std::move(body));
  };
}

TEST(WorkPool, DoesEveryIndexOnceWithTheThreadsThatStart) {
  struct Case {
    std::size_t count;
    unsigned workers;
    unsigned threads_available;  // beyond the calling thread
    unsigned expected_workers;
  };
  const Case cases[] = {
      {100, 1, 8, 1},                // one worker is the calling thread alone
      {100, 0, 8, 1},                // 0 counts as 1
      {100, 4, 8, 4}, {3, 8, 8, 3},  // never more workers than indices
      {100, 8, 2, 3},                // only two threads start: the caller and those two
      {100, 8, 0, 1},                // none starts: the caller does everything
      {0, 4, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", workers " << c.workers
                                    << ", available " << c.threads_available);
    std::vector<std::atomic<int>> done(c.count);
    std::vector<std::atomic<int>> by_worker(c.workers + 1);
    const unsigned ran = for_each_parallel(
        c.count, c.workers,
        [&](std::size_t i, unsigned worker) {
          done[i].fetch_add(1);
          by_worker[worker].fetch_add(1);
          return true;
        },
        starter_with(c.threads_available));
    EXPECT_EQ(ran, c.expected_workers);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(done[i].load(), 1) << "index " << i;
    for (unsigned w = c.expected_workers; w <= c.workers; ++w) {
      EXPECT_EQ(by_worker[w].load(), 0) << "worker " << w << " never started";
    }
  }
}

TEST(WorkPool, AJobThatAnswersFalseStopsTheOthersTakingMore) {
  std::atomic<int> calls{0};
  for_each_parallel(1000, 1, [&](std::size_t i, unsigned) {
    calls.fetch_add(1);
    return i != 9;
  });
  EXPECT_EQ(calls.load(), 10);
}

TEST(WorkPool, AnExceptionInAJobReachesTheCallerAfterAllWorkersFinished) {
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    bool caught = false;
    try {
      for_each_parallel(100000, workers, [&](std::size_t i, unsigned) {
        running.fetch_add(1);
        calls.fetch_add(1);
        if (i == 5) {
          running.fetch_sub(1);
          throw std::bad_alloc();
        }
        running.fetch_sub(1);
        return true;
      });
    } catch (const std::bad_alloc&) {
      caught = true;
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(running.load(), 0);  // no job still under way when it arrives
    // The stop flag keeps the rest from starting.
    if (workers == 1) {
      EXPECT_EQ(calls.load(), 6);
    }
  }
}

}  // namespace
}  // namespace tarnwick
