// The walks through Net-SNMP's library. Every call into the library is made
// on one thread of its own (the library keeps global state and is not
// thread-safe): callers hand their walks over through a queue and an
// eventfd, and wait on their own condition variable for the answer.
//
// Each walk does what snmpwalk does for `snmpwalk -v 2c -Ov -Oq -c COMMUNITY
// ADDRESS OID`, step for step: GETNEXT from the root while the answers stay
// inside the subtree, every varbind printed by the library's own printer,
// the end at an exception value or an error status ("End of MIB" for
// noSuchName), the check that the OIDs increase, and, when nothing was
// printed although the agent answered, a GET of the root whose answer is
// printed as it is ("No Such Instance currently exists at this OID"). A
// time-out keeps what was printed. snmpwalk's own settings of snmpwalk.conf
// (includeRequested, excludeRequested, dontCheckOrdering, printStatistics)
// apply as they do to it; the two timing ones print times and are ignored.
//
// The library is started exactly as snmpwalk starts it (snmp_parse_args with
// its arguments), so SNMPCONFPATH, snmp.conf, MIBS and MIBDIRS give the same
// time-out, retries and output options. Its log goes nowhere (-Ln): what
// snmpwalk says on its standard error is no part of the answer.
//
// The address of a walk is a dotted IPv4 address, optionally followed by
// ":PORT" (a port other than 161, as snmpwalk takes it); anything else is
// not asked.
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/snmp/snmp_walks.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>
// clang-format on

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// snmpwalk's application settings (its -C letters, its snmpwalk.conf words).
constexpr int kIncludeRequested = 1;
constexpr int kPrintStatistics = 2;
constexpr int kDontCheckOrdering = 3;
constexpr int kTimeResults = 4;
constexpr int kDontGetRequested = 5;
constexpr int kTimeResultsSingle = 6;

// One process holds the library: a second set of walks alive at the same
// time would call it from a second thread. It is started once, by the first
// set, and stays started for the life of the process (the library does not
// start a second time the same way after snmp_shutdown: its output options
// are lost), so a later set reuses what the first one read.
std::mutex library_mutex;
bool library_taken = false;
bool library_started = false;

// What starting it gave, as snmpwalk has it after snmp_parse_args.
struct LibrarySettings {
  netsnmp_session session{};
  bool check_order = true;
  bool include_requested = false;
  bool get_requested = true;
  bool print_statistics = false;
};
LibrarySettings library_settings;

// "A.B.C.D" or "A.B.C.D:PORT", each number in range, no leading zeros (a
// resolver would read them as octal), nothing else.
bool peer_address(const std::string& text) {
  size_t at = 0;
  auto number = [&](unsigned limit, unsigned low) {
    size_t start = at;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
    }
    size_t digits = at - start;
    if (digits == 0 || (digits > 1 && text[start] == '0')) return false;
    return value >= low && value <= limit;
  };
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    if (!number(255, 0)) return false;
  }
  if (at == text.size()) return true;
  if (text[at] != ':') return false;
  ++at;
  return number(65535, 1) && at == text.size();
}

// A walk asked for: the caller waits on `done` for `answer`.
struct Ticket {
  SnmpWalkRequest request;
  SnmpWalkAnswer answer;
  std::function<void()> answered;  // start()'s, called once the answer is there
  bool finished = false;
  std::condition_variable done;
};

using WalkKey = std::tuple<std::string, std::string, std::string>;

WalkKey key_of(const SnmpWalkRequest& request) { return {request.address, request.community, request.oid}; }

class LibraryWalks;

// A walk the engine runs: its session, where it stands and what it printed.
struct Running {
  enum class Step { kIncludeGet, kNext, kFinalGet };
  enum class Outcome { kSuccess, kTimeout, kError };

