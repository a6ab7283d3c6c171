#include "discovery/sweep_loop.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "discovery/echo_probe.h"
#include "run/worker_pool.h"

namespace vantrel {

namespace {

constexpr int kOctets = 254;
constexpr size_t kSequences = 65536;
constexpr size_t kLookupWorkers = 32;  // name lookups at once, for a prefix that is a name
constexpr uint32_t kNotSent = 0;       // 0.0.0.0 would be this host: never sent to

enum class ProbeState : uint8_t { kUnsent, kWaiting, kDone };

struct Probe {
  uint32_t address = kNotSent;
  uint16_t id = 0;
  uint16_t sequence = 0;
  double sent_at = 0;
  ProbeState state = ProbeState::kUnsent;
};

struct BlockState {
  int next = 0;        // the index of the next octet to send, 0..254
  int waiting = 0;     // probes waiting for their answer
  bool told = false;   // the waiting count has been told once
  int told_count = 0;  // the count told last, and when
  double told_at = 0;
  bool done = false;
};

class SweepLoop {
 public:
  SweepLoop(Echo& echo, std::vector<SweepBlock>& blocks)
      : echo_(echo), blocks_(blocks), probes_(blocks.size() * kOctets), states_(blocks.size()) {
    // At most half full: every probe of every block waiting at once.
    size_t slots = 64;
    while (slots < 2 * probes_.size() && slots < kSequences) slots *= 2;
    by_sequence_.assign(slots, -1);
    sent_order_.reserve(probes_.size());
  }

  void run() {
    resolve_addresses();
    const double start = echo_.echo_now_ms();
    const double launched = start + kOctets * static_cast<double>(kSweepPaceMs);
    for (;;) {
      double now = echo_.echo_now_ms();
      for (size_t b = 0; b < blocks_.size(); ++b) {
        BlockState& state = states_[b];
        while (state.next < kOctets && start + state.next * static_cast<double>(kSweepPaceMs) <= now) {
          send(b, state.next++);
        }
      }
      now = echo_.echo_now_ms();
      expire(now);

      double wake = std::numeric_limits<double>::infinity();
      bool all_done = true;
      for (size_t b = 0; b < blocks_.size(); ++b) {
        BlockState& state = states_[b];
        if (state.done) continue;
        if (state.next < kOctets) {
          wake = std::min(wake, start + state.next * static_cast<double>(kSweepPaceMs));
        } else if (now < launched) {
          wake = std::min(wake, launched);
        } else {
          const int count = state.waiting + 1;
          if (!state.told) {
            tell(b, count, now);
          } else if (count != state.told_count && state.waiting > 0) {
            if (now >= state.told_at + kSweepRedrawMs) {
              tell(b, count, now);
            } else {
              wake = std::min(wake, state.told_at + kSweepRedrawMs);
            }
          }
          state.done = state.waiting == 0;
        }
        if (!state.done) all_done = false;
      }
      if (all_done) return;
      if (oldest_ < sent_order_.size()) {
        wake = std::min(wake, probes_[sent_order_[oldest_]].sent_at + kEchoTimeoutMs);
      }
      EchoAnswer answer;
      if (echo_.next_answer(wake, &answer)) take(answer);
    }
  }

 private:
  // The address of every octet: its dotted text, else a name lookup of it
  // (looked up a few at once: a name server may be slow to answer).
  void resolve_addresses() {
    std::vector<size_t> names;
    for (size_t i = 0; i < probes_.size(); ++i) {
      uint32_t address = parse_dotted_address(host_text(i));
      if (address == kNoAddress) {
        names.push_back(i);
      } else {
        probes_[i].address = address;
      }
    }
    if (names.empty()) return;
    run_on_workers(names.size(), kLookupWorkers, [&](size_t k) {
      uint32_t address = parse_dotted_address(resolve_host(echo_, host_text(names[k])));
      probes_[names[k]].address = address == kNoAddress ? kNotSent : address;
    });
  }

  std::string host_text(size_t probe) const {
    return blocks_[probe / kOctets].net_prefix + std::to_string(probe % kOctets + 1);
  }

  // The waiting probes by sequence number: an open table, each probe in
  // the first free slot from its number on. The slot of `sequence`, or the
  // free one where it would go.
  size_t slot_of(uint16_t sequence) const {
    const size_t mask = by_sequence_.size() - 1;
    size_t slot = sequence & mask;
    while (by_sequence_[slot] >= 0 && probes_[static_cast<size_t>(by_sequence_[slot])].sequence != sequence) {
      slot = (slot + 1) & mask;
    }
    return slot;
  }
  bool in_use(uint16_t sequence) const { return by_sequence_[slot_of(sequence)] >= 0; }
  // Empties `slot`, moving up the probes after it that would not be found
  // past the gap.
  void free_slot(size_t slot) {
    const size_t mask = by_sequence_.size() - 1;
    for (size_t next = (slot + 1) & mask; by_sequence_[next] >= 0; next = (next + 1) & mask) {
      const size_t home = probes_[static_cast<size_t>(by_sequence_[next])].sequence & mask;
      // Whether home lies cyclically in (slot, next]: then it stays.
      const bool stays = slot <= next ? (home > slot && home <= next) : (home > slot || home <= next);
      if (stays) continue;
      by_sequence_[slot] = by_sequence_[next];
      slot = next;
    }
    by_sequence_[slot] = -1;
  }

