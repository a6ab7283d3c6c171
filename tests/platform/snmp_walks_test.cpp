// The walks through Net-SNMP's library against a real snmpd on 127.0.0.1,
// each answer compared byte for byte with what the real snmpwalk prints for
// the same walk with the same settings.
#include "platform/snmp/snmp_walks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel {
namespace {

const char kCommunity[] = "ovalin";

// The agent's private subtree (.1.3.6.1.4.1.55555), served by snmpd's
// pass_persist: strings with quotes, backslashes, line ends and control
// bytes, an empty one, one of 3000 bytes, binary bytes, a table, a row that
// goes backwards, and one answer that comes too late.
const char kAgentScript[] = R"(import sys, time
BASE = (1, 3, 6, 1, 4, 1, 55555)
def s(text): return ("string", text)
def h(data): return ("octet", " ".join("%02X" % b for b in data))
VALUES = {
    (1, 1): s('with "quotes" and \\backslash\\'),
    (1, 2): h(b'A\nB\rC\tD'),
    (1, 3): h(b'\x1b[2J\x07A'),
    (1, 4): s(''),
    (1, 5): s('x' * 3000),
    (1, 6): h(b'\x00\x01\x02\xff\xfe\x80"\\'),
    (1, 7): ("integer", "-42"),
    (1, 8): ("objectid", ".1.3.6.1.4.1.55555.7"),
    (1, 9): h(b''),
    (1, 10): h('\u00e9 \u00fc'.encode()),
    (1, 11): s('%s%n %d'),
    (2, 1, 1): s('row one'), (2, 1, 2): s('row two'),
    (2, 2, 1): ("gauge", "7"), (2, 2, 2): ("ipaddress", "10.1.2.3"),
    (2, 3, 1): ("counter", "4294967295"), (2, 3, 2): ("timeticks", "12345"),
    (4, 1): s('first'), (4, 2): s('second'),
    (5, 1): s('before the silence'),
}
ORDER = sorted(VALUES)
def key(oid): return tuple(int(p) for p in oid.strip('.').split('.'))
def reply(r):
    t, v = VALUES[r]
    sys.stdout.write(".%s\n%s\n%s\n" % (".".join(map(str, BASE + r)), t, v))
while True:
    line = sys.stdin.readline()
    if not line: break
    cmd = line.strip()
    if cmd == "PING":
        sys.stdout.write("PONG\n"); sys.stdout.flush(); continue
    k = key(sys.stdin.readline().strip())
    r = k[len(BASE):] if k[:len(BASE)] == BASE else None
    if cmd == "get" and r in VALUES: reply(r)
    elif cmd == "getnext" and r == (4, 2): reply((4, 1))
    elif cmd == "getnext" and r == (5, 1): time.sleep(2.5); sys.stdout.write("NONE\n")
    elif cmd == "getnext":
        later = [o for o in ORDER if BASE + o > k]
        if later: reply(later[0])
        else: sys.stdout.write("NONE\n")
    else: sys.stdout.write("NONE\n")
    sys.stdout.flush()
)";

// An agent of a few lines that answers every request with the error status
// its community names (genErr when it names none), the request's varbinds
// sent back: what snmpd does not do on its own.
const char kErrorAgentScript[] = R"(import socket, sys
def tlv(b, i):
    t = b[i]; l = b[i + 1]; i += 2
    if l & 0x80:
        n = l & 0x7f; l = int.from_bytes(b[i:i + n], 'big'); i += n
    return t, i, l
def enc(t, v):
    l = len(v)
    if l < 128: head = bytes([l])
    else:
        lb = l.to_bytes((l.bit_length() + 7) // 8, 'big'); head = bytes([0x80 | len(lb)]) + lb
    return bytes([t]) + head + v
STATUS = {b'generr': 5, b'nosuchname': 2, b'toobig': 1}
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', int(sys.argv[1])))
open(sys.argv[2], 'w').write('ready\n')
while True:
    data, peer = s.recvfrom(65536)
    try:
        _, i, _ = tlv(data, 0)
        _, i, l = tlv(data, i); version = data[i:i + l]; i += l
        _, i, l = tlv(data, i); community = data[i:i + l]; i += l
        _, i, _ = tlv(data, i)
        _, j, l = tlv(data, i); reqid = data[i:j + l]; i = j + l
        _, j, l = tlv(data, i); i = j + l
        _, j, l = tlv(data, i); i = j + l
        varbinds = data[i:]
        status = STATUS.get(community, 5)
        pdu = reqid + enc(2, bytes([status])) + enc(2, b'\x01') + varbinds
        s.sendto(enc(0x30, enc(2, version) + enc(4, community) + enc(0xa2, pdu)), peer)
    except Exception:
        pass
)";

