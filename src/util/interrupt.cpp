#include "util/interrupt.hpp"

#include <atomic>

namespace tarnwick::interrupt {
namespace {

// Lock-free, so that a signal handler may store into it.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void request(int signal_number) noexcept {
  int expected = 0;
  requested_signal.compare_exchange_strong(expected, signal_number, std::memory_order_seq_cst);
}

int requested() noexcept { return requested_signal.load(std::memory_order_relaxed); }

}  // namespace tarnwick::interrupt
