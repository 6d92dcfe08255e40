#include "util/work_pool.hpp"

#include <atomic>
#include <exception>
#include <system_error>
#include <vector>

namespace tarnwick {

std::thread start_thread(std::function<void()> body) { return std::thread(std::move(body)); }

unsigned for_each_parallel(std::size_t count, unsigned workers,
                           const std::function<bool(std::size_t, unsigned)>& job,
                           const ThreadStarter& start) {
  if (count == 0) return 0;
  if (workers == 0) workers = 1;
  if (workers > count) workers = static_cast<unsigned>(count);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  // One slot per worker: each worker records only its own exception.
  std::vector<std::exception_ptr> escaped(workers);
  const auto work = [&](unsigned self) {
    try {
      while (!stop.load(std::memory_order_acquire)) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return;
        if (!job(i, self)) {
          stop.store(true, std::memory_order_release);
          return;
        }
      }
    } catch (...) {
      escaped[self] = std::current_exception();
      stop.store(true, std::memory_order_release);
    }
  };

  std::vector<std::thread> started;
  unsigned ran = 1;  // the calling thread
  if (workers > 1) {
    try {
      started.reserve(workers - 1);
      for (unsigned w = 1; w < workers; ++w) {
        started.push_back(start([&work, w] { work(w); }));
        ++ran;
      }
    } catch (const std::system_error&) {
      // No more threads: the workers already running share the rest.
    } catch (const std::bad_alloc&) {
      // No memory for another thread's bookkeeping: the same.
    }
  }
  work(0);
  for (std::thread& t : started) t.join();
  for (const std::exception_ptr& e : escaped) {
    if (e) std::rethrow_exception(e);
  }
  return ran;
}

}  // namespace tarnwick
