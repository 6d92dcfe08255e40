// The one worker pool of the program: a fixed number of workers that take
// jobs from a shared counter until the jobs run out or a job asks to stop.
// The calling thread is always one of the workers, so a system that cannot
// give a single extra thread still gets the whole job done, only serially:
// a thread that cannot be started ends the starting, and the workers that
// did start share every job between them.
//
// Nothing is locked: the counter and the stop flag are atomics, and a job
// writes only into what belongs to its own index or its own worker.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace tarnwick {

// Starts a thread running `body`; throws std::system_error when the system
// has no thread to give (as std::thread does).
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// The starter the program uses: a plain std::thread.
std::thread start_thread(std::function<void()> body);

// Calls job(index, worker) once for every index in [0, count), spread over up
// to `workers` workers (0 counts as 1, and never more than `count`); worker
// numbers run from 0, and 0 is the calling thread. A job that returns false
// raises the stop flag: no worker takes another index, jobs under way
// finish. Returns when every worker has finished, with the number of workers
// that ran (at least 1 when count > 0).
//
// An exception escaping a job is caught on its worker and also raises the
// stop flag; one of those caught is rethrown on the calling thread once all
// workers have finished, so no exception ever ends a thread (and with it the
// process). Threads that `start` cannot start are simply not used.
unsigned for_each_parallel(std::size_t count, unsigned workers,
                           const std::function<bool(std::size_t index, unsigned worker)>& job,
                           const ThreadStarter& start = start_thread);

}  // namespace tarnwick
