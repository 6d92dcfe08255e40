/*
 * Puts each message on standard error whole by holding one process-wide mutex through both the
 * write and the flush.
 */
#include "util/diagnostics.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "util/invariant.hpp"

namespace tarnwick {
namespace {
std::mutex& stderr_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void write_stderr(std::string_view message) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

void invariant_stop(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // The lock is already released here, so a handler for SIGABRT could still take it.
  std::abort();
}

}  // namespace tarnwick
