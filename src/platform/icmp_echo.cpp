/*
 * Sends one ICMP echo request at a time and waits for its answer, on a socket opened for that call
 * and closed on return. send_echo picks the socket kind, marks and sends the packet, then polls
 * until classify recognises an answer or the deadline passes. On a raw socket ICMP errors arrive
 * as ordinary packets behind a filter, while on a datagram socket they come through the error
 * queue. Calls share only kind_, an atomic that remembers which socket kind last opened or that
 * both were refused. The remaining methods explain why echo is unavailable and resolve host names.
 */
#include "platform/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vantrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr uint8_t kTypeEchoReply = 0;
constexpr uint8_t kTypeDestinationUnreachable = 3;
constexpr uint8_t kTypeEchoRequest = 8;
constexpr uint8_t kTypeTimeExceeded = 11;
constexpr uint8_t kTypeParameterProblem = 12;
constexpr size_t kIcmpHeader = 8;

std::string errno_text(int err) {
  char buffer[256];
  // The GNU strerror_r: returns the text, which may or may not be in buffer.
  return strerror_r(err, buffer, sizeof buffer);
}

// EPROTONOSUPPORT counts as a refusal too, so a kernel that offers no ICMP datagram socket still
// leads to the raw attempt.
bool is_permission_error(int err) { return err == EACCES || err == EPERM || err == EPROTONOSUPPORT; }

// Owns one descriptor and closes it on whichever return path send_echo takes. Copying is deleted
// because a second close could hit a descriptor number that another thread has since been given.
class SocketGuard {
 public:
  explicit SocketGuard(int fd) : fd_(fd) {}
  ~SocketGuard() {
    if (fd_ >= 0) close(fd_);
  }
  SocketGuard(const SocketGuard&) = delete;
  SocketGuard& operator=(const SocketGuard&) = delete;

 private:
  int fd_;
};

// Adds the data as big-endian 16-bit words, folds the carries back in and inverts: 0xffff + 0x0002
// = 0x10001 folds to 0x0002 and gives 0xfffd. Over a message that already holds its checksum the
// result is 0, which is how classify tests a reply.
uint16_t internet_checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xffff);
}

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Copies the bytes as they lie, so the result stays in network byte order and compares directly
// with s_addr; memcpy also copes with an unaligned position.
uint32_t read_address(const uint8_t* p) {
  uint32_t a;
  std::memcpy(&a, p, sizeof a);
  return a;
}

// A random identifier and sequence number for one request, so that two
// probes (of this program or another) share both only by a 1 in 2^32 chance.
void random_id_and_sequence(uint16_t* id, uint16_t* sequence) {
  uint16_t values[2];
  if (getrandom(values, sizeof values, 0) != static_cast<ssize_t>(sizeof values)) {
    // Used when getrandom fails or returns fewer than four bytes. The thread is mixed in so that
    // threads reading the same clock tick do not simply draw the same pair.
    auto t = static_cast<uint64_t>(SteadyClock::now().time_since_epoch().count());
    t ^= std::hash<std::thread::id>{}(std::this_thread::get_id()) * 0x9e3779b97f4a7c15ULL;
    values[0] = static_cast<uint16_t>(t);
    values[1] = static_cast<uint16_t>(t >> 16);
  }
  *id = values[0];
  *sequence = values[1];
}

// On a raw socket: only echo replies carrying our identifier, and the error
// types that may concern our request, reach the socket. The rest of the
// host's ICMP traffic never wakes this probe.
void filter_raw_socket(int fd, uint16_t id) {
  icmp_filter types{};
  // A set bit blocks that ICMP type, hence the complement: bits 0, 3, 11 and 12 make 0x1809, and
  // the mask becomes 0xffffe7f6.
  types.data = ~((1U << kTypeEchoReply) | (1U << kTypeDestinationUnreachable) |
                 (1U << kTypeTimeExceeded) | (1U << kTypeParameterProblem));
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &types, sizeof types);

  // Jump counts are relative to the next instruction, so adding or removing one means recounting
  // them. A reply with our identifier jumps 3 ahead from the fifth instruction to the accept, any
  // other reply 4 ahead to the drop. The results of both setsockopt calls are ignored: classify
  // checks type and identifier again, so a missing filter costs only extra wake-ups.
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                                   // X = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                                    // A = ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeEchoReply, 0, 2),                // echo reply?
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                                    // A = identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 3, 4),                            // ours: accept
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeDestinationUnreachable, 2, 0),  // errors: accept
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeTimeExceeded, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeParameterProblem, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xffff),                                        // accept
      BPF_STMT(BPF_RET | BPF_K, 0),                                             // drop
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// The default is reachable from read_error_queue, which passes on whatever type the kernel
// reports; classify lets only the three named types through.
int error_status(uint8_t type) {
  switch (type) {
    case kTypeDestinationUnreachable: return kEchoDestinationUnreachable;
    case kTypeTimeExceeded: return kEchoTtlExpired;
    case kTypeParameterProblem: return kEchoParameterProblem;
    default: return kEchoGeneralFailure;
  }
}

