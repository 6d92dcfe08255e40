// Standard error is shared by all worker threads: each message (a warning, a
// report) is written whole under one lock, so messages never interleave.
#pragma once

#include <string_view>

namespace tarnwick {

// Writes `message` to standard error as one unit.
void write_stderr(std::string_view message);

}  // namespace tarnwick
