// A pass over a small simulated block: FakeProcesses plays the query tools by
// writing the answer file named after the command line's redirection.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "interrogation/identification.h"
#include "support/fakes.h"

namespace vantrel::testing {

// Real `snmpwalk -v 2c -Ov -Oq` output of the two device tables of one radio
// with two cards (captured from Net-SNMP 5.9.3 against snmpd): LF line ends,
// strings in double quotes, the MAC as a Hex-STRING with a trailing blank.
inline constexpr const char* kRealManagementAnswer = "1\n\"00 0D 4B 1A 2B 3C \"\n2\n87\n-61\n-96\n";
inline constexpr const char* kRealExtendedAnswer =
    "1\n2\n\"wlan1\"\n\"wlan2\"\n301\n302\n401\n402\n501\n502\n601\n602\n701\n702\n21\n22\n48\n42\n"
    "48\n60\n";

class InterrogationTest : public ::testing::Test {
 protected:
  InterrogationTest() {
    s.net_prefix = "192.0.2.";
    s.operating_mode = kModeFirmware;
    t.processes.on_run = [this](const std::string& command_line) { play_tool(command_line); };
  }

  // The answer file for address and kind (".temp", ".info", ".apinfo").
  // Both identification queries write ".temp": `snmp` answers the snmpwalk
  // one, `vendor` the starutil one.
  void snmp_answer(int octet, const std::string& text) { answers_["snmp" + key(octet, ".temp")] = text; }
  void vendor_answer(int octet, const std::string& text) { answers_["star" + key(octet, ".temp")] = text; }
  void management_answer(int octet, const std::string& text) { answers_["snmp" + key(octet, ".info")] = text; }
  void extended_answer(int octet, const std::string& text) { answers_["snmp" + key(octet, ".apinfo")] = text; }
  void alive(int octet) { s.host[octet].alive = 1; }

  Step run_pass() {
    t.console.clear_transcript();
    t.processes.waited.clear();
    return run_identification(s, t.platform);
  }

  std::string address(int octet) const { return s.net_prefix + std::to_string(octet); }

  TempWorkDir dir;
  TestPlatform t;
  Session s;

  // Like the shell: the redirection creates the file, empty when the tool
  // prints nothing. Safe for several tools at once (each writes its own file).
  void play_tool(const std::string& command_line) const {
    size_t at = command_line.rfind(" > ");
    if (at == std::string::npos) return;
    std::string target = command_line.substr(at + 3);
    std::string tool = command_line.substr(0, 4);
    auto it = answers_.find(tool + target);
    dir.write(target, it == answers_.end() ? "" : it->second);
  }

 private:
  std::string key(int octet, const std::string& kind) const { return "tmp/" + address(octet) + kind + ".txt"; }
  std::map<std::string, std::string> answers_;
};

}  // namespace vantrel::testing
