// A job run on a few threads at once.
#pragma once

#include <cstddef>
#include <functional>

namespace vantrel {

// Runs job(0) .. job(count - 1) on up to `workers` threads and returns when all are done. When no thread can
// be started the calling thread runs them itself; fewer threads than asked share the work. Each thread
// blocks SIGWINCH while it runs (it is the main thread's).
void run_on_workers(size_t count, size_t workers, const std::function<void(size_t index)>& job);

}  // namespace vantrel
