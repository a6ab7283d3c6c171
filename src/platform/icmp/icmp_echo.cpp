#include "platform/icmp/icmp_echo.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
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

// A datagram socket reports ICMP errors on its error queue, each with the
// destination of the request it quotes and the quoted echo header. Reads the
// whole queue; the status of an error that concerns `request`, if one does.
std::optional<EchoReply> read_error_queue(int fd, const Request& request) {
  std::optional<EchoReply> result;
  for (int i = 0; i < 64; ++i) {  // bounded: a flood of errors ends at the time-out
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
      break;
    }
    if (result || n < static_cast<ssize_t>(kIcmpHeader) || destination.sin_addr.s_addr != request.address ||
        data[0] != kTypeEchoRequest || read_u16(data + 4) != request.id || read_u16(data + 6) != request.sequence) {
      continue;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err error{};
      std::memcpy(&error, CMSG_DATA(c), sizeof error);
      if (error.ee_origin == SO_EE_ORIGIN_ICMP) result = EchoReply{error_status(error.ee_type), 0};
    }
  }
  // The socket's pending error, which the queue has reported: cleared, so
  // that neither poll nor the next read reports it again.
  int pending = 0;
  socklen_t pending_length = sizeof pending;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_length);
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

// One raw socket shared by the echoes of a batch: every echo is sent on it,
// and every packet its filter lets through is read from it and handed to the
// echo waiting for it. An echo reads the socket itself right after sending,
// which is enough when the reply has come at once; an echo that has to wait
// sleeps on a slot of its own, and while any does, one receiver thread reads
// for it, so a silent address costs its waiter one sleep and no wake-up. The
// kernel stamps each packet as it arrives, so a round trip does not depend on
// when a reader gets the CPU.
class IcmpEcho::SharedSocket {
  static constexpr size_t kBurst = 32;          // packets read by one call
  static constexpr size_t kPacketBytes = 2048;  // more than any reply of ours
  static constexpr size_t kControlBytes = 64;   // room for the arrival stamp
  static constexpr size_t kRandomWords = 256;   // drawn from the system at once

