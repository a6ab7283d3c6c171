#include "discovery/sweep.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <vector>

#include "discovery/echo_probe.h"
#include "run/data_files.h"
#include "run/text.h"
#include "screen/wrap_words.h"

namespace vantrel {

namespace {

constexpr int kFirstOctet = 1;
constexpr int kLastOctet = 254;
constexpr int kMarkerEvery = 32;
constexpr int kProgressRow = 3;
constexpr int kWaitRedrawMs = 100;  // the waiting line is drawn at most this often
// MADV_GUARD_INSTALL of Linux 6.13, which older headers lack.
constexpr int kMadviseGuardInstall = 102;

// The echo workers still running, shared by the main thread and every
// worker. The main thread reads host_rtt only after the count is back to
// zero: the release decrement that ends every worker and the acquire load
// make their writes visible. It outlives the workers: every one is joined
// before the sweep ends.
class WorkerCount {
 public:
  void started() { running_.fetch_add(1, std::memory_order_relaxed); }
  void ended() {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = running_.fetch_sub(1, std::memory_order_release) == 1;
    }
    if (last) all_ended_.notify_all();
  }
  int running() const { return running_.load(std::memory_order_acquire); }
  // Blocks until no worker runs, at most `limit`.
  void wait_all_ended(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    all_ended_.wait_for(lock, limit, [&] { return running_.load(std::memory_order_acquire) == 0; });
  }

 private:
  std::atomic<int> running_{0};
  std::mutex mutex_;
  std::condition_variable all_ended_;
};

// What a worker is given; the sweep keeps it until the worker is joined.
struct WorkerJob {
  Session* session;
  Platform* platform;
  int octet;
  WorkerCount* count;
};

void* worker_main(void* argument) {
  const WorkerJob& job = *static_cast<const WorkerJob*>(argument);
  echo_worker(*job.session, *job.platform, job.octet);
  job.count->ended();  // the last touch of the session or the platform
  return nullptr;
}

// The workers' stacks: kSlots slots of kWorkerStackBytes, each with a guard
// page at its low end, reserved once for the program's life (the pages are
// only taken as they are touched). Starting threads on stacks of their own
// saves the thread library a mapping, a guard and a release per worker,
// which on a many-core machine costs more CPU than the probe itself. A slot
// comes back once its worker has been joined, and the last one back is the
// next one out: while the devices answer at once, every worker runs on the
// same few pages. Several sweeps may take slots at once; when all are taken,
// the thread library allocates the stack.
class WorkerStacks {
 public:
  static WorkerStacks& instance() {
    static WorkerStacks stacks;
    return stacks;
  }
  size_t size() const { return kWorkerStackBytes; }
  // A free slot's stack and its number, or nullptr.
  void* take(int* slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!free_.empty()) {
      int s = free_.back();
      free_.pop_back();
      // The guard is set when a slot is first used.
      if (guarded_[s] || set_guard(slot_start(s))) {
        guarded_[s] = true;
        *slot = s;
        return slot_start(s) + page_;
      }
    }
    return nullptr;
  }
  // Gives back the slot of a joined worker.
  void give_back(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(slot);
  }
  // Once no worker has a slot, gives the touched pages back to the system.
  void release_if_idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (region_ != nullptr && free_.size() == kSlots) madvise(region_, bytes_, MADV_DONTNEED);
  }

 private:
  WorkerStacks() {
    long page = sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<size_t>(page) : 4096;
    bytes_ = (kWorkerStackBytes + page_) * kSlots;
    void* region =
        mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (region == MAP_FAILED) return;
    region_ = static_cast<char*>(region);
    free_.reserve(kSlots);
    for (int s = kSlots - 1; s >= 0; --s) free_.push_back(s);
  }
  char* slot_start(int slot) const { return region_ + static_cast<size_t>(slot) * (kWorkerStackBytes + page_); }
  // Makes the page at `at` a guard: a guard marker where the kernel has
  // them (the mapping stays whole), else a page without access.
  bool set_guard(char* at) const {
    if (madvise(at, page_, kMadviseGuardInstall) == 0) return true;
    return mprotect(at, page_, PROT_NONE) == 0;
  }

  static constexpr int kSlots = 256;  // a block's workers and more
  char* region_ = nullptr;
  size_t bytes_ = 0;
  size_t page_ = 4096;
  std::mutex mutex_;
  std::vector<int> free_;  // the free slots, the next one out last
  std::bitset<kSlots> guarded_;
};

// A started worker: its thread and its stack's slot (-1: the library's).
struct Worker {
  pthread_t thread;
  int slot;
};

// Starts the worker of `job` on a small stack; false when the system
// refuses the thread.
bool start_worker(WorkerJob* job, Worker* worker) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  WorkerStacks& stacks = WorkerStacks::instance();
  worker->slot = -1;
  if (void* stack = stacks.take(&worker->slot); stack != nullptr) {
    pthread_attr_setstack(&attributes, stack, stacks.size());
  } else {
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  }
  job->count->started();
  int error = pthread_create(&worker->thread, &attributes, worker_main, job);
  // Out of threads for now (other blocks' sweeps, the tools): a worker of
  // this sweep or another ends within the echo's time-out, so the octet
  // waits for one, a pause at a time, rather than being left unprobed.
  for (int pause = 0; error == EAGAIN && pause < kEchoTimeoutMs / kSweepPaceMs; ++pause) {
    job->platform->clock.pause_ms(kSweepPaceMs);
    error = pthread_create(&worker->thread, &attributes, worker_main, job);
  }
  bool started = error == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    job->count->ended();
    if (worker->slot >= 0) stacks.give_back(worker->slot);
  }
  return started;
}