  LibraryWalks* engine = nullptr;
  std::shared_ptr<Ticket> ticket;
  void* session = nullptr;
  int sock = -1;
  Step step = Step::kNext;
  // Held at their own lengths: thousands of walks are in flight at once.
  std::vector<oid> root;
  size_t root_length = 0;
  std::vector<oid> end;
  size_t end_length = 0;
  std::vector<oid> name;
  size_t name_length = 0;
  int printed = 0;
  int status = STAT_ERROR;  // of the last GETNEXT, as snmpwalk keeps it
  bool waiting = false;     // a request is out
  bool closing = false;     // the session is being closed: answers ignored
  bool finished = false;
  bool cut = false;
  std::string text;
  Clock::time_point deadline = Clock::time_point::max();
  Clock::time_point due = Clock::time_point::max();  // the library's next time-out check
  bool watched = false;                              // its socket is in the engine's epoll set
  bool done = false;                                 // on the engine's list of walks to settle
  std::list<Running>::iterator self;                 // its place in the engine's list
};

// What comes due at a time: a walk's time-out check, or its deadline.
enum class Due { kCheck, kDeadline };
using Timer = std::tuple<Clock::time_point, Running*, Due>;

int on_answer(int operation, netsnmp_session* session, int request_id, netsnmp_pdu* pdu, void* magic);
void no_application_option(int, char* const*, int) {}

class LibraryWalks final : public SnmpWalks {
 public:
  explicit LibraryWalks(size_t in_flight) : in_flight_(std::max<size_t>(in_flight, 1)) {}