// What an answer is compared with. The payload is a view of the caller's bytes, and the identifier
// and sequence number are in host byte order, as read_u16 returns them.
struct Request {
  uint32_t address;  // network byte order
  uint16_t id;
  uint16_t sequence;
  std::string_view payload;
};

// What one received ICMP message means for our request.
enum class Match { kNotOurs, kReply, kError };

// `icmp` is the ICMP message (the IP header already removed), `source` the
// address it came from. A datagram socket's identifier is the kernel's (the
// socket's "port"), which the request learns after sending.
Match classify(const Request& request, uint32_t source, const uint8_t* icmp, size_t length, uint8_t* error_type) {
  // Everything read from the header below lies within these 8 bytes.
  if (length < kIcmpHeader) return Match::kNotOurs;
  uint8_t type = icmp[0];
  if (type == kTypeEchoReply) {
    if (source != request.address || icmp[1] != 0) return Match::kNotOurs;
    if (read_u16(icmp + 4) != request.id) return Match::kNotOurs;
    if (read_u16(icmp + 6) != request.sequence) return Match::kNotOurs;
    // The data must come back unchanged and at full length: a 56-byte payload needs a 64-byte
    // message. Comparing sizes first keeps memcmp within the received bytes.
    if (length - kIcmpHeader != request.payload.size() ||
        std::memcmp(icmp + kIcmpHeader, request.payload.data(), request.payload.size()) != 0) {
      return Match::kNotOurs;
    }
    // Summing the whole message comes last, so replies to others are dropped by the cheaper
    // comparisons above.
    if (internet_checksum(icmp, length) != 0) return Match::kNotOurs;
    return Match::kReply;
  }
  if (type != kTypeDestinationUnreachable && type != kTypeTimeExceeded && type != kTypeParameterProblem) {
    return Match::kNotOurs;
  }
  // The error quotes our IP header and at least 8 bytes of our request.
  const uint8_t* inner = icmp + kIcmpHeader;
  size_t inner_length = length - kIcmpHeader;
  // The quoted header must be IPv4 and complete, options included, before its length is used to
  // find the echo header behind it.
  if (inner_length < 20 || (inner[0] >> 4) != 4) return Match::kNotOurs;
  size_t inner_header = static_cast<size_t>(inner[0] & 0x0f) * 4;
  if (inner_header < 20 || inner_length < inner_header + kIcmpHeader) return Match::kNotOurs;
  // An error may come from any router on the way, so the message's source is not compared; the
  // destination inside the quoted header, at bytes 16 to 19, is.
  if (inner[9] != IPPROTO_ICMP || read_address(inner + 16) != request.address) return Match::kNotOurs;
  const uint8_t* quoted = inner + inner_header;
  if (quoted[0] != kTypeEchoRequest) return Match::kNotOurs;
  if (read_u16(quoted + 4) != request.id) return Match::kNotOurs;
  if (read_u16(quoted + 6) != request.sequence) return Match::kNotOurs;
  *error_type = type;
  return Match::kError;
}

