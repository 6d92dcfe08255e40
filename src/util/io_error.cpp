/*
 * Builds IoError values: the errno value stays in code for tests such as is_not_found, while
 * custom failures carry 0 and only their text.
 */
#include "util/io_error.hpp"

#include <cerrno>
#include <system_error>

namespace tarnwick {

IoError IoError::from_errno(int error_number) {
  return IoError{std::system_category().message(error_number) + " (os error " +
                     std::to_string(error_number) + ")",
                 error_number};
}

IoError IoError::custom(std::string message) { return IoError{std::move(message), 0}; }

bool IoError::is_not_found() const { return code == ENOENT; }

}  // namespace tarnwick
