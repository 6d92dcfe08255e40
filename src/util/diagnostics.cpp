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

// The outermost buffer's text on this thread.
thread_local std::string* thread_warnings = nullptr;
}  // namespace

void write_stderr(std::string_view message) {
  std::lock_guard<std::mutex> lock(stderr_mutex());
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fflush(stderr);
}

void write_warning(std::string_view message) {
  if (thread_warnings != nullptr) {
    thread_warnings->append(message);
  } else {
    write_stderr(message);
  }
}

WarningBuffer::WarningBuffer() : outermost_(thread_warnings == nullptr) {
  if (outermost_) thread_warnings = &text_;
}

WarningBuffer::~WarningBuffer() {
  if (!outermost_) return;
  thread_warnings = nullptr;
  if (!text_.empty()) write_stderr(text_);
}

std::string* WarningBuffer::collected() { return thread_warnings; }

void invariant_stop(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  std::abort();
}

}  // namespace tarnwick
