// Invariant stops: conditions the program guarantees by construction. A broken
// one prints its fixed message on standard error and aborts; it is never an
// ExportError.
#pragma once

#include <string_view>

namespace tarnwick {

// Prints `message` and a line feed on standard error (under the standard
// error lock) and aborts the process.
[[noreturn]] void invariant_stop(std::string_view message);

}  // namespace tarnwick
