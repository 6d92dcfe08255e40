// Standard error is shared by all worker threads: each message (a warning, a
// report) is written whole under one lock, so messages never interleave.
// Warnings of one exported note are collected on the worker's thread and
// written with one write when the note is done.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Writes `message` to standard error as one unit.
void write_stderr(std::string_view message);

// Writes a warning: into the innermost WarningBuffer alive on this thread, or
// straight to standard error when there is none.
void write_warning(std::string_view message);

// Collects the warnings written on this thread while it is alive. Buffers
// nest: only the outermost one writes what was collected, in order, as one
// message when it ends.
class WarningBuffer {
 public:
  WarningBuffer();
  ~WarningBuffer();
  WarningBuffer(const WarningBuffer&) = delete;
  WarningBuffer& operator=(const WarningBuffer&) = delete;

  // The warnings collected on this thread so far (by the outermost buffer);
  // null when no buffer is alive.
  static std::string* collected();

 private:
  bool outermost_;
  std::string text_;  // the outermost buffer's collection
};

}  // namespace tarnwick
