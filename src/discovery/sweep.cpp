#include "discovery/sweep.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "discovery/echo_probe.h"
#include "run/data_files.h"
#include "run/text.h"

namespace vantrel {

namespace {

constexpr int kFirstOctet = 1;
constexpr int kLastOctet = 254;
constexpr int kMarkerEvery = 32;
constexpr int kProgressRow = 3;

// The echo workers still running. Shared by the main thread and every worker
// (each holds it until its last step), so a worker ending as the sweep moves
// on never touches freed memory. The main thread reads host_rtt only after
// the count is back to zero: the release decrement that ends every worker and
// the acquire load make their writes visible.
class WorkerCount {
 public:
  void started() { running_.fetch_add(1, std::memory_order_relaxed); }
  void ended() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_.fetch_sub(1, std::memory_order_release);
    }
    changed_.notify_all();
  }
  int running() const { return running_.load(std::memory_order_acquire); }
  // Blocks until the count is no longer `running`, at most `limit`.
  void wait_change(int running, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return running_.load(std::memory_order_acquire) != running; });
  }

 private:
  std::atomic<int> running_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

struct WorkerJob {
  Session* session;
  Platform* platform;
  int octet;
  std::shared_ptr<WorkerCount> count;
};

void* worker_main(void* argument) {
  std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(argument));
  echo_worker(*job->session, *job->platform, job->octet);
  job->count->ended();  // the last touch of the session or the platform
  return nullptr;
}

// The workers' stacks: one 1 MB slot per octet with a guard page at its low
// end, reserved once and reused by the sweeps after it. Sweeps of several
// blocks at once each take a set of their own (every worker of a sweep is
// joined before the sweep gives its set back). Starting threads on stacks of
// their own saves the thread library a mapping, a guard and a release per
// worker, which on a many-core machine costs more CPU than the probe itself.
class WorkerStacks {
 public:
  // The stack of `octet`, or nullptr to let the thread library allocate one.
  void* slot(int octet) const {
    return region_ == nullptr ? nullptr : static_cast<char*>(region_) + slot_bytes(octet) + page_;
  }
  size_t size() const { return kWorkerStackBytes; }

  // A set no running sweep uses, made when every one is taken.
  static std::unique_ptr<WorkerStacks> take() {
    {
      std::lock_guard<std::mutex> lock(pool_mutex());
      if (!pool().empty()) {
        std::unique_ptr<WorkerStacks> stacks = std::move(pool().back());
        pool().pop_back();
        return stacks;
      }
    }
    return std::unique_ptr<WorkerStacks>(new WorkerStacks());
  }
  // Once no worker runs on it: its touched pages go back to the system, the
  // set to the pool.
  static void give_back(std::unique_ptr<WorkerStacks> stacks) {
    if (stacks->region_ != nullptr) madvise(stacks->region_, stacks->bytes_, MADV_DONTNEED);
    std::lock_guard<std::mutex> lock(pool_mutex());
    pool().push_back(std::move(stacks));
  }

 private:
  WorkerStacks() {
    long page = sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<size_t>(page) : 4096;
    bytes_ = (kWorkerStackBytes + page_) * (kMaxOctet + 1);
    void* region = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                        -1, 0);
    if (region == MAP_FAILED) return;
    for (int octet = 0; octet <= kMaxOctet; ++octet) {
      mprotect(static_cast<char*>(region) + slot_bytes(octet), page_, PROT_NONE);
    }
    region_ = region;
  }
  size_t slot_bytes(int octet) const { return static_cast<size_t>(octet) * (kWorkerStackBytes + page_); }
  static std::mutex& pool_mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::unique_ptr<WorkerStacks>>& pool() {
    static std::vector<std::unique_ptr<WorkerStacks>> sets;
    return sets;
  }

  static constexpr int kMaxOctet = 255;
  void* region_ = nullptr;
  size_t bytes_ = 0;
  size_t page_ = 4096;
};

// Starts the worker of `octet` on its own 1 MB stack; false when the system
// refuses the thread.
bool start_worker(Session& session, Platform& platform, int octet, const std::shared_ptr<WorkerCount>& count,
                  const WorkerStacks& stacks, pthread_t* thread) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (void* stack = stacks.slot(octet); stack != nullptr) {
    pthread_attr_setstack(&attributes, stack, stacks.size());
  } else {
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  }
  auto* job = new WorkerJob{&session, &platform, octet, count};
  count->started();
  int error = pthread_create(thread, &attributes, worker_main, job);
  // Out of threads for now (other blocks' sweeps, the tools): a worker of
  // this sweep or another ends within the echo's time-out, so the octet
  // waits for one, a pause at a time, rather than being left unprobed.
  for (int pause = 0; error == EAGAIN && pause < kEchoTimeoutMs / kSweepPaceMs; ++pause) {
    platform.clock.pause_ms(kSweepPaceMs);
    error = pthread_create(thread, &attributes, worker_main, job);
  }
  bool started = error == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    delete job;
    count->ended();
  }
  return started;
}

