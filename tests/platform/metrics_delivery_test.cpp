/*
 * Runs deliver_metrics against real files in a scratch folder and checks what lands in the
 * textfile folder, what is reported back and what stays untouched. The fixture builds both
 * folders, with an earlier delivery already in place, and fills the request that each test then
 * changes or passes on. A test writes or plants something at source(), delivers, and compares
 * installed() with the earlier or the expected text. Cases that need files of a second user run
 * only as root.
 */
#include "platform/files/metrics_delivery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so a missing delivery shows up as a text
// mismatch and not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step looks at it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A service folder and a textfile folder in a scratch folder, the textfile
// folder holding an earlier delivery and another collector's file.
class MetricsDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vantrel-delivery-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    top_ = name;
    fs::create_directories(top_ / "service" / "metrics");
    fs::create_directories(top_ / "textfile");
    write_text(installed(), "vantrel_report_exit_status{site=\"north\"} 0\n# EOF\n");
    write_text(top_ / "textfile" / "apt.prom", "apt_upgrades_pending 0\n");
    what_.from_folder = (top_ / "service" / "metrics").string();
    what_.to_folder = (top_ / "textfile").string();
    what_.site = "north";
    // The user running the test plays the service user, so whatever write_text makes counts as the
    // service's own file; a case that wants a foreign owner has to chown it.
    what_.service_uid = geteuid();
  }
  // remove_all removes a link itself and doesn't follow it, so links planted by a test are cleaned
  // up like plain files.
  void TearDown() override { fs::remove_all(top_); }

  fs::path source() const { return top_ / "service" / "metrics" / "north.prom"; }
  fs::path installed() const { return top_ / "textfile" / "vantrel-north.prom"; }
  // Directory order is unspecified, so callers compare the length of this text and not the text
  // itself; two files give 18 + 1 + 8 + 1 = 28 characters.
  std::string listing() const {
    std::string names;
    for (const auto& entry : fs::directory_iterator(top_ / "textfile")) {
      names += entry.path().filename().string() + " ";
    }
    return names;
  }

  fs::path top_;
  MetricsDelivery what_;
};

