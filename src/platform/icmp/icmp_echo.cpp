#include "platform/icmp/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "platform/icmp/icmp_message.h"
#include "platform/own_process.h"

namespace vantrel {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string errno_text(int err) {
  char buffer[256];
  // The GNU strerror_r: returns the text, which may or may not be in buffer.
  return strerror_r(err, buffer, sizeof buffer);
}

bool is_permission_error(int err) { return err == EACCES || err == EPERM || err == EPROTONOSUPPORT; }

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

// On a raw socket: only echo replies and the error types that may concern a
// request reach the socket.
void filter_icmp_types(int fd) {
  icmp_filter types{};
  types.data = ~((1U << kTypeEchoReply) | (1U << kTypeDestinationUnreachable) | (1U << kTypeTimeExceeded) |
                 (1U << kTypeParameterProblem));
  setsockopt(fd, SOL_RAW, ICMP_FILTER, &types, sizeof types);
}

// On the raw socket of one request: besides, only the echo replies carrying
// its identifier, so the rest of the host's ICMP traffic never wakes it.
void filter_raw_socket(int fd, uint16_t id) {
  filter_icmp_types(fd);

  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),                                  // X = IP header length
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),                                   // A = ICMP type
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeEchoReply, 0, 2),               // echo reply?
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),                                   // A = identifier
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, id, 3, 4),                           // ours: accept
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeDestinationUnreachable, 2, 0),  // errors: accept
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeTimeExceeded, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTypeParameterProblem, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xffff),  // accept
      BPF_STMT(BPF_RET | BPF_K, 0),       // drop
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

int error_status(uint8_t type) {
  switch (type) {
    case kTypeDestinationUnreachable:
      return kEchoDestinationUnreachable;
    case kTypeTimeExceeded:
      return kEchoTtlExpired;
    case kTypeParameterProblem:
      return kEchoParameterProblem;
    default:
      return kEchoGeneralFailure;
  }
}

struct Request {
  uint32_t address;  // network byte order
  uint16_t id;
  uint16_t sequence;
  std::string_view payload;
};

// A request to `address` with a random identifier and sequence number.
Request random_request(uint32_t address, std::string_view payload) {
  uint32_t r = random_u32();
  return Request{address, static_cast<uint16_t>(r >> 16), static_cast<uint16_t>(r), payload};
}

// Whether `answer` (a reply or an error) concerns `request`: the same
// destination, identifier and sequence number. A datagram socket's
// identifier is the socket's "port", which the request learns after sending.
bool concerns(const IcmpAnswer& answer, const Request& request) {
  return answer.address == request.address && answer.id == request.id && answer.sequence == request.sequence;
}

// The echo request of `request`. Built in place on the stack when it is
// small (the sweep's always is), so a probe thread never allocates.
class RequestPacket {
 public:
  explicit RequestPacket(const Request& request) {
    size_ = kIcmpHeader + request.payload.size();
    if (size_ > sizeof small_) large_.resize(size_);
    uint8_t* p = data();
    std::memset(p, 0, kIcmpHeader);
    p[0] = kTypeEchoRequest;
    p[4] = static_cast<uint8_t>(request.id >> 8);
    p[5] = static_cast<uint8_t>(request.id);
    p[6] = static_cast<uint8_t>(request.sequence >> 8);
    p[7] = static_cast<uint8_t>(request.sequence);
    if (!request.payload.empty()) std::memcpy(p + kIcmpHeader, request.payload.data(), request.payload.size());
    uint16_t checksum = internet_checksum(p, size_);
    p[2] = static_cast<uint8_t>(checksum >> 8);
    p[3] = static_cast<uint8_t>(checksum);
  }
  uint8_t* data() { return size_ > sizeof small_ ? large_.data() : small_; }
  size_t size() const { return size_; }

 private:
  uint8_t small_[128];
  std::vector<uint8_t> large_;
  size_t size_ = 0;
};

// The ICMP message of a packet read from a raw socket (its IP header
// skipped); false when the packet is not a whole IPv4 one.
bool strip_ip_header(const uint8_t* packet, size_t length, const uint8_t** icmp, size_t* icmp_length) {
  if (length < 20 || (packet[0] >> 4) != 4) return false;
  size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
  if (header < 20 || length < header) return false;
  *icmp = packet + header;
  *icmp_length = length - header;
  return true;
}

// The socket's pending error, which its error queue has reported: cleared,
// so that neither poll nor the next read reports it again.
void clear_pending_error(int fd) {
  int pending = 0;
  socklen_t pending_length = sizeof pending;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length);
}

// An entry of a datagram socket's error queue: the destination of the
// request it quotes, the quoted echo header, the status of the ICMP error.
struct QueuedError {
  uint32_t address = 0;
  uint16_t id = 0;
  uint16_t sequence = 0;
  int status = 0;
};
enum class QueueRead { kEmpty, kOther, kEchoError };

