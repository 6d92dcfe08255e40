// An operating-system failure or one of the fixed I/O failures, as the file
// services report it. It owns its text and can move between threads.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// An operating-system failure ("Permission denied (os error 13)") or one of
// the engine's fixed I/O failures. It has no source of its own.
struct IoError {
  std::string message;
  int code = 0;  // the errno value; 0 for the fixed failures

  bool is_not_found() const;

  // The system's description of `error_number`, then " (os error N)".
  static IoError from_errno(int error_number);
  static IoError custom(std::string message);
};

inline constexpr std::string_view NOT_A_REGULAR_FILE =
    "the source path is neither a regular file nor a symlink to a regular file";
inline constexpr std::string_view FAILED_TO_WRITE_WHOLE_BUFFER = "failed to write whole buffer";
inline constexpr std::string_view INVALID_TIMESTAMP = "Invalid timestamp";

}  // namespace tarnwick
