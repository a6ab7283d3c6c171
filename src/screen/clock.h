// Time, pauses and the random source of the flow.
#pragma once

namespace vantrel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds, at least millisecond resolution.
  virtual double now_seconds() = 0;
  virtual void pause_ms(int ms) = 0;
  // Uniform in lo..hi, both included.
  virtual int random_int(int lo, int hi) = 0;
};

}  // namespace vantrel