bool executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string find_program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (executable(path)) return path;
  }
  return "";
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A UDP port on 127.0.0.1 free at the moment of asking.
int free_udp_port() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Runs argv (no shell) and gives its standard output, its error on
// /dev/null, whatever its status.
std::string stdout_of(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "<no pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string out;
  if (error == 0) {
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(got));
    int status = 0;
    waitpid(pid, &status, 0);
  } else {
    out = "<not started>";
  }
  close(pipe_fds[0]);
  return out;
}

class LibraryWalks : public ::testing::Test {
 protected:
  void SetUp() override {
    snmpd_ = find_program("snmpd");
    snmpwalk_ = find_program("snmpwalk");
    python_ = find_program("python3");
    if (snmpd_.empty() || snmpwalk_.empty() || python_.empty()) {
      GTEST_SKIP() << "snmpd, snmpwalk or python3 is not installed";
    }
    char scratch[] = "/tmp/vantrel-snmp-walks-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    dir_ = scratch;
    port_ = free_udp_port();
    ASSERT_GT(port_, 0);
    silent_port_ = free_udp_port();  // nothing listens there
    ASSERT_GT(silent_port_, 0);
    write_file(dir_ + "/agent.py", kAgentScript);
    write_file(dir_ + "/snmpd.conf", "agentAddress udp:127.0.0.1:" + std::to_string(port_) +
                                         "\n"
                                         "view vv included .1.3.6.1.2.1.1\n"
                                         "view vv included .1.3.6.1.4.1.55555\n"
                                         "rocommunity " +
                                         std::string(kCommunity) +
                                         " 127.0.0.1 -V vv\n"
                                         "sysDescr Test agent \"quoted\" \\ back\n"
                                         "sysLocation Lab\n"
                                         "sysName radio\n"
                                         "sysContact ops\n"
                                         "pass_persist .1.3.6.1.4.1.55555 " +
                                         python_ + " " + dir_ + "/agent.py\n");
    mkdir((dir_ + "/client").c_str(), 0700);
    mkdir((dir_ + "/state").c_str(), 0700);
    client_conf("timeout 2\nretries 0\n");
    start_snmpd();
    ASSERT_TRUE(wait_for_agent()) << "snmpd did not answer on 127.0.0.1:" << port_;
  }

  void TearDown() override {
    if (snmpd_pid_ > 0) {
      kill(snmpd_pid_, SIGTERM);
      int status = 0;
      waitpid(snmpd_pid_, &status, 0);
    }
    if (!dir_.empty()) stdout_of({"/bin/rm", "-rf", dir_});
  }

  // The client settings both paths read: no MIBs, state in the scratch
  // folder, and `extra`. The library reads them once in a process (its
  // first set of walks): every test here uses the same.
  void client_conf(const std::string& extra) {
    write_file(dir_ + "/client/snmp.conf", "mibs :\npersistentDir " + dir_ + "/state\n" + extra);
    setenv("SNMPCONFPATH", (dir_ + "/client").c_str(), 1);
  }

