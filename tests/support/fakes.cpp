#include "support/fakes.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantrel::testing {

void FakeEcho::answer(const std::string& dotted, double rtt_ms, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[inet_addr(dotted.c_str())] = EchoReply{status, rtt_ms};
}

EchoReply FakeEcho::send_echo(uint32_t address, std::string_view, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_addr a{};
  a.s_addr = address;
  sent_.emplace_back(inet_ntoa(a));
  for (const auto& [prefix, err] : unsent) {
    if (sent_.back().rfind(prefix, 0) == 0) return EchoReply{11003, 0, err};
  }
  auto it = replies_.find(address);
  if (it == replies_.end()) return EchoReply{11010, 0};  // timed out
  return it->second;
}

double FakeEcho::echo_now_ms() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_ms_;
}

uint32_t FakeEcho::echo_random() {
  std::lock_guard<std::mutex> lock(mutex_);
  random_ = random_ * 1664525U + 1013904223U;
  return random_;
}

int FakeEcho::send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view, double* sent_at_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  in_addr a{};
  a.s_addr = address;
  sent_.emplace_back(inet_ntoa(a));
  sent_at_.push_back(now_ms_);
  *sent_at_ms = now_ms_;
  for (const auto& [prefix, err] : unsent) {
    if (sent_.back().rfind(prefix, 0) == 0) return err;
  }
  auto it = replies_.find(address);
  if (it != replies_.end()) {
    EchoAnswer answer{address, *id, sequence, it->second.status, now_ms_ + it->second.rtt_ms};
    wire_.emplace(answer.at_ms, answer);
  }
  return 0;
}

bool FakeEcho::next_answer(double until_ms, EchoAnswer* answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (wire_.empty() || wire_.begin()->first > until_ms) {
    now_ms_ = std::max(now_ms_, until_ms);
    return false;
  }
  *answer = wire_.begin()->second;
  now_ms_ = std::max(now_ms_, wire_.begin()->first);
  wire_.erase(wire_.begin());
  return true;
}

void FakeEcho::deliver(const EchoAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  wire_.emplace(answer.at_ms, answer);
}

std::vector<double> FakeEcho::sent_at() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_at_;
}

uint32_t FakeEcho::lookup_host(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hosts.find(name);
  return it == hosts.end() ? 0 : it->second;
}

std::vector<std::string> FakeEcho::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

int FakeProcesses::run_and_wait(const std::string& command_line, Console& console) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waited.push_back(command_line);
    all.push_back(command_line);
  }
  if (terminal_output) console.print_child_output(terminal_output(command_line));
  if (on_run) on_run(command_line);
  return status_of ? status_of(command_line) : status;
}

void FakeProcesses::launch(const std::string& command_line) {
  std::lock_guard<std::mutex> lock(mutex_);
  launched.push_back(command_line);
  all.push_back("&" + command_line);
}

double InstantClock::now_seconds() {
  std::lock_guard<std::mutex> lock(mutex);
  return now;
}

void InstantClock::pause_ms(int ms) {
  std::lock_guard<std::mutex> lock(mutex);
  pauses.push_back(ms);
  now += ms / 1000.0;
}

int InstantClock::random_int(int lo, int hi) {
  std::lock_guard<std::mutex> lock(mutex);
  return next_random < lo ? lo : next_random > hi ? hi : next_random;
}

TempWorkDir::TempWorkDir() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) != nullptr) previous_ = buffer;
  std::string base = std::filesystem::temp_directory_path().string() + "/vantrel-test-XXXXXX";
  std::vector<char> templ(base.begin(), base.end());
  templ.push_back('\0');
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempWorkDir::~TempWorkDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempWorkDir::write(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + relative, std::ios::binary);
  out << bytes;
}

std::string TempWorkDir::read(const std::string& relative) const {
  std::ifstream in(path_ + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempWorkDir::exists(const std::string& relative) const {
  struct stat st {};
  return stat((path_ + "/" + relative).c_str(), &st) == 0;
}

void TempWorkDir::make_dir(const std::string& relative) const {
  std::filesystem::create_directories(path_ + "/" + relative);
}

std::vector<std::string> crlf_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < bytes.size()) lines.push_back(bytes.substr(start));
      return lines;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
}

void FakeSnmpWalks::start(const SnmpWalkRequest& request, std::function<void()> answered) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_.push_back(request.address + " " + request.oid);
  }
  if (answered) answered();
}

SnmpWalkAnswer FakeSnmpWalks::walk(const SnmpWalkRequest& request) {
  if (on_walk) on_walk(request);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string key = request.address + " " + request.oid;
  walked_.push_back(key);
  requests_.push_back(request);
  auto at = answers_.find(key);
  return at != answers_.end() ? at->second : otherwise;
}

void FakeSnmpWalks::answer(const std::string& address, const std::string& oid, SnmpWalkAnswer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[address + " " + oid] = std::move(answer);
}

std::vector<std::string> FakeSnmpWalks::started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

std::vector<std::string> FakeSnmpWalks::walked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return walked_;
}

std::vector<SnmpWalkRequest> FakeSnmpWalks::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace vantrel::testing
