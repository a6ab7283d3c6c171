#include "batch/batch_fixture.h"

namespace vantrel {
namespace {

// The stand-in starutil leaves each device's script; the screen shows the
// first line of each up to a "#" or a comma, in the print zone after the
// address, and the downloads are removed afterwards.
TEST_F(BatchTest, ShowCbqScreen) {
  set_devices({{"192.0.2.5", "XR5", "", true},
               {"10.100.100.10", "XR5", "", true},  // " " + address fills a whole zone
               {"192.0.2.123", "XR5", "", true},
               {"192.0.2.200", "XR5", "", true},
               {"192.0.2.201", "XR5", "", false}});
  struct Script {
    const char* address;
    const char* bytes;  // nullptr: the download failed
  } scripts[] = {
      {"192.0.2.5", "tc qdisc add dev eth0 # root\nsecond line\n"},  // Linux line ends
      {"10.100.100.10", "# all comment\r\nrate 1\r\n"},
      {"192.0.2.123", "rate 10,burst 5\r\n"},
      {"192.0.2.200", nullptr},
  };
  p.processes.on_run = [&](const std::string& line) {
    for (const Script& sc : scripts) {
      if (sc.bytes && line.find(std::string(" ") + sc.address + " ") != std::string::npos) {
        dir.write(std::string("tmp/") + sc.address + ".cbq.txt", sc.bytes);
      }
    }
  };
  dir.make_dir("tmp");
  dir.write("tmp/192.0.2.201.cbq.txt", "left by an earlier run");
  dir.write("tmp/192.0.2.5.info.txt", "kept");
  p.console.push_key('k');

  EXPECT_EQ(show_cbq(s, p.platform), Step::kRebuildTable);
  EXPECT_EQ(p.processes.waited.size(), 8u);
  EXPECT_EQ(p.console.events_left(), 0u);

  const auto& c = p.console;
  auto padded = [](std::string text) { return text + std::string(40 - text.size(), ' '); };
  EXPECT_EQ(c.text_at(2, 1, 40), padded(" 192.0.2.5    tc qdisc add dev eth0"));
  EXPECT_EQ(c.text_at(3, 1, 40), padded(" 10.100.100.10"));
  EXPECT_EQ(c.text_at(4, 1, 40), padded(" 192.0.2.123  rate 10"));
  EXPECT_EQ(c.text_at(5, 1, 40), padded(" 192.0.2.200"));
  EXPECT_EQ(c.text_at(7, 1, 13), " Completed...");
  EXPECT_EQ(c.cell(2, 2).fg, kYellow);
  EXPECT_EQ(c.cell(2, 15).fg, kLightCyan);
  EXPECT_EQ(c.cell(7, 2).fg, kLightBlue);
  EXPECT_EQ(c.transcript().rfind("\n Fetching CBQ data from Selected CPE's.  (CTRL-C to Exit if it hangs...) \n", 0),
            0u);
  EXPECT_EQ(after("(CTRL-C to Exit if it hangs...) \n"),
            "\n 192.0.2.5    tc qdisc add dev eth0 \n 10.100.100.10" + std::string(14, ' ') +
                "\n"
                " 192.0.2.123  rate 10\n 192.0.2.200  \n\n Completed...\n\n");

  for (const char* gone :
       {"tmp/192.0.2.5.cbq.txt", "tmp/10.100.100.10.cbq.txt", "tmp/192.0.2.123.cbq.txt", "tmp/192.0.2.201.cbq.txt"}) {
    EXPECT_FALSE(dir.exists(gone)) << gone;
  }
  EXPECT_TRUE(dir.exists("tmp/192.0.2.5.info.txt"));
}

TEST_F(BatchTest, ShowCbqMakesTmpAndShowsProgress) {
  p.console.push_key('k');
  show_cbq(s, p.platform);
  EXPECT_TRUE(dir.exists("tmp"));
  EXPECT_EQ(p.processes.waited[0], "echo ' .'");
  EXPECT_EQ(p.console.clears(), 1);
}

}  // namespace
}  // namespace vantrel