// A datagram socket reports ICMP errors on its error queue.
EchoReply read_error_queue(int fd) {
  uint8_t data[512];
  uint8_t control[512];
  iovec io{data, sizeof data};
  sockaddr_in offender{};
  msghdr message{};
  message.msg_name = &offender;
  message.msg_namelen = sizeof offender;
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // The error is taken as our request's without going through classify, because this socket has
  // sent nothing else. MSG_DONTWAIT keeps an empty queue from blocking past the deadline.
  if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return EchoReply{kEchoGeneralFailure, 0};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) {
      sock_extended_err error{};
      // Copied out because the control buffer is a plain byte array with no alignment promised for
      // the struct.
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      // Only an error of ICMP origin carries an ICMP type; one raised on this host is judged by
      // its errno instead.
      if (error.ee_origin == SO_EE_ORIGIN_ICMP) return EchoReply{error_status(error.ee_type), 0};
      if (error.ee_errno == EHOSTUNREACH || error.ee_errno == ENETUNREACH) {
        return EchoReply{kEchoDestinationUnreachable, 0};
      }
    }
  }
  return EchoReply{kEchoGeneralFailure, 0};
}

std::string program_path() {
  char buffer[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "the program";
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

const char* socket_kind_name(IcmpEcho::SocketKind kind) {
  switch (kind) {
    case IcmpEcho::SocketKind::kDatagram: return "datagram";
    case IcmpEcho::SocketKind::kRaw: return "raw";
    case IcmpEcho::SocketKind::kNone: return "none";
    case IcmpEcho::SocketKind::kUnknown: break;
  }
  return "unknown";
}

int IcmpEcho::open_socket(SocketKind* kind) {
  // Once a datagram socket has been refused, go straight to the raw one.
  if (kind_.load(std::memory_order_relaxed) != SocketKind::kRaw) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
      *kind = SocketKind::kDatagram;
      kind_.store(SocketKind::kDatagram, std::memory_order_relaxed);
      return fd;
    }
    // Only a refusal makes the raw socket worth trying. Other failures go back to the caller with
    // errno as socket left it, and kind_ keeps its value.
    if (!is_permission_error(errno)) return -1;  // out of descriptors and the like
  }
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    *kind = SocketKind::kRaw;
    kind_.store(SocketKind::kRaw, std::memory_order_relaxed);
    return fd;
  }
  int err = errno;
  // kNone does not stop later calls: the test at the top looks only for kRaw, so the next echo
  // tries both kinds again and notices a permission granted meanwhile.
  if (is_permission_error(err)) kind_.store(SocketKind::kNone, std::memory_order_relaxed);
  errno = err;
  return -1;
}