  ~LibraryWalks() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (engine_.joinable()) engine_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    // Callers still inside walk() read their answers before this goes.
    callers_left_.wait(lock, [&] { return callers_ == 0; });
    started_.clear();
    lock.unlock();
    if (wake_fd_ >= 0) close(wake_fd_);
    if (epoll_fd_ >= 0) close(epoll_fd_);
    std::lock_guard<std::mutex> owner(library_mutex);
    library_taken = false;
  }

  // Starts the engine thread and waits for the library to be ready.
  bool begin(std::string* error) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
      *error = std::string("no wake-up counter for the SNMP walks: ") + std::strerror(errno);
      return false;
    }
    // The sockets of the walks in flight are watched in one epoll set: a
    // round of the engine costs what is ready, not what is open.
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    epoll_event wake_event{};
    wake_event.events = EPOLLIN;
    wake_event.data.ptr = nullptr;
    if (epoll_fd_ < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake_event) != 0) {
      *error = std::string("no epoll set for the SNMP walks: ") + std::strerror(errno);
      return false;
    }
    std::mutex ready_mutex;
    std::condition_variable ready;
    bool answered = false;
    bool ok = false;
    std::string failure;
    // The thread takes no process signals: they stay with the threads that
    // handle them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      engine_ = std::thread([&, this] {
        std::string why;
        bool started = start_library(&why);
        {
          // Told under the lock: begin() may return, and its locals go, as
          // soon as it is released.
          std::lock_guard<std::mutex> lock(ready_mutex);
          answered = true;
          ok = started;
          failure = why;
          ready.notify_one();
        }
        if (started) run();
      });
    } catch (const std::exception& e) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      *error = std::string("no thread for the SNMP walks: ") + e.what();
      return false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::unique_lock<std::mutex> lock(ready_mutex);
    ready.wait(lock, [&] { return answered; });
    if (!ok) {
      lock.unlock();
      engine_.join();
      *error = failure;
    }
    return ok;
  }

  void start(const SnmpWalkRequest& request, std::function<void()> answered) override {
    auto ticket = std::make_shared<Ticket>();
    ticket->request = request;
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended = stopping_;
      if (!ended) {
        ticket->answered = std::move(answered);
        started_.emplace(key_of(request), ticket);
        queue_.push_back(ticket);
      }
    }
    if (!ended) {
      wake();
    } else if (answered) {
      answered();  // the walk() that follows is answered at once
    }
  }

  SnmpWalkAnswer walk(const SnmpWalkRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return ended_answer();
    ++callers_;
    std::shared_ptr<Ticket> ticket;
    auto found = started_.find(key_of(request));
    if (found != started_.end()) {
      ticket = found->second;
      started_.erase(found);
    } else {
      ticket = std::make_shared<Ticket>();
      ticket->request = request;
      queue_.push_back(ticket);
      lock.unlock();
      wake();
      lock.lock();
    }
    ticket->done.wait(lock, [&] { return ticket->finished; });
    SnmpWalkAnswer answer = std::move(ticket->answer);
    if (--callers_ == 0 && stopping_) callers_left_.notify_all();
    return answer;
  }

  // From on_answer, on the engine thread.
  void answered(Running& walk, int operation, netsnmp_pdu* pdu);

 private:
  static SnmpWalkAnswer ended_answer() {
    SnmpWalkAnswer answer;
    answer.not_asked = true;
    answer.reason = "the SNMP walks were ended before this walk was done";
    return answer;
  }

  void wake() {
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {
      // Only a counter at its limit refuses, and that wakes the engine anyway.
    }
  }

  void finish(const std::shared_ptr<Ticket>& ticket, SnmpWalkAnswer answer) {
    std::function<void()> answered;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ticket->answer = std::move(answer);
      ticket->finished = true;
      ticket->done.notify_all();
      answered = std::move(ticket->answered);
    }
    if (answered) answered();
  }

  // --- everything below runs on the engine thread only ---

  bool start_library(std::string* error) {
    // This thread prints with the environment's LC_CTYPE, as snmpwalk does
    // (the library's printer asks isprint() of every byte of a string).
    locale_ = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale_ != static_cast<locale_t>(nullptr)) uselocale(locale_);
    // make_library_walks lets one set at a time live: no other engine runs.
    if (!library_started) {
      if (!first_start(error)) {
        uselocale(LC_GLOBAL_LOCALE);
        if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
        locale_ = static_cast<locale_t>(nullptr);
        return false;
      }
      library_started = true;
    }
    template_ = library_settings.session;
    check_order_ = library_settings.check_order;
    include_requested_ = library_settings.include_requested;
    get_requested_ = library_settings.get_requested;
    print_statistics_ = library_settings.print_statistics;
    netsnmp_large_fd_set_init(&scratch_, FD_SETSIZE);
    NETSNMP_LARGE_FD_ZERO(&scratch_);
    return true;
  }

  static bool first_start(std::string* error) {
    // The library sets the process's LC_CTYPE from the environment while it
    // starts; the process keeps its own.
    std::string process_ctype;
    if (const char* current = setlocale(LC_CTYPE, nullptr)) process_ctype = current;

    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "includeRequested", NETSNMP_DS_APPLICATION_ID,
                               kIncludeRequested);
    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "excludeRequested", NETSNMP_DS_APPLICATION_ID,
                               kDontGetRequested);
    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "printStatistics", NETSNMP_DS_APPLICATION_ID, kPrintStatistics);
    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "dontCheckOrdering", NETSNMP_DS_APPLICATION_ID,
                               kDontCheckOrdering);
    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "timeResults", NETSNMP_DS_APPLICATION_ID, kTimeResults);
    netsnmp_ds_register_config(ASN_BOOLEAN, "snmpwalk", "timeResultsSingle", NETSNMP_DS_APPLICATION_ID,
                               kTimeResultsSingle);

    // snmpwalk's own arguments; the community and the address are set per
    // walk on a copy of the session this gives.
    std::vector<std::string> args = {"snmpwalk", "-Ln", "-v", "2c", "-Ov", "-Oq", "-c", "public", "127.0.0.1"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    LibrarySettings& settings = library_settings;
    int parsed =
        snmp_parse_args(static_cast<int>(args.size()), argv.data(), &settings.session, "C:", no_application_option);
    if (!process_ctype.empty()) setlocale(LC_CTYPE, process_ctype.c_str());
    // The community is the library's copy of our "-c" argument, ours to
    // free; the address points into `args`. Both are set per walk.
    std::free(settings.session.community);
    settings.session.peername = nullptr;
    settings.session.community = nullptr;
    settings.session.community_len = 0;
    if (parsed < 0) {
      *error = "the SNMP library did not start (its settings in snmp.conf?)";
      return false;
    }
    settings.check_order = !netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kDontCheckOrdering);
    settings.include_requested = netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kIncludeRequested) != 0;
    settings.get_requested = !netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kDontGetRequested);
    settings.print_statistics = netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, kPrintStatistics) != 0;
    return true;
  }

  void run() {
    std::deque<std::shared_ptr<Ticket>> waiting;
    std::vector<epoll_event> events(256);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
        while (!queue_.empty()) {
          waiting.push_back(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      settle();
      while (running_.size() < in_flight_ && !waiting.empty()) {
        std::shared_ptr<Ticket> ticket = std::move(waiting.front());
        waiting.pop_front();
        open_walk(ticket);
      }
      settle();

      int wait_ms = -1;
      if (!timers_.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(std::get<0>(*timers_.begin()) - Clock::now()).count();
        wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
      }
      int ready = epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), wait_ms);
      if (ready < 0 && errno != EINTR) {
        // Nothing to wait with: the walks end rather than spin.
        break;
      }
      for (int i = 0; i < ready; ++i) {
        auto* walk = static_cast<Running*>(events[static_cast<size_t>(i)].data.ptr);
        if (walk == nullptr) {
          uint64_t count = 0;
          if (read(wake_fd_, &count, sizeof count) < 0) {
            // Read already by an earlier round.
          }
          continue;
        }
        // Closed earlier in this round: settled at the next.
        if (walk->session == nullptr || walk->finished) continue;
        NETSNMP_LARGE_FD_SET(walk->sock, &scratch_);
        snmp_sess_read2(walk->session, &scratch_);
        NETSNMP_LARGE_FD_CLR(walk->sock, &scratch_);
        advance(*walk);
      }
      const Clock::time_point now = Clock::now();
      while (!timers_.empty() && std::get<0>(*timers_.begin()) <= now) {
        auto [at, walk, due] = *timers_.begin();
        timers_.erase(timers_.begin());
        if (due == Due::kDeadline) {
          walk->deadline = Clock::time_point::max();
          if (walk->finished) continue;
          walk->finished = true;
          walk->text.clear();
          SnmpWalkAnswer answer;
          answer.timed_out = true;
          close_walk(*walk);
          finish(walk->ticket, std::move(answer));
          walk->ticket.reset();
          mark_done(*walk);
          continue;
        }
        walk->due = Clock::time_point::max();
        if (walk->finished || !walk->waiting || walk->session == nullptr) continue;
        snmp_sess_timeout(walk->session);
        advance(*walk);
      }
    }
    // Ended (asked to, or nothing left to wait with): what runs and what
    // waits is answered, nothing is left open, and later walks are answered
    // at once.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    for (Running& walk : running_) {
      if (walk.session != nullptr) close_walk(walk);
      if (walk.ticket) finish(walk.ticket, ended_answer());
    }
    running_.clear();
    for (auto& ticket : waiting) finish(ticket, ended_answer());
    std::deque<std::shared_ptr<Ticket>> left;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left.swap(queue_);
    }
    for (auto& ticket : left) finish(ticket, ended_answer());
    netsnmp_large_fd_set_cleanup(&scratch_);
    uselocale(LC_GLOBAL_LOCALE);
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }

  // Answers the finished walks and drops them.
  void settle() {
    for (std::list<Running>::iterator it : done_) {
      if (it->session != nullptr) close_walk(*it);
      if (it->deadline != Clock::time_point::max()) timers_.erase(Timer{it->deadline, &*it, Due::kDeadline});
      if (it->ticket) {
        SnmpWalkAnswer answer;
        answer.text = std::move(it->text);
        finish(it->ticket, std::move(answer));
      }
      running_.erase(it);
    }
    done_.clear();
  }

  // Settled at the top of the next round.
  void mark_done(Running& walk) {
    if (walk.done) return;
    walk.done = true;
    done_.push_back(walk.self);
  }

  // The walk's next time-out check, in the timers.
  void set_due(Running& walk, Clock::time_point at) {
    if (walk.due == at) return;
    if (walk.due != Clock::time_point::max()) timers_.erase(Timer{walk.due, &walk, Due::kCheck});
    walk.due = at;
    if (at != Clock::time_point::max()) timers_.insert(Timer{at, &walk, Due::kCheck});
  }

  void open_walk(const std::shared_ptr<Ticket>& ticket) {
    const SnmpWalkRequest& request = ticket->request;
    auto refuse = [&](std::string reason) {
      SnmpWalkAnswer answer;
      answer.not_asked = true;
      answer.reason = std::move(reason);
      finish(ticket, std::move(answer));
    };
    if (!peer_address(request.address)) return refuse("not a dotted IPv4 address");
    running_.emplace_back();
    Running& walk = running_.back();
    walk.self = std::prev(running_.end());
    walk.engine = this;
    walk.ticket = ticket;
    oid parsed[MAX_OID_LEN];
    walk.root_length = MAX_OID_LEN;
    if (request.oid.empty() || snmp_parse_oid(request.oid.c_str(), parsed, &walk.root_length) == nullptr ||
        walk.root_length == 0) {
      running_.pop_back();
      return refuse("not an object identifier: " + request.oid);
    }
    walk.root.assign(parsed, parsed + walk.root_length);
    walk.end = walk.root;
    walk.end_length = walk.root_length;
    walk.end[walk.end_length - 1]++;
    walk.name = walk.root;
    walk.name_length = walk.root_length;

    netsnmp_session settings = template_;
    std::string peer = request.address;
    std::string community = request.community;
    settings.peername = peer.data();
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    settings.callback = nullptr;
    settings.callback_magic = nullptr;
    walk.session = snmp_sess_open(&settings);
    if (walk.session == nullptr) {
      int system_error = 0, library_error = 0;
      char* said = nullptr;
      snmp_error(&settings, &system_error, &library_error, &said);
      std::string reason = said != nullptr && *said != '\0' ? said : "the SNMP session could not be opened";
      std::free(said);
      running_.pop_back();
      return refuse(reason);
    }
    netsnmp_transport* transport = snmp_sess_transport(walk.session);
    walk.sock = transport != nullptr ? transport->sock : -1;
    // Not handed to the programs other threads start.
    if (walk.sock >= 0) fcntl(walk.sock, F_SETFD, fcntl(walk.sock, F_GETFD) | FD_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &walk;
    if (walk.sock < 0 || epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, walk.sock, &event) != 0) {
      std::string reason = walk.sock < 0 ? "the SNMP session has no socket" : std::strerror(errno);
      close_walk(walk);
      running_.pop_back();
      return refuse(reason);
    }
    walk.watched = true;
    if (request.deadline_seconds > 0) {
      walk.deadline = Clock::now() + std::chrono::seconds(request.deadline_seconds);
      timers_.insert(Timer{walk.deadline, &walk, Due::kDeadline});
    }
    if (include_requested_) {
      walk.step = Running::Step::kIncludeGet;
      if (!send(walk, SNMP_MSG_GET, walk.root.data(), walk.root_length)) begin_next(walk);
    } else {
      begin_next(walk);
    }
    refresh_due(walk);
  }

  void close_walk(Running& walk) {
    if (walk.session == nullptr) return;
    walk.closing = true;
    if (walk.watched) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, walk.sock, nullptr);
    walk.watched = false;
    snmp_sess_close(walk.session);
    walk.session = nullptr;
    walk.waiting = false;
    set_due(walk, Clock::time_point::max());
  }

  bool send(Running& walk, int command, const oid* name, size_t length) {
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    if (pdu == nullptr) return false;
    snmp_add_null_var(pdu, name, length);
    walk.waiting = true;
    if (snmp_sess_async_send(walk.session, pdu, on_answer, &walk) == 0) {
      snmp_free_pdu(pdu);
      walk.waiting = false;
      return false;
    }
    return true;
  }

  // The GETNEXT from where the walk stands; a request that cannot go out
  // ends the walk as snmpwalk's failed send does.
  void begin_next(Running& walk) {
    walk.step = Running::Step::kNext;
    if (walk.cut) return end_walk(walk);  // the rest would be cut anyway
    if (!send(walk, SNMP_MSG_GETNEXT, walk.name.data(), walk.name_length)) {
      walk.status = STAT_ERROR;
      after_walk(walk);
    }
  }

  // The walk's GETNEXTs are over: the GET of the root when nothing was
  // printed although the agent answered, then the end.
  void after_walk(Running& walk) {
    if (!walk.cut && walk.printed == 0 && walk.status == STAT_SUCCESS && get_requested_) {
      walk.step = Running::Step::kFinalGet;
      if (send(walk, SNMP_MSG_GET, walk.root.data(), walk.root_length)) return;
    }
    end_walk(walk);
  }

  void end_walk(Running& walk) {
    if (print_statistics_) append(walk, "Variables found: " + std::to_string(walk.printed) + "\n");
    walk.finished = true;
    mark_done(walk);
  }

  // After a call into the library for this walk: its next time-out check.
  void advance(Running& walk) {
    if (!walk.finished) refresh_due(walk);
  }

  void refresh_due(Running& walk) {
    if (walk.session == nullptr || !walk.waiting) {
      set_due(walk, Clock::time_point::max());
      return;
    }
    int numfds = 0, block = 1;
    timeval left{0, 0};
    snmp_sess_select_info2(walk.session, &numfds, &scratch_, &left, &block);
    NETSNMP_LARGE_FD_CLR(walk.sock, &scratch_);
    set_due(walk, block != 0
                      ? Clock::now() + std::chrono::seconds(1)
                      : Clock::now() + std::chrono::seconds(left.tv_sec) + std::chrono::microseconds(left.tv_usec));
  }

  void append(Running& walk, const std::string& piece) { append(walk, piece.data(), piece.size()); }

  void append(Running& walk, const char* data, size_t size) {
    if (walk.cut) return;
    size_t limit = walk.ticket->request.answer_limit;
    if (limit > 0 && walk.text.size() + size > limit) {
      walk.text.append(data, limit - walk.text.size());
      walk.cut = true;
      return;
    }
    walk.text.append(data, size);
  }

  // print_variable: the library's text of the varbind, then a line end.
  void print(Running& walk, const netsnmp_variable_list* variable) {
    size_t size = 256, length = 0;
    auto* buffer = static_cast<u_char*>(std::calloc(size, 1));
    if (buffer == nullptr) {
      append(walk, "[TRUNCATED]\n");
      return;
    }
    int whole = sprint_realloc_variable(&buffer, &size, &length, 1, variable->name, variable->name_length, variable);
    // Printed with "%s": the text ends at its first NUL.
    const char* text = reinterpret_cast<const char*>(buffer);
    append(walk, text, strnlen(text, length));
    append(walk, whole != 0 ? "\n" : " [TRUNCATED]\n");
    std::free(buffer);
  }

  void print_all(Running& walk, const netsnmp_pdu* response) {
    for (const netsnmp_variable_list* v = response->variables; v != nullptr; v = v->next_variable) {
      walk.printed++;
      print(walk, v);
    }
  }

  // The GETNEXT answer, as snmpwalk's loop reads it; false when the walk ends.
  bool read_next(Running& walk, const netsnmp_pdu* response) {
    if (response->errstat != SNMP_ERR_NOERROR) {
      if (response->errstat == SNMP_ERR_NOSUCHNAME) append(walk, "End of MIB\n");
      return false;
    }
    // An answer without a varbind would have snmpwalk ask the same again
    // until it is killed; here the walk ends with what it printed.
    bool going = response->variables != nullptr;
    for (const netsnmp_variable_list* v = response->variables; v != nullptr; v = v->next_variable) {
      if (snmp_oid_compare(walk.end.data(), walk.end_length, v->name, v->name_length) <= 0) {
        going = false;  // past the subtree
        continue;
      }
      walk.printed++;
      print(walk, v);
      if (v->type != SNMP_ENDOFMIBVIEW && v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE) {
        if (check_order_ && snmp_oid_compare(walk.name.data(), walk.name_length, v->name, v->name_length) >= 0) {
          going = false;  // OID not increasing
        }
        size_t length = std::min<size_t>(v->name_length, MAX_OID_LEN);
        walk.name.assign(v->name, v->name + length);
        walk.name_length = length;
      } else {
        going = false;  // an exception value ends the walk
      }
    }
    return going;
  }

  const size_t in_flight_;
  int wake_fd_ = -1;
  int epoll_fd_ = -1;
  std::thread engine_;

  std::mutex mutex_;
  std::deque<std::shared_ptr<Ticket>> queue_;                // handed to the engine
  std::multimap<WalkKey, std::shared_ptr<Ticket>> started_;  // by start(), not yet taken
  bool stopping_ = false;
  size_t callers_ = 0;
  std::condition_variable callers_left_;

  // The engine thread's own.
  netsnmp_session template_{};
  netsnmp_large_fd_set scratch_{};
  locale_t locale_ = static_cast<locale_t>(nullptr);
  std::list<Running> running_;
  std::vector<std::list<Running>::iterator> done_;  // finished, to settle
  std::set<Timer> timers_;                          // every due time, earliest first
  bool check_order_ = true;
  bool include_requested_ = false;
  bool get_requested_ = true;
  bool print_statistics_ = false;
};