// Takes one entry off the error queue: kEchoError when it is an ICMP error
// about an echo request (then `*out` holds it), kOther for anything else.
QueueRead read_queued_error(int fd, QueuedError* out) {
  for (int attempt = 0; attempt < 4; ++attempt) {  // bounded: EINTR only
    uint8_t data[512];
    uint8_t control[512];
    iovec io{data, sizeof data};
    sockaddr_in destination{};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return QueueRead::kEmpty;
    }
    if (n < static_cast<ssize_t>(kIcmpHeader) || data[0] != kTypeEchoRequest) return QueueRead::kOther;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err error{};
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin != SO_EE_ORIGIN_ICMP) continue;
      *out =
          QueuedError{destination.sin_addr.s_addr, read_u16(data + 4), read_u16(data + 6), error_status(error.ee_type)};
      return QueueRead::kEchoError;
    }
    return QueueRead::kOther;
  }
  return QueueRead::kEmpty;
}

// A datagram socket reports ICMP errors on its error queue. Reads the whole
// queue; the status of an error that concerns `request`, if one does.
std::optional<EchoReply> read_error_queue(int fd, const Request& request) {
  std::optional<EchoReply> result;
  for (int i = 0; i < 64; ++i) {  // bounded: a flood of errors ends at the time-out
    QueuedError error;
    QueueRead read = read_queued_error(fd, &error);
    if (read == QueueRead::kEmpty) break;
    if (read == QueueRead::kEchoError && !result && error.address == request.address && error.id == request.id &&
        error.sequence == request.sequence) {
      result = EchoReply{error.status, 0};
    }
  }
  clear_pending_error(fd);
  return result;
}

// A random identifier for a datagram socket: binding chooses its "port",
// which the kernel would otherwise hand out in turn. Keeps the kernel's
// choice when the ones drawn are taken.
void bind_random_identifier(int fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(random_u32()));
    if (local.sin_port == 0) continue;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) return;
  }
}

std::string program_path() {
  std::string path = own_executable();
  return path.empty() ? "the program" : path;
}

}  // namespace

const char* socket_kind_name(IcmpEcho::SocketKind kind) {
  switch (kind) {
    case IcmpEcho::SocketKind::kDatagram:
      return "datagram";
    case IcmpEcho::SocketKind::kRaw:
      return "raw";
    case IcmpEcho::SocketKind::kNone:
      return "none";
    case IcmpEcho::SocketKind::kUnknown:
      break;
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
    if (!is_permission_error(errno)) return -1;  // out of descriptors and the like
  }
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd >= 0) {
    *kind = SocketKind::kRaw;
    kind_.store(SocketKind::kRaw, std::memory_order_relaxed);
    return fd;
  }
  int err = errno;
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
  if (fd < 0) return EchoReply{kEchoNoSocket, 0, errno != 0 ? errno : EACCES};
  SocketGuard guard(fd);

  // A random identifier (on a datagram socket, the one bound) and sequence
  // number, which no other host can predict.
  Request request = random_request(address, payload);
  if (kind == SocketKind::kRaw) {
    filter_raw_socket(fd, request.id);
  } else {
    bind_random_identifier(fd);
    int on = 1;
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
  }

  RequestPacket packet(request);

  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  const auto sent_at = SteadyClock::now();
  if (sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) <
      0) {
    int err = errno;
    if (err == EHOSTUNREACH || err == ENETUNREACH) return EchoReply{kEchoDestinationUnreachable, 0, err};
    return EchoReply{kEchoGeneralFailure, 0, err};
  }
  if (kind == SocketKind::kDatagram) {
    // The kernel puts the socket's own identifier (its "port") in the request.
    sockaddr_in local{};
    socklen_t local_length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) {
      request.id = ntohs(local.sin_port);
    }
  }

  const auto deadline = sent_at + std::chrono::milliseconds(timeout_ms);
  uint8_t buffer[2048];
  for (;;) {
    auto now = SteadyClock::now();
    if (now >= deadline) return EchoReply{kEchoTimedOut, 0};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return EchoReply{kEchoGeneralFailure, 0};
    }
    if (ready == 0) continue;  // the deadline check above ends it
    if (kind == SocketKind::kDatagram && (p.revents & POLLERR) != 0) {
      if (std::optional<EchoReply> failed = read_error_queue(fd, request)) return *failed;
      if ((p.revents & POLLIN) == 0) continue;
    }

    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
    const auto received_at = SteadyClock::now();
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      // A datagram socket's pending error stands for an ICMP error, which
      // counts only through the error queue, once it is known to be ours.
      if (kind == SocketKind::kDatagram) continue;
      return EchoReply{kEchoGeneralFailure, 0};
    }
    const uint8_t* icmp = buffer;
    size_t length = static_cast<size_t>(n);
    if (kind == SocketKind::kRaw && !strip_ip_header(buffer, length, &icmp, &length)) continue;
    std::optional<IcmpAnswer> answer = read_icmp_answer(from.sin_addr.s_addr, icmp, length);
    if (!answer || !concerns(*answer, request)) continue;
    if (answer->kind == IcmpAnswer::Kind::kReply) {
      return EchoReply{kEchoSuccess, std::chrono::duration<double, std::milli>(received_at - sent_at).count()};
    }
    return EchoReply{error_status(answer->error_type), 0};
  }
}