EchoReply IcmpEcho::send_echo(uint32_t address, std::string_view payload, int timeout_ms) {
  // On Linux 0.0.0.0 means this host, which would answer from another
  // address: it is never a device of the block, so nothing is sent.
  if (address == 0) return EchoReply{kEchoGeneralFailure, 0};

  SocketKind kind = SocketKind::kNone;
  int fd = open_socket(&kind);
  if (fd < 0) return EchoReply{kEchoNoSocket, 0};
  SocketGuard guard(fd);

  // The identifier drawn here goes into the packet and the raw filter; on a datagram socket it is
  // replaced after sending.
  Request request{address, 0, 0, payload};
  random_id_and_sequence(&request.id, &request.sequence);
  if (kind == SocketKind::kRaw) {
    // Must follow the draw, since the filter holds the identifier, and precede sending, so that it
    // is in place when the answer arrives.
    filter_raw_socket(fd, request.id);
  } else {
    int on = 1;
    // Without this option the kernel would not queue ICMP errors for read_error_queue to fetch.
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  }

  // The vector starts zeroed, which sets the code to 0 and leaves the checksum field 0, as it must
  // be while the sum is taken.
  std::vector<uint8_t> packet(kIcmpHeader + payload.size());
  packet[0] = kTypeEchoRequest;
  packet[4] = static_cast<uint8_t>(request.id >> 8);
  packet[5] = static_cast<uint8_t>(request.id);
  packet[6] = static_cast<uint8_t>(request.sequence >> 8);
  packet[7] = static_cast<uint8_t>(request.sequence);
  std::memcpy(packet.data() + kIcmpHeader, payload.data(), payload.size());
  // With no payload, identifier 0x1234 and sequence 1, the words 0x0800 + 0x1234 + 0x0001 make
  // 0x1a35, so the bytes stored are e5 ca.
  uint16_t checksum = internet_checksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(checksum >> 8);
  packet[3] = static_cast<uint8_t>(checksum);

  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  // Taken just before sending, as both the round-trip time and the deadline count from here.
  const auto sent_at = SteadyClock::now();
  if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
             sizeof destination) < 0) {
    if (errno == EHOSTUNREACH || errno == ENETUNREACH) return EchoReply{kEchoDestinationUnreachable, 0};
    return EchoReply{kEchoGeneralFailure, 0};
  }
  if (kind == SocketKind::kDatagram) {
    // The kernel puts the socket's own identifier (its "port") in the request.
    sockaddr_in local{};
    socklen_t local_length = sizeof local;
    // Asked only after sendto, because an unbound socket gets its identifier when it first sends.
    // classify needs this value to recognise the reply.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) {
      request.id = ntohs(local.sin_port);
    }
  }

  const auto deadline = sent_at + std::chrono::milliseconds(timeout_ms);
  uint8_t buffer[2048];
  for (;;) {
    auto now = SteadyClock::now();
    // Checked on every pass, so a stream of foreign packets cannot extend the wait. A timeout of
    // zero or less ends here after the request has gone out.
    if (now >= deadline) return EchoReply{kEchoTimedOut, 0};
    // Rounded up: with 0.4 ms left, poll waits 1 ms, where rounding down to 0 would spin until the
    // deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return EchoReply{kEchoGeneralFailure, 0};
    }
    if (ready == 0) continue;  // the deadline check above ends it
    // Handled before recvfrom, which would report the pending error as a bare errno without its
    // ICMP type.
    if (kind == SocketKind::kDatagram && (p.revents & POLLERR) != 0) return read_error_queue(fd);

    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    // Readiness is only a hint: the packet may be gone by now, and a blocking read could then
    // outlast the deadline. EAGAIN returns to poll instead.
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
    const auto received_at = SteadyClock::now();
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EHOSTUNREACH || errno == ENETUNREACH) return EchoReply{kEchoDestinationUnreachable, 0};
      return EchoReply{kEchoGeneralFailure, 0};
    }
    const uint8_t* icmp = buffer;
    size_t length = static_cast<size_t>(n);
    if (kind == SocketKind::kRaw) {
      // A raw socket delivers the IP header too. It is validated and stepped over so that classify
      // sees the ICMP message in both cases; a first byte of 0x45 means 20 bytes to skip.
      if (length < 20 || (buffer[0] >> 4) != 4) continue;
      size_t header = static_cast<size_t>(buffer[0] & 0x0f) * 4;
      if (header < 20 || length < header) continue;
      icmp += header;
      length -= header;
    }
    uint8_t error_type = 0;
    switch (classify(request, from.sin_addr.s_addr, icmp, length, &error_type)) {
      case Match::kReply:
        return EchoReply{kEchoSuccess, std::chrono::duration<double, std::milli>(received_at - sent_at).count()};
      case Match::kError:
        return EchoReply{error_status(error_type), 0};
      case Match::kNotOurs:
        // Leaves only the switch; the loop then waits out the time that remains.
        break;
    }
  }
}

// Tries the same two kinds in the same order as open_socket, but closes what it opens and leaves
// kind_ alone.
std::string IcmpEcho::unavailable_reason() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  int err = errno;
  if (is_permission_error(err)) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
      close(fd);
      return "";
    }
    // When both kinds are refused, the raw socket's error is the one reported.
    err = errno;
  }
  std::string reason = errno_text(err) + ".";
  // The advice is added only for a refusal, since privileges would not cure a shortage of
  // descriptors. The effective group is named because the kernel compares it with that range.
  if (is_permission_error(err)) {
    reason += " To allow it, run the program as root, or give it the raw-socket privilege with 'setcap cap_net_raw+ep " +
              program_path() + "', or widen net.ipv4.ping_group_range to include group " +
              std::to_string(getegid()) + ".";
  }
  return reason;
}

uint32_t IcmpEcho::lookup_host(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  // 0 stands for an empty name, a failed lookup or no IPv4 result; send_echo refuses that address,
  // so passing it on sends nothing.
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      // The first IPv4 entry wins, and its address is copied out before the list is freed.
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(result);
  return address;
}

}  // namespace vantrel
