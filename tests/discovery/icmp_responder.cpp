// icmp_responder IFACE RULE... [--hide FIRST-LAST] [--invent FIRST-LAST]:
// simulated devices of a /24 block that sit on the wire behind IFACE (the
// unaddressed end "va" of a test namespace's veth pair). It reads every frame
// that reaches IFACE through a packet socket and answers the echo requests
// sent to the addresses of its rules, the way an odd or a hostile device
// would. A rule is OCTET:KIND[:DELAY_MS] (the block is that of the requests):
//
//   echo       a plain reply (data as sent), after DELAY_MS (default 0)
//   changed    the same number of bytes, but other bytes
//   longer     the data and 4 bytes more (a stack echoing Ethernet padding)
//   shorter    the first 8 bytes of the data only
//   empty      no data at all
//   badsum     the data as sent with a wrong ICMP checksum
//   truncated  6 bytes of ICMP header only
//   hostile    a plain reply; and, for each request carrying the sweep's
//              payload, forgeries aimed at the probes that a predictable
//              sweep would send next: "host unreachable" errors quoting the
//              predicted probes to the --hide octets (from its own address
//              and from the hidden device's), and echo replies to the
//              predicted probes of the --invent octets (from the invented
//              address and from its own). A predicted probe is the seen
//              identifier with the sequence number advanced by the distance
//              in octets, or both advanced, give or take 2; the forgeries
//              are timed to the sweep's 15 ms pace. Only the requests sent to
//              the hostile address itself are used: a device on a switched
//              network sees no other.
//
// Prints "ready" once it listens; on SIGTERM prints how many frames it forged
// ("forged: N") and ends.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/icmp/icmp_message.h"