// Joins `worker` (waiting for its end, or only when it has ended) and gives
// its stack back; false when it is still running.
bool join_worker(const Worker& worker, bool wait) {
  if ((wait ? pthread_join(worker.thread, nullptr) : pthread_tryjoin_np(worker.thread, nullptr)) != 0) return false;
  if (worker.slot >= 0) WorkerStacks::instance().give_back(worker.slot);
  return true;
}

// Joins the workers of `workers` that have ended, keeping the others.
void join_ended(std::vector<Worker>* workers) {
  workers->erase(
      std::remove_if(workers->begin(), workers->end(), [](const Worker& worker) { return join_worker(worker, false); }),
      workers->end());
}

// The results screen's notice that no echo could be sent at all. It stays
// until the operator has read it: the table that follows would be empty.
void show_unavailable(Platform& platform, const std::string& reason) {
  Console& console = platform.console;
  console.set_color(kLightRed);
  // Each line starts with one blank, within 113 columns.
  std::vector<std::string> lines =
      wrap_words("No ping could be sent: " + reason + " Any Key to Continue...", kScreenColumns - 3);
  for (size_t i = 0; i < lines.size(); ++i) {
    console.write_stdout(" " + lines[i], i + 1 < lines.size());
  }
  notice_drawn(console, platform.input);
  wait_key_or_click(platform.input);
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
  session.progress->sweep_started(session.net_prefix);

  // Asked before any worker runs: a failure to ping is shown, not taken for
  // an empty block.
  const std::string unavailable = platform.echo.unavailable_reason();

  // The workers' echoes share what the echo service can share (one socket).
  platform.echo.begin_batch();
  const double scan_start_time = clock.now_seconds();
  WorkerCount count;
  std::vector<WorkerJob> jobs(kLastOctet + 1);
  std::vector<Worker> workers;
  workers.reserve(kLastOctet);
  for (int sweep_octet = kFirstOctet; sweep_octet <= kLastOctet; ++sweep_octet) {
    // The stacks of the workers that have ended are free for the next.
    join_ended(&workers);
    jobs[sweep_octet] = WorkerJob{&session, &platform, sweep_octet, &count};
    Worker worker{};
    if (start_worker(&jobs[sweep_octet], &worker)) workers.push_back(worker);
    clock.pause_ms(kSweepPaceMs);
    console.write_stdout(".");
    session.progress->probe_sent();
    if (sweep_octet % kMarkerEvery == 0) {
      console.write_stdout(" >" + right_align(number_text(sweep_octet), 4) + blanks31);
      console.set_color(clock.random_int(1, 7), kKeep);
      console.move_cursor(kProgressRow, 1);
    }
    console.flush();
  }
  console.write_stdout(std::string(9, ' '), true);

  // n counts the program's sweep threads with the main thread. After the
  // first 1 ms pause the main thread sleeps until the last worker has ended,
  // waking every kWaitRedrawMs to draw the line again when n has changed:
  // every wake-up costs the machine more than the redraw it serves, and a
  // count that changes every 15 ms is not read any faster. Once the main
  // thread is alone, the step ends at once: there is nothing left to wait for.
  int shown = -1;
  int n = count.running() + 1;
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
    n = count.running() + 1;
    if (n > 1 && n == shown) {
      count.wait_all_ended(std::chrono::milliseconds(kWaitRedrawMs));
      n = count.running() + 1;
    }
    if (n <= 1) break;
  }
  // Every worker has done its last step; joining releases its thread.
  for (const Worker& worker : workers) join_worker(worker, true);
  platform.echo.end_batch();
  WorkerStacks::instance().release_if_idle();

  console.set_color(kLightGrey);
  console.move_cursor(kProgressRow, 1);
  console.write_stdout(blanks47, true);
  console.write_stdout("Scan Results..." + blanks47, true);
  console.write_stdout("---------------", true);
  if (!unavailable.empty()) show_unavailable(platform, unavailable);

  std::string alive_list;
  for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
    float rtt = session.host[octet].rtt;
    if (rtt > 0) {
      ++session.alive_count;
      session.host[octet].alive = 1;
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
  session.progress->swept(session.alive_count);

  // Saved like the lists (a full disk keeps the last complete file). A
  // failure is not reported, except a file refused as a hazard (another
  // user's link, a FIFO or a device under its name).
  // An alive list that could not be read is kept as it is.
  std::string error;
  session.alive_list_error.clear();
  if (session.keep_alive_list) return Step::kIdentify;
  if (!replace_file(alive_list_path(session.net_prefix), alive_list, &error)) {
    // No network/ at all is no site: the report warns of that once.
    if (errno != ENOENT) session.alive_list_error = error;
    if (errno == EPERM || errno == EINVAL) {
      // The table is drawn over it soon: the notice waits to be read.
      hold_notice(platform, kLightRed, " " + alive_list_path(session.net_prefix) + " not saved: " + error);
    }
  }
  return Step::kIdentify;
}

}  // namespace vantrel
