#include "run/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/resize_signal.h"

namespace vantrel {

void run_on_workers(size_t count, size_t workers, const std::function<void(size_t index)>& job) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1)) job(index);
  };
  std::vector<std::thread> threads;
  const size_t wanted = std::min(workers, count);
  for (size_t k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back([&] {
        block_resize_signal();
        work();
      });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: the ones there share the work
    }
  }
  if (threads.empty()) work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace vantrel
