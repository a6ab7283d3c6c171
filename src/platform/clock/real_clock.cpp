#include "platform/clock/real_clock.h"

#include <chrono>
#include <thread>

namespace vantrel {

RealClock::RealClock()
    : generator_(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

double RealClock::now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void RealClock::pause_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int RealClock::random_int(int lo, int hi) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::uniform_int_distribution<int>(lo, hi)(generator_);
}

}  // namespace vantrel