TEST_F(MetricsDeliveryTest, InstallsOnlyVantrelSeriesAsAPlainFileWithTheRunsTime) {
  write_text(source(),
             "# HELP vantrel_radio_up Whether the radio answered.\n"
             "# TYPE vantrel_radio_up gauge\n"
             "vantrel_radio_up{site=\"north\",prefix=\"10.0.0\",address=\"10.0.0.1\"} 1\n"
             "node_textfile_mtime_seconds{file=\"apt.prom\"} 0\n"  // a forged series
             "# TYPE apt_upgrades_pending gauge\n"
             "apt_upgrades_pending 99\n"
             "# EOF\n");
  struct stat before {};
  ASSERT_EQ(stat(source().c_str(), &before), 0);
  // The first entry is the access time, the second the modification time. A fixed moment in the
  // past can't be mistaken for the time of the delivery itself.
  timespec old_times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, source().c_str(), old_times, 0), 0);

  Result<Delivery> done = deliver_metrics(what_);
  ASSERT_TRUE(done.ok()) << done.failure().sentence;
  EXPECT_EQ(done->result, Delivered::kInstalled);
  // The three are the node_textfile sample, the TYPE comment of apt_upgrades_pending and its
  // sample: a comment line goes by the metric it names. The closing EOF line is kept and not
  // counted.
  EXPECT_EQ(done->dropped, 3u);
  EXPECT_EQ(read_text(installed()),
            "# HELP vantrel_radio_up Whether the radio answered.\n"
            "# TYPE vantrel_radio_up gauge\n"
            "vantrel_radio_up{site=\"north\",prefix=\"10.0.0\",address=\"10.0.0.1\"} 1\n"
            "# EOF\n");
  struct stat st {};
  ASSERT_EQ(lstat(installed().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask takes in the setuid, setgid and sticky bits, so these must be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  // No copy left beside it; the other collector's file untouched.
  EXPECT_EQ(listing().size(), std::string("vantrel-north.prom apt.prom ").size()) << listing();
  EXPECT_EQ(read_text(top_ / "textfile" / "apt.prom"), "apt_upgrades_pending 0\n");
}

TEST_F(MetricsDeliveryTest, ARunThatWroteNothingOrNoTextfileFolderLeavesEverythingAsItWas) {
  struct stat before {};
  ASSERT_EQ(stat(installed().c_str(), &before), 0);
  // No test step has written source() yet, which counts as a success with its own result and not
  // as a failure.
  Result<Delivery> done = deliver_metrics(what_);
  ASSERT_TRUE(done.ok()) << done.failure().sentence;
  EXPECT_EQ(done->result, Delivered::kNothingWritten);
  struct stat after {};
  ASSERT_EQ(stat(installed().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // Nanoseconds are compared too, because a rewrite with the same bytes within the same second
  // would pass on seconds alone.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  write_text(source(), "vantrel_report_exit_status{site=\"north\"} 0\n");
  // The source now exists, so only the missing target folder can decide the result; it must not be
  // created on the way.
  what_.to_folder = (top_ / "no-node-exporter").string();
  done = deliver_metrics(what_);
  ASSERT_TRUE(done.ok()) << done.failure().sentence;
  EXPECT_EQ(done->result, Delivered::kNoTextfileFolder);
  EXPECT_FALSE(fs::exists(top_ / "no-node-exporter"));
}

// What the service user (or whoever owns a folder on the way) could plant
// to make root read or write another file: each is refused, and the
// installed file is left as it was.
TEST_F(MetricsDeliveryTest, RefusesWhatAnotherUserCouldPointElsewhere) {
  // Another user's file, made anew in each case's scratch folder.
  auto secret = [&] {
    // The line carries the vantrel prefix, so filtering by name would let it through: only the
    // check of the file itself can keep it out of the installed text.
    write_text(top_ / "secret", "vantrel_secret 1\n");
    return top_ / "secret";
  };
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* said;
    bool needs_root;
  };
  // The plant functions read top_ when called, not when the table is built, so they act on the
  // folder that the loop has just made. The texts in the third column are fragments looked for in
  // the failure sentence.
  const Case cases[] = {
      {"a link as the metrics file", [&] { fs::create_symlink(secret(), source()); }, "it is a link", false},
      {"a second name of another file", [&] { fs::create_hard_link(secret(), source()); }, "hard links", false},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(source().c_str(), 0644), 0); }, "a FIFO", false},
      {"a folder", [&] { fs::create_directory(source()); }, "a folder", false},
      {"a file of another user",
       [&] {
         write_text(source(), "vantrel_radio_up 1\n");
         ASSERT_EQ(chown(source().c_str(), 65534, 65534), 0);
       },
       "owned by", true},
      {"the metrics folder a link of another user",
       [&] {
         fs::remove_all(top_ / "service" / "metrics");
         fs::create_directories(top_ / "elsewhere");
         write_text(top_ / "elsewhere" / "north.prom", "vantrel_radio_up 1\n");
         fs::create_directory_symlink(top_ / "elsewhere", top_ / "service" / "metrics");
         // lchown changes the owner of the link; chown would follow it and change the folder
         // behind it.
         ASSERT_EQ(lchown((top_ / "service" / "metrics").c_str(), 65534, 65534), 0);
       },
       "a link owned by", true},
      {"the textfile folder a link of another user",
       [&] {
         write_text(source(), "vantrel_radio_up 1\n");
         fs::rename(top_ / "textfile", top_ / "real-textfile");
         fs::create_directory_symlink(top_ / "real-textfile", top_ / "textfile");
         ASSERT_EQ(lchown((top_ / "textfile").c_str(), 65534, 65534), 0);
       },
       "a link owned by", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Skips the single case and not the test, so an ordinary user still runs the first four of the
    // seven.
    if (c.needs_root && !root) continue;
    // gtest sets the fixture up once per test, so each case renews it by hand. SetUp also points
    // what_ at the new folder, and gtest's own TearDown removes the last one.
    TearDown();
    SetUp();
    c.plant();
    Result<Delivery> done = deliver_metrics(what_);
    ASSERT_FALSE(done.ok());
    const std::string& error = done.failure().sentence;
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // The last case renames the textfile folder, so the earlier delivery is then read under its
    // new name, without going through the planted link.
    fs::path real_installed =
        fs::exists(top_ / "real-textfile") ? top_ / "real-textfile" / "vantrel-north.prom" : installed();
    EXPECT_EQ(read_text(real_installed), "vantrel_report_exit_status{site=\"north\"} 0\n# EOF\n");
  }
}

TEST_F(MetricsDeliveryTest, FollowsRootsLinksAndChecksTheSiteName) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of root's needs root";
  fs::rename(top_ / "textfile", top_ / "real-textfile");
  // The target is relative and so resolves beside the link, in the scratch folder. The layout is
  // that of the refused case above; only the owner of the link differs, here root.
  fs::create_directory_symlink("real-textfile", top_ / "textfile");
  write_text(source(), "vantrel_radio_up 1\n");
  Result<Delivery> done = deliver_metrics(what_);
  ASSERT_TRUE(done.ok()) << done.failure().sentence;
  // The source has no EOF line, and none is added.
  EXPECT_EQ(read_text(top_ / "real-textfile" / "vantrel-north.prom"), "vantrel_radio_up 1\n");

  // The site name becomes part of both file names, so a slash or a dot name could lead to another
  // folder.
  for (const char* bad : {"", ".", "..", "a/b", "../north", "north\n", "a b"}) {
    what_.site = bad;
    EXPECT_FALSE(deliver_metrics(what_).ok()) << bad;
    EXPECT_EQ(deliver_metrics(what_).failure().error, EINVAL) << bad;
  }
  EXPECT_TRUE(valid_site_name("north-2.a_b"));
  // This pins 65 characters as too long, but not where the limit lies.
  EXPECT_FALSE(valid_site_name(std::string(65, 'a')));
}

}  // namespace
}  // namespace vantrel