void LibraryWalks::answered(Running& walk, int operation, netsnmp_pdu* pdu) {
  Running::Outcome outcome = Running::Outcome::kError;
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
    if (pdu != nullptr && pdu->command == SNMP_MSG_RESPONSE) outcome = Running::Outcome::kSuccess;
  } else if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
    outcome = Running::Outcome::kTimeout;
  }
  walk.waiting = false;
  switch (walk.step) {
    case Running::Step::kIncludeGet:
      if (outcome == Running::Outcome::kSuccess && pdu->errstat == SNMP_ERR_NOERROR) print_all(walk, pdu);
      begin_next(walk);
      return;
    case Running::Step::kFinalGet:
      if (outcome == Running::Outcome::kSuccess && pdu->errstat == SNMP_ERR_NOERROR) print_all(walk, pdu);
      end_walk(walk);
      return;
    case Running::Step::kNext:
      break;
  }
  if (outcome == Running::Outcome::kSuccess) {
    walk.status = STAT_SUCCESS;
    if (read_next(walk, pdu)) {
      begin_next(walk);
      return;
    }
  } else {
    walk.status = outcome == Running::Outcome::kTimeout ? STAT_TIMEOUT : STAT_ERROR;
  }
  after_walk(walk);
}

int on_answer(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* walk = static_cast<Running*>(magic);
  if (walk == nullptr || walk->closing || walk->finished) return 1;
  // A resend or a connection note is no answer: the request is still out.
  if (operation == NETSNMP_CALLBACK_OP_RESEND || operation == NETSNMP_CALLBACK_OP_CONNECT) return 1;
  walk->engine->answered(*walk, operation, pdu);
  return 1;
}

}  // namespace

std::unique_ptr<SnmpWalks> make_library_walks(size_t in_flight, std::string* error) {
  std::string why;
  {
    std::lock_guard<std::mutex> lock(library_mutex);
    if (library_taken) {
      if (error != nullptr) *error = "the SNMP library already serves another set of walks in this process";
      return nullptr;
    }
    library_taken = true;
  }
  auto walks = std::make_unique<LibraryWalks>(in_flight);
  if (!walks->begin(&why)) {
    walks.reset();
    if (error != nullptr) *error = why;
    return nullptr;
  }
  return walks;
}

}  // namespace vantrel