 public:
  // Takes `fd`, a raw ICMP socket; ready() tells whether the receiver runs.
  explicit SharedSocket(int fd) : fd_(fd) {
    waiters_.reserve(256);  // a sweep's worth, so a probe thread never allocates
    // Every request has an identifier of its own, so no filter on it here.
    filter_icmp_types(fd_);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return;
    try {
      receiver_ = std::thread([this] { receive(); });
    } catch (const std::system_error&) {
      // No thread: every echo of the batch opens its own socket instead.
    }
  }
  ~SharedSocket() {
    if (receiver_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
      }
      wanted_.notify_one();
      uint64_t one = 1;
      while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
      }
      receiver_.join();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    close(fd_);
  }
  SharedSocket(const SharedSocket&) = delete;
  SharedSocket& operator=(const SharedSocket&) = delete;

  bool ready() const { return receiver_.joinable(); }

  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) {
    Waiter waiter;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = address;

    std::unique_lock<std::mutex> lock(mutex_);
    // A random identifier and sequence number for every request: a device
    // that sees its own request learns nothing of the others', so it can
    // neither fail nor answer them with a forged message.
    do {
      waiter.request = next_request(address, payload);
    } while (in_use(waiter.request.id, waiter.request.sequence));
    waiter.sent_at = SteadyClock::now();
    waiter.deadline = waiter.sent_at + std::chrono::milliseconds(timeout_ms);
    waiters_.push_back(&waiter);
    lock.unlock();
    // Registered first, so a reply faster than this thread is not lost.
    ssize_t sent = 0;
    int err = 0;
    {
      RequestPacket packet(waiter.request);
      sent = sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                    sizeof destination);
      err = errno;
    }
    lock.lock();
    if (sent < 0) {
      forget(&waiter);
      if (err == EHOSTUNREACH || err == ENETUNREACH) return EchoReply{kEchoDestinationUnreachable, 0, err};
      return EchoReply{kEchoGeneralFailure, 0, err};
    }
    // This host, or a device on its segment, has often answered by now.
    read_queued();
    if (!waiter.done) {
      if (sleeping_++ == 0) wanted_.notify_one();
      waiter.answered.wait_until(lock, waiter.deadline, [&] { return waiter.done; });
      --sleeping_;
    }
    forget(&waiter);
    return waiter.done ? waiter.reply : EchoReply{kEchoTimedOut, 0};
  }

 private:
  struct Waiter {
    Request request{};
    SteadyClock::time_point sent_at;
    SteadyClock::time_point deadline;
    bool done = false;
    EchoReply reply;
    std::condition_variable answered;
  };

  // Under mutex_.
  void forget(Waiter* waiter) { waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter)); }
  // Under mutex_: whether a waiting request carries this pair already.
  bool in_use(uint16_t id, uint16_t sequence) const {
    return std::any_of(waiters_.begin(), waiters_.end(),
                       [&](const Waiter* w) { return w->request.id == id && w->request.sequence == sequence; });
  }
  // Under mutex_: a request to `address` with the next random identifier
  // and sequence number. The system's random source is read for a sweep's
  // worth at a time; each value is used once and then wiped.
  Request next_request(uint32_t address, std::string_view payload) {
    if (random_next_ == kRandomWords) {
      random_words(random_, kRandomWords);
      random_next_ = 0;
    }
    uint32_t r = random_[random_next_];
    random_[random_next_++] = 0;
    return Request{address, static_cast<uint16_t>(r >> 16), static_cast<uint16_t>(r), payload};
  }

  // The receiver: reads while an echo sleeps, and sleeps itself otherwise.
  // Once the last sleeping echo is answered it may wait in poll for one more
  // packet before it notices.
  void receive() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wanted_.wait(lock, [this] { return stopping_ || sleeping_ > 0; });
      if (stopping_) return;
      lock.unlock();
      int ready = poll(fds, 2, -1);
      int err = errno;
      lock.lock();
      if (ready < 0) {
        if (err == EINTR) continue;
        return;  // the sleeping echoes end at their time-outs
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLERR) != 0) {
        int error = 0;
        socklen_t error_length = sizeof error;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &error_length);  // clears it
      }
      read_queued();
    }
  }

  // Under mutex_: reads and hands out every packet queued so far, a burst
  // per call, without waiting.
  void read_queued() {
    while (read_burst() == kBurst) {
    }
  }

  // Under mutex_: reads up to kBurst queued packets in one call without
  // waiting and hands them out; returns how many there were.
  size_t read_burst() {
    for (size_t i = 0; i < kBurst; ++i) {
      iov_[i] = iovec{packets_.get() + i * kPacketBytes, kPacketBytes};
      msghdr& m = messages_[i].msg_hdr;
      m = msghdr{};
      m.msg_name = &from_[i];
      m.msg_namelen = sizeof from_[i];
      m.msg_iov = &iov_[i];
      m.msg_iovlen = 1;
      m.msg_control = control_[i];
      m.msg_controllen = kControlBytes;
    }
    int n = recvmmsg(fd_, messages_, kBurst, MSG_DONTWAIT, nullptr);
    if (n <= 0) return 0;  // drained (or an error, which poll reports again)
    const SteadyClock::time_point read_at = SteadyClock::now();
    timespec wall_at{};
    clock_gettime(CLOCK_REALTIME, &wall_at);
    for (int i = 0; i < n; ++i) {
      const msghdr& m = messages_[i].msg_hdr;
      const uint8_t* icmp = nullptr;
      size_t length = 0;
      size_t size = std::min<size_t>(messages_[i].msg_len, kPacketBytes);
      if (strip_ip_header(packets_.get() + static_cast<size_t>(i) * kPacketBytes, size, &icmp, &length)) {
        deliver(from_[i].sin_addr.s_addr, icmp, length, arrival(m, read_at, wall_at));
      }
    }
    return static_cast<size_t>(n);
  }

  // When the packet of `message` arrived, on the steady clock: its age at
  // `read_at` by its kernel stamp (taken on the wall clock, read at
  // `wall_at`); the read time itself when it carries no stamp.
  static SteadyClock::time_point arrival(const msghdr& message, SteadyClock::time_point read_at,
                                         const timespec& wall_at) {
    for (const cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(c))) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      auto age = std::chrono::seconds(wall_at.tv_sec - stamp.tv_sec) +
                 std::chrono::nanoseconds(wall_at.tv_nsec - stamp.tv_nsec);
      // A wall clock set back in between: the packet is taken as just read.
      if (age.count() < 0) return read_at;
      return read_at - std::chrono::duration_cast<SteadyClock::duration>(age);
    }
    return read_at;
  }

  // Hands a reply or an error to the request it concerns; the rest is
  // dropped. An error for no waiting request is not kept: the request it
  // names waits on for its reply until its time-out.
  // Under mutex_.
  void deliver(uint32_t source, const uint8_t* icmp, size_t length, SteadyClock::time_point received_at) {
    std::optional<IcmpAnswer> answer = read_icmp_answer(source, icmp, length);
    if (!answer) return;
    for (Waiter* waiter : waiters_) {
      if (waiter->done || received_at >= waiter->deadline || !concerns(*answer, waiter->request)) continue;
      if (answer->kind == IcmpAnswer::Kind::kReply) {
        // Never below zero, should the wall clock have been set forward
        // between the arrival and the read.
        auto rtt = std::max(received_at - waiter->sent_at, SteadyClock::duration::zero());
        waiter->reply = EchoReply{kEchoSuccess, std::chrono::duration<double, std::milli>(rtt).count()};
      } else {
        waiter->reply = EchoReply{error_status(answer->error_type), 0};
      }
      waiter->done = true;
      waiter->answered.notify_one();
      return;
    }
  }

  int fd_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  // Under mutex_.
  std::vector<Waiter*> waiters_;  // the echoes waiting for a reply
  int sleeping_ = 0;              // how many of them sleep on their slot
  bool stopping_ = false;
  std::condition_variable wanted_;  // the receiver's: an echo sleeps, or the end
  uint32_t random_[kRandomWords];
  size_t random_next_ = kRandomWords;
  // The reads' buffers, touched only as far as packets fill them.
  std::unique_ptr<uint8_t[]> packets_{new uint8_t[kBurst * kPacketBytes]};
  mmsghdr messages_[kBurst];
  iovec iov_[kBurst];
  sockaddr_in from_[kBurst];
  alignas(cmsghdr) uint8_t control_[kBurst][kControlBytes];
  std::thread receiver_;
};

