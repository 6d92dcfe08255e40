// Running a piece of a test as a user without privileges, so that checks of
// permission failures mean the same when the suite runs as root (as CI does):
// root reads every file whatever its mode.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarnwick::harness {

// Runs `body` and returns what it returns. Run as root, `body` runs in a
// forked child that has dropped to the user and group "nobody" (65534), and
// the child's answer comes back through a pipe; nothing is returned when the
// child cannot drop its privileges or dies. Every path `body` touches must be
// open to that user (make_reachable helps). `body` must not use the test
// framework's assertions: a failure in the child would not be seen.
std::optional<std::string> as_unprivileged_user(const std::function<std::string()>& body);

// Opens the directory `path` (a test's private temporary directory) for
// listing and search by everyone, so that the unprivileged user can reach
// what a test made inside; what is made there is open by the usual umask.
void make_reachable(const std::string& path);

}  // namespace tarnwick::harness
