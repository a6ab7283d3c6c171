#include "interrogation/command_runner.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/memory_console.h"

namespace vantrel {
namespace {

using testing::FakeProcesses;
using testing::MemoryConsole;
using testing::TempWorkDir;

TEST(LineEnds, LoneLineFeedsBecomeCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},  // already CR LF: unchanged
      {"\n\n", "\r\n\r\n"},
      {"a\rb\n", "a\rb\r\n"},  // a lone CR stays
      {"a\r\r\nb", "a\r\r\nb"},
      {"no end", "no end"},
      // Only line ends change: an LF inside a double-quoted field stays.
      {"\"a\nb\"\n", "\"a\nb\"\r\n"},
      {"x,\"a\n\nb\",y\n", "x,\"a\n\nb\",y\r\n"},
      {"  \"a\nb\" \t\nc\n", "  \"a\nb\" \t\r\nc\r\n"},  // blanks before and after the quotes
      {"\"a\"\"b\nc\"\n", "\"a\"\"b\nc\"\r\n"},          // a second quoted field right after one
      {"\"a\r\nb\nc\"\n", "\"a\r\nb\nc\"\r\n"},
      {"\"open\nto the end", "\"open\nto the end"},  // never closed: the value runs on
      {"x\"a\nb\"\n", "x\"a\r\nb\"\r\n"},            // a quote inside a field quotes nothing
      {"STRING: \"a\nb\"\n", "STRING: \"a\r\nb\"\r\n"},
      {"\tx\"a\nb\n", "\tx\"a\r\nb\r\n"},              // a tab begins an unquoted field
      {"\"q\"\n\"r\ns\"\n", "\"q\"\r\n\"r\ns\"\r\n"},  // each line's quoted field
  };
  for (const Case& c : cases) EXPECT_EQ(with_crlf_line_ends(c.in), c.out) << c.in;
}

// run_query against a tool that writes `answer` into the output file (or no
// file at all): the fields read back.
class RunQuery : public ::testing::Test {
 protected:
  std::vector<std::string> fields_of(const char* answer, int count) {
    processes.on_run = [&](const std::string&) {
      if (answer != nullptr) dir.write("tmp/192.0.2.5.temp.txt", answer);
    };
    FieldReader reader = run_query(processes, console, "192.0.2.5", kIdentifyKind, "tool > tmp/192.0.2.5.temp.txt");
    std::vector<std::string> fields;
    for (int i = 0; i < count; ++i) fields.push_back(reader.read_field());
    return fields;
  }
  TempWorkDir dir;
  FakeProcesses processes;
  MemoryConsole console;
};

TEST_F(RunQuery, AnswersReadAsFields) {
  using V = std::vector<std::string>;
  dir.make_dir("tmp");
  EXPECT_EQ(fields_of("one,two\r\nthree\r\n", 4), (V{"one", "two", "three", ""}));
  EXPECT_EQ(fields_of("\"a,b\"\r\nnext\r\n", 3), (V{"a,b", "next", ""}));
  // LF-only lines (as every Linux tool writes them) are lines all the same.
  EXPECT_EQ(fields_of("1\n\"00 0D 4B 1A 2B 3C \"\n2\n", 4), (V{"1", "00 0D 4B 1A 2B 3C ", "2", ""}));
  EXPECT_EQ(dir.read("tmp/192.0.2.5.temp.txt"), "1\r\n\"00 0D 4B 1A 2B 3C \"\r\n2\r\n");
  EXPECT_EQ(fields_of("", 2), (V{"", ""}));
  EXPECT_EQ(fields_of(nullptr, 2), (V{"", ""}));  // the tool never ran
  EXPECT_EQ(processes.waited.back(), "tool > tmp/192.0.2.5.temp.txt");
}

// An answer beyond the limit is read in part and left as the tool wrote it.
TEST_F(RunQuery, HugeAnswerIsReadInPartAndNotRewritten) {
  dir.make_dir("tmp");
  std::string huge = "1\n\"00 0D\"\n" + std::string(2 * kMaxFileBytes, 'z') + "\n";
  using V = std::vector<std::string>;
  EXPECT_EQ(fields_of(huge.c_str(), 3), (V{"1", "00 0D", std::string(kMaxFieldBytes, 'z')}));
  EXPECT_EQ(dir.read("tmp/192.0.2.5.temp.txt"), huge);
}

TEST(ScratchFolder, MakeTmpIgnoresFailure) {
  TempWorkDir dir;
  RealFiles files;
  make_tmp(files);
  EXPECT_TRUE(files.folder_exists("tmp"));
  dir.write("tmp/a.txt", "x");
  make_tmp(files);  // exists already
  EXPECT_TRUE(dir.exists("tmp/a.txt"));
}

TEST(ScratchFolder, CleanTmpOnRealFiles) {
  TempWorkDir dir;
  RealFiles files;
  clean_tmp(files);  // no folder: nothing happens
  dir.make_dir("tmp/sub.txt");
  for (const char* name : {"a.txt", "b.bat", ".hidden.txt", "c.dat", "d.TXT", "e.txt.bak", "f.txt"})
    dir.write(std::string("tmp/") + name, "x");
  clean_tmp(files);
  for (const char* gone : {"a.txt", "b.bat", "f.txt"}) EXPECT_FALSE(dir.exists(std::string("tmp/") + gone)) << gone;
  for (const char* kept : {".hidden.txt", "c.dat", "d.TXT", "e.txt.bak", "sub.txt"})
    EXPECT_TRUE(dir.exists(std::string("tmp/") + kept)) << kept;
}

// A listing in a fixed order, some files refusing removal.
class ScriptedFiles : public testing::MemoryFiles {
 public:
  std::vector<DirEntry> list_folder(const std::string& folder) override {
    listed.push_back(folder);
    return entries;
  }
  bool remove_file(const std::string& path) override {
    removed.push_back(path);
    return path.find("locked") == std::string::npos;
  }
  bool make_folder(const std::string&) override { return false; }

  std::vector<DirEntry> entries;
  std::vector<std::string> listed, removed;
};

TEST(ScratchFolder, CleanTmpOrderAndFirstFailure) {
  ScriptedFiles files;
  files.entries = {
      {"1.txt", true, false},    {"x.bat", true, false}, {"locked.txt", true, false}, {"2.txt", true, false},
      {"dir.txt", false, false}, {".h.bat", true, true}, {"locked.bat", true, false}, {"y.bat", true, false},
  };
  clean_tmp(files);
  EXPECT_EQ(files.listed, (std::vector<std::string>{"tmp", "tmp"}));
  // .bat first, stopping at the locked one; then .txt, stopping likewise.
  EXPECT_EQ(files.removed, (std::vector<std::string>{"tmp/x.bat", "tmp/locked.bat", "tmp/1.txt", "tmp/locked.txt"}));
  make_tmp(files);  // a failure to make it is no error
}

}  // namespace
}  // namespace vantrel