  // A sequence number no waiting probe carries, and an identifier.
  void draw_pair(Probe& probe) {
    uint32_t r = echo_.echo_random();
    for (int attempt = 0; attempt < 64 && in_use(static_cast<uint16_t>(r)); ++attempt) r = echo_.echo_random();
    uint16_t sequence = static_cast<uint16_t>(r);
    // Bounded: fewer probes wait than there are sequence numbers.
    for (size_t k = 0; k < kSequences && in_use(sequence); ++k) ++sequence;
    probe.id = static_cast<uint16_t>(r >> 16);
    probe.sequence = sequence;
  }

  void send(size_t b, int index) {
    const size_t i = b * kOctets + static_cast<size_t>(index);
    const size_t octet = static_cast<size_t>(index) + 1;
    Probe& probe = probes_[i];
    HostTable& host = *blocks_[b].host;
    host[octet].send_error = 0;
    probe.state = ProbeState::kDone;
    if (probe.address != kNotSent && probe.address != kNoAddress && waiting_ < by_sequence_.size() / 2) {
      draw_pair(probe);
      int error = echo_.send_request(probe.address, &probe.id, probe.sequence, kEchoPayload, &probe.sent_at);
      if (error != 0) {
        host[octet].send_error = error;
      } else {
        probe.state = ProbeState::kWaiting;
        by_sequence_[slot_of(probe.sequence)] = static_cast<int32_t>(i);
        sent_order_.push_back(static_cast<uint32_t>(i));
        ++states_[b].waiting;
        ++waiting_;
      }
    }
    blocks_[b].progress->probe_sent();
  }

  // Every probe's deadline is kEchoTimeoutMs after it was sent, so they come
  // in the order the probes went.
  void expire(double now) {
    while (oldest_ < sent_order_.size()) {
      Probe& probe = probes_[sent_order_[oldest_]];
      if (probe.state == ProbeState::kWaiting) {
        if (probe.sent_at + kEchoTimeoutMs > now) return;
        finish(sent_order_[oldest_]);
      }
      ++oldest_;
    }
  }

  void take(const EchoAnswer& answer) {
    int32_t i = by_sequence_[slot_of(answer.sequence)];
    if (i < 0) return;
    Probe& probe = probes_[static_cast<size_t>(i)];
    if (probe.state != ProbeState::kWaiting || probe.id != answer.id || probe.address != answer.address) return;
    if (answer.at_ms >= probe.sent_at + kEchoTimeoutMs) return;  // too late: it times out
    if (answer.status == 0) {
      // Never below zero, should the wall clock have been set forward
      // between the arrival and the read.
      double rtt = std::max(answer.at_ms - probe.sent_at, 0.0);
      const size_t b = static_cast<size_t>(i) / kOctets;
      blocks_[b].host->radios[static_cast<size_t>(i) % kOctets + 1].rtt = recorded_rtt(rtt);
    }
    finish(static_cast<size_t>(i));
  }

  void finish(size_t i) {
    Probe& probe = probes_[i];
    probe.state = ProbeState::kDone;
    free_slot(slot_of(probe.sequence));
    --states_[i / kOctets].waiting;
    --waiting_;
  }

  void tell(size_t b, int count, double now) {
    BlockState& state = states_[b];
    state.told = true;
    state.told_count = count;
    state.told_at = now;
    blocks_[b].progress->sweep_waiting(count);
  }

  Echo& echo_;
  std::vector<SweepBlock>& blocks_;
  std::vector<Probe> probes_;  // block b's octet o at b * 254 + o - 1
  std::vector<BlockState> states_;
  std::vector<int32_t> by_sequence_;  // slots of the waiting probes, -1 where free
  std::vector<uint32_t> sent_order_;  // the probes sent, in order
  size_t oldest_ = 0;                 // in sent_order_: none before it waits
  size_t waiting_ = 0;                // probes waiting, of every block
};

}  // namespace

void sweep_blocks(Echo& echo, std::vector<SweepBlock>& blocks) {
  if (blocks.empty()) return;
  SweepLoop(echo, blocks).run();
}

}  // namespace vantrel