  void start_snmpd() {
    std::string log = dir_ + "/snmpd.log";
    std::string conf = dir_ + "/snmpd.conf";
    std::vector<std::string> args = {snmpd_, "-f", "-Lf", log, "-C", "-c", conf, "-I", "-smux"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                         "MIBS=:", "SNMP_PERSISTENT_DIR=" + dir_ + "/state",
                                         "SNMPCONFPATH=" + dir_ + "/none"};
    std::vector<char*> env;
    for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&snmpd_pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) snmpd_pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Until the agent answers (bounded: each try waits one time-out at most),
  // the first try once its log says it runs.
  bool wait_for_agent() {
    for (int look = 0; look < 100 && snmpd_pid_ > 0; ++look) {
      std::ifstream log(dir_ + "/snmpd.log");
      std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      if (text.find("NET-SNMP version") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int attempt = 0; attempt < 20 && snmpd_pid_ > 0; ++attempt) {
      if (real_walk("1.3.6.1.2.1.1.5") == "\"radio\"\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string agent() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string silent() const { return "127.0.0.1:" + std::to_string(silent_port_); }

  std::string real_walk(const std::string& oid, const std::string& address = "",
                        const std::string& community = kCommunity) const {
    return stdout_of({snmpwalk_, "-v", "2c", "-Ov", "-Oq", "-c", community, address.empty() ? agent() : address, oid});
  }

  static SnmpWalkRequest request(const std::string& address, const std::string& oid,
                                 const std::string& community = kCommunity) {
    SnmpWalkRequest r;
    r.address = address;
    r.community = community;
    r.oid = oid;
    return r;
  }

  std::string snmpd_, snmpwalk_, python_, dir_;
  int port_ = -1, silent_port_ = -1;
  pid_t snmpd_pid_ = -1;
};

std::unique_ptr<SnmpWalks> library(size_t in_flight) {
  std::string error;
  auto walks = make_library_walks(in_flight, &error);
  EXPECT_NE(walks, nullptr) << error;
  return walks;
}

// Every kind of answer snmpwalk gives: the library's text is its standard
// output, byte for byte.
TEST_F(LibraryWalks, AnswerIsWhatSnmpwalkPrints) {
  std::string ctype_before = std::setlocale(LC_CTYPE, nullptr);
  auto walks = library(8);
  ASSERT_NE(walks, nullptr);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), ctype_before);  // the process keeps its own

  struct Case {
    const char* oid;
    const char* what;
    const char* community = kCommunity;
  };
  const Case cases[] = {
      {"1.3.6.1.4.1.55555.1", "hostile strings, binary bytes, an empty and a 3000-byte string"},
      {"1.3.6.1.4.1.55555.2", "a table of several types"},
      {"1.3.6.1.4.1.55555", "the whole private subtree, ending where the OIDs stop increasing"},
      {"1.3.6.1.4.1.55555.4", "a row that comes back before the one asked from"},
      {"1.3.6.1.4.1.55555.1.5", "one instance: the GET after an empty walk"},
      {"1.3.6.1.4.1.55555.1.99", "a missing instance"},
      {"1.3.6.1.2.1.1.77", "a missing object"},
      {"1.3.6.1.4.1.66666", "past the end of the view"},
      {"1.3.6.1.2.1.1.1", "sysDescr with quotes and a backslash"},
      {".1.3.6.1.2.1.1.5.0", "a leading dot and an instance"},
      {"1.3.6.1.2.1.1.5", "the wrong community: no answer at all", "nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.oid) + ": " + c.what);
    SnmpWalkAnswer answer = walks->walk(request(agent(), c.oid, c.community));
    EXPECT_FALSE(answer.not_asked) << answer.reason;
    EXPECT_FALSE(answer.timed_out);
    EXPECT_EQ(answer.text, real_walk(c.oid, "", c.community));
  }
  // The strings whose bytes matter are there at all (the fixture serves them).
  SnmpWalkAnswer strings = walks->walk(request(agent(), "1.3.6.1.4.1.55555.1"));
  EXPECT_NE(strings.text.find("\"with \\\"quotes\\\" and \\\\backslash\\\\\"\n"), std::string::npos);
  EXPECT_NE(strings.text.find("\"A\nB\rC\tD\"\n"), std::string::npos);
  EXPECT_NE(strings.text.find(std::string(3000, 'x')), std::string::npos);
  EXPECT_EQ(walks->walk(request(agent(), "1.3.6.1.4.1.55555.1.99")).text,
            "No Such Instance currently exists at this OID\n");

  // Cut at answer_limit.
  SnmpWalkRequest limited = request(agent(), "1.3.6.1.4.1.55555.1");
  limited.answer_limit = 100;
  EXPECT_EQ(walks->walk(limited).text, real_walk("1.3.6.1.4.1.55555.1").substr(0, 100));
}

// No answer: after the time-out and retries of snmp.conf, what was printed
// so far, as snmpwalk leaves it; a deadline shorter than that ends the walk.
TEST_F(LibraryWalks, TimeOutsKeepWhatSnmpwalkKeeps) {
  {
    auto walks = library(4);
    ASSERT_NE(walks, nullptr);
    SnmpWalkAnswer nothing = walks->walk(request(silent(), "1.3.6.1.2.1.1"));
    EXPECT_FALSE(nothing.timed_out);
    EXPECT_FALSE(nothing.not_asked);
    EXPECT_EQ(nothing.text, real_walk("1.3.6.1.2.1.1", silent()));
    EXPECT_EQ(nothing.text, "");

    // The agent goes silent in the middle of the walk.
    std::string expected = real_walk("1.3.6.1.4.1.55555.5");
    ASSERT_TRUE(wait_for_agent());
    EXPECT_EQ(expected, "\"before the silence\"\n");
    SnmpWalkAnswer half = walks->walk(request(agent(), "1.3.6.1.4.1.55555.5"));
    EXPECT_FALSE(half.timed_out);
    EXPECT_EQ(half.text, expected);
  }
  // The deadline of the walk comes before the time-out of snmp.conf.
  auto walks = library(4);
  ASSERT_NE(walks, nullptr);
  SnmpWalkRequest late = request(silent(), "1.3.6.1.2.1.1");
  late.deadline_seconds = 1;
  SnmpWalkAnswer answer = walks->walk(late);
  EXPECT_TRUE(answer.timed_out);
  EXPECT_EQ(answer.text, "");
}

// Many walks at once, started and taken from several threads, fewer sockets
// than walks: each answer is its own walk's.
TEST_F(LibraryWalks, ManyWalksInFlightEachGetItsOwnAnswer) {
  const std::vector<std::string> oids = {"1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.5", "1.3.6.1.2.1.1.6", "1.3.6.1.4.1.55555.2",
                                         "1.3.6.1.4.1.55555.1.99"};
  std::vector<std::string> expected;
  for (const std::string& oid : oids) expected.push_back(real_walk(oid));
  auto walks = library(64);
  ASSERT_NE(walks, nullptr);
  const int kWalks = 200;
  for (int i = 0; i < kWalks; ++i) walks->start(request(agent(), oids[i % oids.size()]), {});
  std::vector<std::thread> takers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    takers.emplace_back([&, t] {
      for (int i = t; i < kWalks; i += 4) {
        SnmpWalkAnswer answer = walks->walk(request(agent(), oids[i % oids.size()]));
        if (answer.text != expected[i % oids.size()] || answer.timed_out || answer.not_asked) wrong[t]++;
      }
    });
  }
  for (std::thread& t : takers) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "taker " << t;

  // Walks started and never taken, and walks still running, end with the set.
  for (int i = 0; i < 20; ++i) walks->start(request(silent(), "1.3.6.1.2.1.1"), {});
  walks.reset();
}

// Sockets numbered past 1024 (no fd_set anywhere).
TEST_F(LibraryWalks, WalksWithDescriptorsPastSelectsLimit) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 1300) GTEST_SKIP() << "the descriptor limit is below 1300";
  if (limit.rlim_cur < 1300) {
    limit.rlim_cur = 1300;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> held;
  while (held.size() < 1100) {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  std::string expected = real_walk("1.3.6.1.2.1.1.1");
  {
    auto walks = library(4);
    ASSERT_NE(walks, nullptr);
    EXPECT_EQ(walks->walk(request(agent(), "1.3.6.1.2.1.1.1")).text, expected);
  }
  for (int fd : held) close(fd);
}

// Error statuses: snmpwalk prints "End of MIB" for noSuchName and nothing on
// its standard output for the others (its error goes to standard error).
TEST_F(LibraryWalks, ErrorStatusesAsSnmpwalkPrintsThem) {
  int port = free_udp_port();
  ASSERT_GT(port, 0);
  write_file(dir_ + "/errors.py", kErrorAgentScript);
  std::string ready = dir_ + "/errors.ready";
  std::vector<std::string> args = {python_, dir_ + "/errors.py", std::to_string(port), ready};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  for (int look = 0; look < 100 && access(ready.c_str(), F_OK) != 0; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string address = "127.0.0.1:" + std::to_string(port);
  {
    auto walks = library(4);
    ASSERT_NE(walks, nullptr);
    for (const char* community : {"nosuchname", "generr", "toobig"}) {
      SCOPED_TRACE(community);
      SnmpWalkAnswer answer = walks->walk(request(address, "1.3.6.1.2.1.1", community));
      EXPECT_FALSE(answer.not_asked || answer.timed_out) << answer.reason;
      EXPECT_EQ(answer.text, real_walk("1.3.6.1.2.1.1", address, community));
    }
    EXPECT_EQ(walks->walk(request(address, "1.3.6.1.2.1.1", "nosuchname")).text, "End of MIB\n");
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Addresses that are not dotted IPv4 are never asked; the set answers why.
TEST_F(LibraryWalks, AddressThatIsNotDottedIsNotAsked) {
  auto walks = library(4);
  ASSERT_NE(walks, nullptr);
  for (const char* address :
       {"", "radio.example", "1.2.3", "1.2.3.4.5", "01.2.3.4", "1.2.3.256", "127.0.0.1:0", "127.0.0.1:65536",
        "127.0.0.1:", "127.0.0.1 ", "udp:127.0.0.1", "tcp:127.0.0.1:161", "127.0.0.1:161:1", "-c", "127.0.0.1\n"}) {
    SCOPED_TRACE(address);
    SnmpWalkAnswer answer = walks->walk(request(address, "1.3.6.1.2.1.1.1"));
    EXPECT_TRUE(answer.not_asked);
    EXPECT_FALSE(answer.reason.empty());
    EXPECT_EQ(answer.text, "");
  }
  // The set goes on serving after refusals.
  EXPECT_EQ(walks->walk(request(agent(), "1.3.6.1.2.1.1.5")).text, "\"radio\"\n");
  // One set at a time in a process.
  std::string error;
  EXPECT_EQ(make_library_walks(2, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vantrel