// Words of `text` on lines of at most `width` characters, each line starting
// with one blank.
std::vector<std::string> wrap_words(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    if (end == i) break;
    std::string_view word = text.substr(i, end - i);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += ' ';
    line += word;
    i = end;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The results screen's notice that no echo could be sent at all. It stays
// until the operator has read it: the table that follows would be empty.
void show_unavailable(Console& console, const std::string& reason) {
  console.set_color(kLightRed);
  std::vector<std::string> lines =
      wrap_words("No ping could be sent: " + reason + " Any Key to Continue...", kScreenColumns - 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    console.write_stdout(lines[i], i + 1 < lines.size());
  }
  console.flush();
  console.wait_event();
  console.new_line();
  console.set_color(kLightGrey);
}

}  // namespace

std::string alive_list_path(const std::string& net_prefix) {
  return std::string(kNetworkFolder) + "/" + net_prefix + "txt";
}

Step run_sweep(Session& session, Platform& platform) {
  Console& console = platform.console;
  Clock& clock = platform.clock;
  const std::string blanks31(31, ' ');
  const std::string blanks45(45, ' ');
  const std::string blanks47(47, ' ');

  session.reset_for_sweep_start();
  console.clear_screen();
  console.print_text("Scanning " + session.net_prefix + "x/24 to find 'alive' hosts.");
  console.new_line();
  console.print_text(std::string(51, '='));
  console.new_line();
  console.flush();

  // Asked before any worker runs: a failure to ping is shown, not taken for
  // an empty block.
  const std::string unavailable = platform.echo.unavailable_reason();

  // The workers' echoes share what the echo service can share (one socket).
  platform.echo.begin_batch();
  const double scan_start_time = clock.now_seconds();
  auto count = std::make_shared<WorkerCount>();
  std::unique_ptr<WorkerStacks> stacks = WorkerStacks::take();
  std::vector<pthread_t> workers;
  workers.reserve(kLastOctet);
  for (int sweep_octet = kFirstOctet; sweep_octet <= kLastOctet; ++sweep_octet) {
    pthread_t thread;
    if (start_worker(session, platform, sweep_octet, count, *stacks, &thread)) workers.push_back(thread);
    clock.pause_ms(kSweepPaceMs);
    console.write_stdout(".");
    if (sweep_octet % kMarkerEvery == 0) {
      console.write_stdout(" >" + right_align(number_text(sweep_octet), 4) + blanks31);
      console.set_color(clock.random_int(1, 7), kKeep);
      console.move_cursor(kProgressRow, 1);
    }
    console.flush();
  }
  console.write_stdout(std::string(9, ' '), true);

  // n counts the program's sweep threads with the main thread. The line is
  // drawn again only when n has changed; while it stays, the main thread
  // sleeps until a worker ends instead of waking every millisecond. After the
  // first 1 ms pause, the wait for a change is the only sleep: every wake-up
  // costs the machine more than the redraw it serves.
  int shown = -1;
  int n = count->running() + 1;
  bool paused = false;
  for (;;) {
    if (n != shown) {
      console.set_color(kLightCyan);
      console.move_cursor(kProgressRow, 1);
      console.write_stdout(" Waiting for" + number_text(n) + " results...      ");
      console.set_color(kLightGrey);
      console.flush();
      shown = n;
    }
    if (!paused) {
      clock.pause_ms(1);
      paused = true;
    }
    n = count->running() + 1;
    if (n == shown) {
      count->wait_change(n - 1, std::chrono::milliseconds(250));
      n = count->running() + 1;
    }
    if (n <= 1) break;
  }
  // Every worker has done its last step; joining releases its thread.
  for (pthread_t thread : workers) pthread_join(thread, nullptr);
  platform.echo.end_batch();
  WorkerStacks::give_back(std::move(stacks));

  console.set_color(kLightGrey);
  console.move_cursor(kProgressRow, 1);
  console.write_stdout(blanks47, true);
  console.write_stdout("Scan Results..." + blanks47, true);
  console.write_stdout("---------------", true);
  if (!unavailable.empty()) show_unavailable(console, unavailable);

  std::string alive_list;
  for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
    float rtt = session.host.host_rtt[octet];
    if (rtt > 0) {
      ++session.alive_count;
      session.host.host_alive[octet] = 1;
      console.write_stdout(right_align(number_text(session.alive_count), 4) + "    " + session.net_prefix +
                               std::to_string(octet) + " = " + number_text(rtt) + " ms" + blanks45,
                           true);
      alive_list.append(" ").append(std::to_string(octet)).append("\r\n");
    }
  }
  double elapsed = clock.now_seconds() - scan_start_time;
  console.write_stdout(" Found" + number_text(session.alive_count) + " Alive hosts, in" +
                           number_text(elapsed, kDoubleDigits).substr(0, 4) + " seconds...",
                       true);
  console.write_stdout(blanks47, true);
  console.flush();

  // Saved like the lists (a full disk keeps the last complete file). A
  // failure is not reported, except a file refused as a hazard (another
  // user's link, a FIFO or a device under its name).
  std::string error;
  if (!replace_file(alive_list_path(session.net_prefix), alive_list, &error) &&
      (errno == EPERM || errno == EINVAL)) {
    int colour = console.foreground();
    console.set_color(kLightRed);
    console.print_text(" " + alive_list_path(session.net_prefix) + " not saved: " + error);
    console.new_line();
    // The table is drawn over it soon: the notice waits to be read.
    console.print_text(" Any Key to Continue...");
    console.flush();
    console.wait_event();
    console.new_line();
    console.set_color(colour);
  }
  return Step::kIdentify;
}

}  // namespace vantrel
