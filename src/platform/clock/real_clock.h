// The production clock: steady_clock, sleeping pauses, a seeded generator.
#pragma once

#include <mutex>
#include <random>

#include "screen/clock.h"

namespace vantrel {

class RealClock : public Clock {
 public:
  RealClock();
  double now_seconds() override;
  void pause_ms(int ms) override;
  int random_int(int lo, int hi) override;

 private:
  std::mutex mutex_;
  std::minstd_rand generator_;
};

}  // namespace vantrel
