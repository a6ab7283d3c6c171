// The Files seam: the real files (in a working folder of the test's own)
// and the tests' in-memory ones answer every operation alike, and the file
// functions behind them give their failures as errno and sentence.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_bytes.h"
#include "platform/files/real_files.h"
#include "support/fakes.h"
#include "support/memory_files.h"

namespace vantrel {
namespace {

// One step against a Files: what it answered, as text.
struct Operation {
  const char* what;
  std::function<std::string(Files&)> run;
};

std::string read_text(Files& files, const std::string& path, size_t limit = kMaxFileBytes) {
  Result<FileStart> got = files.read(path, limit);
  if (!got) return "failed errno " + std::to_string(got.failure().error) + ": " + got.failure().sentence;
  return std::string(got->whole ? "whole " : "start ") + "'" + got->bytes + "'";
}

std::string listing(Files& files, const std::string& folder) {
  std::vector<std::string> names;
  for (const DirEntry& e : files.list_folder(folder)) {
    names.push_back(e.name + (e.is_plain_file ? "" : "/") + (e.hidden ? " hidden" : ""));
  }
  std::sort(names.begin(), names.end());  // the real order is the file system's
  std::string out;
  for (const std::string& name : names) out += name + ";";
  return out;
}

std::string yes(bool b) { return b ? "yes" : "no"; }

std::string saved(Files& files, const std::string& path, const std::string& bytes) {
  Result<void> done = files.replace(path, bytes);
  return done ? "saved" : "failed errno " + std::to_string(done.failure().error) + ": not saved";
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      {"read a missing file", [](Files& f) { return read_text(f, "network/Aliens.dat"); }},
      {"no folder yet", [](Files& f) { return yes(f.folder_exists("network")) + " " + yes(f.exists("network")); }},
      {"save into a missing folder", [](Files& f) { return yes(f.replace("network/Aliens.dat", "x").ok()); }},
      {"make the folder", [](Files& f) { return yes(f.make_folder("network")); }},
      {"make it again", [](Files& f) { return yes(f.make_folder("network")); }},
      {"make one under a missing one", [](Files& f) { return yes(f.make_folder("none/sub")); }},
      {"save a new file", [](Files& f) { return saved(f, "network/Aliens.dat", "a\r\nb\r\n"); }},
      {"read it back", [](Files& f) { return read_text(f, "network/Aliens.dat"); }},
      {"read its start", [](Files& f) { return read_text(f, "network/Aliens.dat", 3); }},
      {"read exactly its length", [](Files& f) { return read_text(f, "network/Aliens.dat", 6); }},
      {"replace it", [](Files& f) { return saved(f, "network/Aliens.dat", "c\r\n"); }},
      {"read the new bytes", [](Files& f) { return read_text(f, "network/Aliens.dat"); }},
      {"save in the working folder", [](Files& f) { return saved(f, "vantrel.ini", "community\r\n"); }},
      {"save a hidden one", [](Files& f) { return saved(f, "network/.hidden", ""); }},
      {"a folder in it", [](Files& f) { return yes(f.make_folder("network/old")); }},
      {"list the folder", [](Files& f) { return listing(f, "network"); }},
      {"read a folder", [](Files& f) { return yes(f.read("network/old").ok()); }},
      {"remove a folder as a file", [](Files& f) { return yes(f.remove_file("network/old")); }},
      {"remove the file", [](Files& f) { return yes(f.remove_file("network/Aliens.dat")); }},
      {"remove it again", [](Files& f) { return yes(f.remove_file("network/Aliens.dat")); }},
      {"gone", [](Files& f) { return yes(f.exists("network/Aliens.dat")) + " " + read_text(f, "network/Aliens.dat"); }},
      {"list what is left", [](Files& f) { return listing(f, "network"); }},
      {"list a missing folder", [](Files& f) { return listing(f, "none"); }},
      {"the folder still there", [](Files& f) { return yes(f.folder_exists("network")) + yes(f.exists("network")); }},
  };
  return table;
}

TEST(FilesSeam, MemoryFilesAnswerAsTheRealOnes) {
  std::vector<std::string> real_answers;
  {
    testing::TempWorkDir dir;  // the real files in a folder of their own
    RealFiles real;
    for (const Operation& op : operations()) real_answers.push_back(op.run(real));
  }
  testing::MemoryFiles memory;
  for (size_t i = 0; i < operations().size(); ++i) {
    EXPECT_EQ(operations()[i].run(memory), real_answers[i]) << operations()[i].what;
  }
  // The table means something: the missing file and the listing are what
  // the real ones gave.
  EXPECT_EQ(real_answers[0], "failed errno " + std::to_string(ENOENT) + ": " + std::strerror(ENOENT));
  EXPECT_EQ(real_answers[15], ".hidden hidden;Aliens.dat;old/;");
}

// The failures of the file functions: the errno the callers branch on and
// the sentence the operator reads.
TEST(FileBytes, FailuresCarryTheErrnoAndTheSentence) {
  testing::TempWorkDir dir;
  dir.make_dir("network");
  ASSERT_EQ(mkfifo("network/pipe", 0644), 0);
  dir.write("network/list", "one\r\ntwo\r\n");

  Result<FileStart> fifo = read_start("network/pipe");
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.failure().error, EINVAL);
  EXPECT_EQ(fifo.failure().sentence, "'network/pipe' is a FIFO, not a plain file");

  Result<OwnedBytes> owned = read_owned_file("network/missing", kMaxFileBytes);
  ASSERT_FALSE(owned.ok());
  EXPECT_EQ(owned.failure().error, ENOENT);
  owned = read_owned_file("network/list", kMaxFileBytes);
  ASSERT_TRUE(owned.ok());
  EXPECT_EQ(owned->bytes, "one\r\ntwo\r\n");
  EXPECT_FALSE(owned->others_write);
  ASSERT_EQ(chmod("network/list", 0666), 0);
  EXPECT_TRUE(read_owned_file("network/list", kMaxFileBytes)->others_write);

  // The older form keeps its errno for the callers that read it.
  std::string error;
  errno = 0;
  EXPECT_FALSE(read_file_start("network/missing", kMaxFileBytes, nullptr, Links::kTrusted, &error));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(error, std::strerror(ENOENT));

  EXPECT_TRUE(append_whole_line("network/log", "a\n").ok());
  EXPECT_TRUE(append_whole_line("network/log", "b\n").ok());
  EXPECT_EQ(dir.read("network/log"), "a\nb\n");
  Result<void> appended = append_whole_line("network/pipe", "c\n");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.failure().sentence, "'network/pipe' is a FIFO, not a plain file");
  appended = append_whole_line("gone/log", "c\n");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.failure().error, ENOENT);
}

TEST(Result, HoldsAValueOrAFailure) {
  Result<std::string> value(std::string("bytes"));
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(*value, "bytes");
  EXPECT_EQ(value->size(), 5u);
  Result<std::string> failed(Failure{EACCES, "'x': Permission denied"});
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.failure().error, EACCES);
  EXPECT_EQ(failed.failure().sentence, "'x': Permission denied");
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> not_done(Failure{0, "the disk is full"});
  EXPECT_FALSE(not_done.ok());
  EXPECT_EQ(not_done.failure().sentence, "the disk is full");
}

}  // namespace
}  // namespace vantrel