void IcmpEcho::begin_batch() {
  std::lock_guard<std::mutex> lock(batch_mutex_);
  if (batch_depth_++ > 0) return;
  SocketKind kind = SocketKind::kNone;
  int fd = open_socket(&kind);
  if (fd < 0) return;  // each echo fails (or retries) on its own
  if (kind != SocketKind::kRaw) {
    close(fd);  // datagram sockets are told apart by the kernel: one per echo
    return;
  }
  auto shared = std::make_shared<SharedSocket>(fd);
  if (shared->ready()) shared_ = std::move(shared);
}

void IcmpEcho::end_batch() {
  std::shared_ptr<SharedSocket> ended;
  {
    std::lock_guard<std::mutex> lock(batch_mutex_);
    if (batch_depth_ == 0 || --batch_depth_ > 0) return;
    ended = std::move(shared_);
  }
  // The socket closes when the last echo still using it has returned.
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

  std::shared_ptr<SharedSocket> shared;
  {
    std::lock_guard<std::mutex> lock(batch_mutex_);
    shared = shared_;
  }
  if (shared != nullptr) return shared->send_echo(address, payload, timeout_ms);
  return send_alone(address, payload, timeout_ms);
}

// Kept out of send_echo: its buffers would otherwise take room on the stack
// of every echo of a batch, which has small stacks.
[[gnu::noinline]] EchoReply IcmpEcho::send_alone(uint32_t address, std::string_view payload, int timeout_ms) {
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
