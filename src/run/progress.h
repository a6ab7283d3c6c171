// What a pass tells whoever follows its progress (the report mode's
// progress line): the sweep and the identification pass call these on the
// main thread as things happen. The screen does not need them; by default
// nothing listens.
#pragma once

#include <string_view>

namespace vantrel {

class PassProgress {
 public:
  virtual ~PassProgress() = default;
  // The sweep of net_prefix ("192.0.2.") + 1..254 has begun.
  virtual void sweep_started(std::string_view net_prefix) { (void)net_prefix; }
  // One more echo request has gone out (or could not be sent).
  virtual void probe_sent() {}
  // Every request has gone out: `results` is the number still waiting for
  // an answer, + 1; told again as it falls.
  virtual void sweep_waiting(int results) { (void)results; }
  // Every request has had its answer or its time-out: `alive` hosts answered.
  virtual void swept(int alive) { (void)alive; }
  // The identification of an answering device begins, and ends.
  virtual void device_started(std::string_view address) { (void)address; }
  virtual void device_done(std::string_view address) { (void)address; }

  // The listener that does nothing.
  static PassProgress& none() {
    static PassProgress ignored;
    return ignored;
  }
};

}  // namespace vantrel
