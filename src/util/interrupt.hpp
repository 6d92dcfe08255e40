// The request to stop that SIGINT or SIGTERM makes. The program entry's
// signal handler records the signal here; whoever writes under the
// destination looks at it before creating a file and between the pieces of a
// long copy, removes what it had in flight and gives up, so an interrupted
// export leaves no temporary file and no half-written file behind.
#pragma once

namespace tarnwick::interrupt {

// Records that `signal_number` asked the program to stop. The first request
// wins. Safe to call from a signal handler.
void request(int signal_number) noexcept;

// The signal that asked the program to stop, 0 while none has.
int requested() noexcept;

}  // namespace tarnwick::interrupt