std::string IcmpEcho::unavailable_reason() {
  SocketKind kind = SocketKind::kNone;
  int fd = open_socket(&kind);
  if (fd >= 0) {
    close(fd);
    return "";
  }
  int err = errno;
  std::string reason = errno_text(err) + ".";
  if (is_permission_error(err)) {
    reason +=
        " To allow it, run the program as root, or give it the raw-socket privilege with 'setcap cap_net_raw+ep " +
        program_path() + "', or widen net.ipv4.ping_group_range to include group " + std::to_string(getegid()) + ".";
  }
  return reason;
}

uint32_t IcmpEcho::lookup_host(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(result);
  return address;
}

}  // namespace vantrel

namespace vantrel {

namespace {

double steady_ms(SteadyClock::time_point at) {
  return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// When the packet of `message` arrived, on the steady clock in ms: its age at
// `read_at` by its kernel stamp (taken on the wall clock, read at
// `wall_at`); the read time itself when it carries no stamp.
double arrival_ms(const msghdr& message, double read_at, const timespec& wall_at) {
  for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp{};
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    double age = static_cast<double>(wall_at.tv_sec - stamp.tv_sec) * 1e3 +
                 static_cast<double>(wall_at.tv_nsec - stamp.tv_nsec) / 1e6;
    // A wall clock set back in between: the packet is taken as just read.
    if (age < 0) return read_at;
    return read_at - age;
  }
  return read_at;
}

}  // namespace

// The buffers of the sweep's reads: a burst of packets per call, and the
// answers decoded from them until they are handed out.
struct IcmpEcho::SweepBuffers {
  static constexpr size_t kBurst = 32;          // packets read by one call
  static constexpr size_t kPacketBytes = 2048;  // more than any reply of ours
  static constexpr size_t kControlBytes = 64;   // room for the arrival stamp

  std::unique_ptr<uint8_t[]> packets{new uint8_t[kBurst * kPacketBytes]};
  mmsghdr messages[kBurst];
  iovec iov[kBurst];
  sockaddr_in from[kBurst];
  alignas(cmsghdr) uint8_t control[kBurst][kControlBytes];
  EchoAnswer answers[2 * kBurst];  // a burst of errors and one of packets
  size_t answer_count = 0;
  size_t answer_next = 0;
  uint32_t random[256];
  size_t random_next = 256;
};

IcmpEcho::IcmpEcho() = default;

IcmpEcho::~IcmpEcho() {
  if (sweep_fd_ >= 0) close(sweep_fd_);
}

double IcmpEcho::echo_now_ms() { return steady_ms(SteadyClock::now()); }

uint32_t IcmpEcho::echo_random() {
  if (!buffers_) buffers_ = std::make_unique<SweepBuffers>();
  SweepBuffers& b = *buffers_;
  // The system's random source is read for a sweep's worth at a time; each
  // value is used once and then wiped.
  if (b.random_next == 256) {
    random_words(b.random, 256);
    b.random_next = 0;
  }
  uint32_t r = b.random[b.random_next];
  b.random[b.random_next++] = 0;
  return r;
}

int IcmpEcho::open_sweep_socket() {
  if (sweep_fd_ >= 0) return 0;
  if (!buffers_) buffers_ = std::make_unique<SweepBuffers>();
  SocketKind kind = SocketKind::kNone;
  int fd = open_socket(&kind);
  if (fd < 0) return errno != 0 ? errno : EACCES;
  int on = 1;
  if (kind == SocketKind::kRaw) {
    // Every request has an identifier of its own, so no filter on it here.
    filter_icmp_types(fd);
  } else {
    bind_random_identifier(fd);
    setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof on);
    sockaddr_in local{};
    socklen_t local_length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) sweep_id_ = ntohs(local.sin_port);
  }
  // The kernel stamps each packet as it arrives, so a round trip does not
  // depend on when the sweep gets round to reading it.
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Room for a burst of answers of many blocks at once.
  int bytes = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  sweep_fd_ = fd;
  sweep_kind_ = kind;
  return 0;
}

namespace {
// Sends of one request before its failure is taken for its own.
constexpr int kSendAttempts = 32;
}  // namespace