namespace {

using Clock = std::chrono::steady_clock;
using Frame = std::vector<uint8_t>;

constexpr size_t kEthernet = 14;
constexpr char kSweepPayload[] = "abcdefghijklmnop";
constexpr int kPaceMs = 15;

volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

enum class Kind { kEcho, kChanged, kLonger, kShorter, kEmpty, kBadSum, kTruncated, kHostile };

struct Rule {
  Kind kind;
  int delay_ms;
};

using vantrel::internet_checksum;
using vantrel::read_u16;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// An IPv4 header of 20 bytes for `payload_length` bytes of ICMP.
void put_ip_header(uint8_t* p, uint32_t source, uint32_t destination, size_t payload_length) {
  std::memset(p, 0, 20);
  p[0] = 0x45;
  put16(p + 2, static_cast<uint32_t>(20 + payload_length));
  p[8] = 64;
  p[9] = IPPROTO_ICMP;
  std::memcpy(p + 12, &source, 4);
  std::memcpy(p + 16, &destination, 4);
  put16(p + 10, internet_checksum(p, 20));
}

// An Ethernet frame carrying `icmp` from `source` to `destination`, with
// the MAC addresses of the frame it answers swapped.
Frame frame_for(const uint8_t* request_frame, uint32_t source, uint32_t destination, const std::vector<uint8_t>& icmp) {
  Frame f(kEthernet + 20 + icmp.size());
  std::memcpy(f.data(), request_frame + 6, 6);
  std::memcpy(f.data() + 6, request_frame, 6);
  f[12] = 0x08;
  f[13] = 0x00;
  put_ip_header(f.data() + kEthernet, source, destination, icmp.size());
  std::memcpy(f.data() + kEthernet + 20, icmp.data(), icmp.size());
  return f;
}

std::vector<uint8_t> echo_reply(uint16_t id, uint16_t sequence, const std::vector<uint8_t>& data, bool bad_sum) {
  std::vector<uint8_t> icmp(8 + data.size());
  put16(icmp.data() + 4, id);
  put16(icmp.data() + 6, sequence);
  std::copy(data.begin(), data.end(), icmp.begin() + 8);
  uint16_t sum = internet_checksum(icmp.data(), icmp.size());
  put16(icmp.data() + 2, bad_sum ? sum ^ 0x5555u : sum);
  return icmp;
}

// "Host unreachable" quoting an echo request from `prober` to `target`.
std::vector<uint8_t> unreachable(uint32_t prober, uint32_t target, uint16_t id, uint16_t sequence) {
  std::vector<uint8_t> quoted(8 + sizeof kSweepPayload - 1);
  quoted[0] = 8;
  put16(quoted.data() + 4, id);
  put16(quoted.data() + 6, sequence);
  std::memcpy(quoted.data() + 8, kSweepPayload, sizeof kSweepPayload - 1);
  put16(quoted.data() + 2, internet_checksum(quoted.data(), quoted.size()));
  std::vector<uint8_t> icmp(8 + 20 + quoted.size());
  icmp[0] = 3;
  icmp[1] = 1;
  put_ip_header(icmp.data() + 8, prober, target, quoted.size());
  std::memcpy(icmp.data() + 28, quoted.data(), quoted.size());
  put16(icmp.data() + 2, internet_checksum(icmp.data(), icmp.size()));
  return icmp;
}

bool parse_range(const char* text, int* first, int* last) {
  return std::sscanf(text, "%d-%d", first, last) == 2 && *first >= 1 && *last <= 254 && *first <= *last;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: icmp_responder IFACE OCTET:KIND[:DELAY_MS]... [--hide A-B] [--invent A-B]\n");
    return 2;
  }
  const std::map<std::string, Kind> kinds = {{"echo", Kind::kEcho},           {"changed", Kind::kChanged},
                                             {"longer", Kind::kLonger},       {"shorter", Kind::kShorter},
                                             {"empty", Kind::kEmpty},         {"badsum", Kind::kBadSum},
                                             {"truncated", Kind::kTruncated}, {"hostile", Kind::kHostile}};
  std::map<int, Rule> rules;
  int hide_first = 0, hide_last = -1, invent_first = 0, invent_last = -1;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hide" && i + 1 < argc && parse_range(argv[i + 1], &hide_first, &hide_last)) {
      ++i;
      continue;
    }
    if (arg == "--invent" && i + 1 < argc && parse_range(argv[i + 1], &invent_first, &invent_last)) {
      ++i;
      continue;
    }
    char kind[32] = {};
    int octet = 0, delay = 0;
    if (std::sscanf(arg.c_str(), "%d:%31[a-z]:%d", &octet, kind, &delay) < 2 || kinds.count(kind) == 0 || octet < 1 ||
        octet > 254) {
      std::fprintf(stderr, "icmp_responder: bad rule '%s'\n", arg.c_str());
      return 2;
    }
    rules[octet] = Rule{kinds.at(kind), delay};
  }

  int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_IP));
  unsigned index = if_nametoindex(argv[1]);
  sockaddr_ll local{};
  local.sll_family = AF_PACKET;
  local.sll_protocol = htons(ETH_P_IP);
  local.sll_ifindex = static_cast<int>(index);
  if (fd < 0 || index == 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::perror("icmp_responder: packet socket");
    return 1;
  }
  signal(SIGTERM, on_term);
  signal(SIGINT, on_term);
  std::printf("ready\n");
  std::fflush(stdout);

  std::multimap<Clock::time_point, Frame> due;  // frames to send, by time
  long forged = 0;
  auto send_frame = [&](const Frame& f) { send(fd, f.data(), f.size(), 0); };

  while (stop == 0) {
    auto now = Clock::now();
    while (!due.empty() && due.begin()->first <= now) {
      send_frame(due.begin()->second);
      due.erase(due.begin());
    }
    int wait_ms = 100;
    if (!due.empty()) {
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due.begin()->first - now).count());
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) continue;

    uint8_t buffer[2048];
    sockaddr_ll from{};
    socklen_t from_length = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < static_cast<ssize_t>(kEthernet + 20 + 8) || from.sll_pkttype == PACKET_OUTGOING) continue;
    const uint8_t* ip = buffer + kEthernet;
    size_t ip_header = static_cast<size_t>(ip[0] & 0x0f) * 4;
    size_t total = read_u16(ip + 2);
    if ((ip[0] >> 4) != 4 || ip[9] != IPPROTO_ICMP || ip_header < 20 || total > static_cast<size_t>(n) - kEthernet ||
        total < ip_header + 8) {
      continue;
    }
    const uint8_t* icmp = ip + ip_header;
    if (icmp[0] != 8) continue;  // echo requests only
    uint32_t prober, target;
    std::memcpy(&prober, ip + 12, 4);
    std::memcpy(&target, ip + 16, 4);
    int octet = static_cast<int>(ntohl(target) & 0xff);
    auto rule = rules.find(octet);
    if (rule == rules.end()) continue;

    uint16_t id = read_u16(icmp + 4), sequence = read_u16(icmp + 6);
    std::vector<uint8_t> data(icmp + 8, ip + total);
    std::vector<uint8_t> answer;
    switch (rule->second.kind) {
      case Kind::kEcho:
      case Kind::kHostile:
        answer = echo_reply(id, sequence, data, false);
        break;
      case Kind::kChanged:
        for (auto& b : data) b = static_cast<uint8_t>(b ^ 0x20);
        answer = echo_reply(id, sequence, data, false);
        break;
      case Kind::kLonger:
        data.insert(data.end(), 4, 0);
        answer = echo_reply(id, sequence, data, false);
        break;
      case Kind::kShorter:
        data.resize(std::min<size_t>(data.size(), 8));
        answer = echo_reply(id, sequence, data, false);
        break;
      case Kind::kEmpty:
        answer = echo_reply(id, sequence, {}, false);
        break;
      case Kind::kBadSum:
        answer = echo_reply(id, sequence, data, true);
        break;
      case Kind::kTruncated:
        answer = echo_reply(id, sequence, {}, false);
        answer.resize(6);
        break;
    }
    auto received = Clock::now();
    due.emplace(received + std::chrono::milliseconds(rule->second.delay_ms), frame_for(buffer, target, prober, answer));

    bool sweep_probe =
        data.size() == sizeof kSweepPayload - 1 && std::memcmp(data.data(), kSweepPayload, data.size()) == 0;
    if (rule->second.kind != Kind::kHostile || !sweep_probe) continue;
    uint32_t block = target & htonl(0xffffff00);
    auto forge_for = [&](int first, int last, bool hide) {
      for (int o = first; o <= last; ++o) {
        int distance = o - octet;
        if (distance <= 0) continue;
        uint32_t victim = block | htonl(static_cast<uint32_t>(o));
        auto at = received + std::chrono::milliseconds(distance * kPaceMs);
        for (int k = -2; k <= 2; ++k) {
          auto next_sequence = static_cast<uint16_t>(sequence + distance + k);
          auto next_id = static_cast<uint16_t>(id + distance + k);
          for (auto [guess_id, guess_sequence] : {std::pair{id, next_sequence}, std::pair{next_id, next_sequence}}) {
            std::vector<uint8_t> icmp_forged =
                hide ? unreachable(prober, victim, guess_id, guess_sequence)
                     : echo_reply(guess_id, guess_sequence,
                                  std::vector<uint8_t>(kSweepPayload, kSweepPayload + sizeof kSweepPayload - 1), false);
            // Bursts from just before the predicted send to well after it.
            for (int offset_ms = -4; offset_ms <= 18; offset_ms += 2) {
              auto when = at + std::chrono::milliseconds(offset_ms);
              due.emplace(when, frame_for(buffer, target, prober, icmp_forged));
              due.emplace(when, frame_for(buffer, victim, prober, icmp_forged));
              forged += 2;
            }
          }
        }
      }
    };
    forge_for(hide_first, hide_last, true);
    forge_for(invent_first, invent_last, false);
  }
  std::printf("forged: %ld\n", forged);
  return 0;
}