int IcmpEcho::send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view payload,
                           double* sent_at_ms) {
  *sent_at_ms = echo_now_ms();
  if (int err = open_sweep_socket(); err != 0) return err;
  if (sweep_kind_ == SocketKind::kDatagram) *id = sweep_id_;  // the kernel puts it in
  RequestPacket packet(Request{address, *id, sequence, payload});
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_addr.s_addr = address;
  *sent_at_ms = echo_now_ms();
  // An ICMP error that came back for an earlier request ("host unreachable"
  // from a router, or forged) is kept as the socket's pending error, and the
  // next send fails with it, sending nothing; the failed send takes it off.
  // Errors come in bursts, so the send is tried again while they last: a
  // failure of the send's own (no route) repeats every time.
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    if (sendto(sweep_fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
               sizeof destination) >= 0) {
      return 0;
    }
  }
  return errno;
}

// Reads what is queued without waiting: a burst of packets, and on a
// datagram socket its error queue; keeps the answers among them.
void IcmpEcho::read_sweep_socket(bool errors) {
  SweepBuffers& b = *buffers_;
  b.answer_count = 0;
  b.answer_next = 0;
  if (errors && sweep_kind_ == SocketKind::kRaw) clear_pending_error(sweep_fd_);
  if (errors && sweep_kind_ == SocketKind::kDatagram) {
    for (size_t i = 0; i < 4 * SweepBuffers::kBurst && b.answer_count < SweepBuffers::kBurst; ++i) {  // bounded
      QueuedError error;
      QueueRead read = read_queued_error(sweep_fd_, &error);
      if (read == QueueRead::kEmpty) break;
      if (read == QueueRead::kEchoError) {
        b.answers[b.answer_count++] = EchoAnswer{error.address, error.id, error.sequence, error.status, echo_now_ms()};
      }
    }
    clear_pending_error(sweep_fd_);
    // The replies are read in the same turn: a flood of errors (which share
    // the socket's buffer) never keeps them waiting until it is full.
  }
  for (size_t i = 0; i < SweepBuffers::kBurst; ++i) {
    b.iov[i] = iovec{b.packets.get() + i * SweepBuffers::kPacketBytes, SweepBuffers::kPacketBytes};
    msghdr& m = b.messages[i].msg_hdr;
    m = msghdr{};
    m.msg_name = &b.from[i];
    m.msg_namelen = sizeof b.from[i];
    m.msg_iov = &b.iov[i];
    m.msg_iovlen = 1;
    m.msg_control = b.control[i];
    m.msg_controllen = SweepBuffers::kControlBytes;
  }
  int n = recvmmsg(sweep_fd_, b.messages, SweepBuffers::kBurst, MSG_DONTWAIT, nullptr);
  if (n <= 0) return;  // drained (or an error, which poll reports again)
  const double read_at = echo_now_ms();
  timespec wall_at{};
  clock_gettime(CLOCK_REALTIME, &wall_at);
  for (int i = 0; i < n; ++i) {
    const msghdr& m = b.messages[i].msg_hdr;
    const uint8_t* icmp = b.packets.get() + static_cast<size_t>(i) * SweepBuffers::kPacketBytes;
    size_t length = std::min<size_t>(b.messages[i].msg_len, SweepBuffers::kPacketBytes);
    if (sweep_kind_ == SocketKind::kRaw && !strip_ip_header(icmp, length, &icmp, &length)) continue;
    std::optional<IcmpAnswer> answer = read_icmp_answer(b.from[i].sin_addr.s_addr, icmp, length);
    if (!answer) continue;
    int status = answer->kind == IcmpAnswer::Kind::kReply ? kEchoSuccess : error_status(answer->error_type);
    b.answers[b.answer_count++] =
        EchoAnswer{answer->address, answer->id, answer->sequence, status, arrival_ms(m, read_at, wall_at)};
  }
}

bool IcmpEcho::next_answer(double until_ms, EchoAnswer* answer) {
  if (open_sweep_socket() != 0) return false;
  SweepBuffers& b = *buffers_;
  for (;;) {
    if (b.answer_next < b.answer_count) {
      *answer = b.answers[b.answer_next++];
      return true;
    }
    double left = until_ms - echo_now_ms();
    if (left < 0) left = 0;
    timespec wait{static_cast<time_t>(left / 1e3), static_cast<long>(std::fmod(left, 1e3) * 1e6)};
    pollfd p{sweep_fd_, POLLIN, 0};
    int ready = ppoll(&p, 1, &wait, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;
    read_sweep_socket((p.revents & POLLERR) != 0);
    if (b.answer_count == 0 && (p.revents & POLLIN) == 0 && (p.revents & POLLERR) == 0) return false;
    if (b.answer_count == 0 && left == 0) return false;
  }
}

}  // namespace vantrel
