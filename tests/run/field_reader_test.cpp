#include "run/field_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace vantrel {
namespace {

std::vector<std::string> read_all(const std::string& bytes, int reads) {
  FieldReader reader = FieldReader::from_bytes(bytes);
  std::vector<std::string> fields;
  for (int i = 0; i < reads; ++i) fields.push_back(reader.read_field());
  return fields;
}

struct FieldCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> fields;  // the reads, in order; then one more read must give ""
};

TEST(FieldReader, ReadsByTheFieldRule) {
  const std::vector<FieldCase> cases = {
      {"comma splits a line", "alpha,beta\r\n", {"alpha", "beta"}},
      {"CR LF ends a field", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone separates nothing", "10.0.0.1\n10.0.0.2\n", {"10.0.0.110.0.0.2"}},
      {"tabs are dropped", "a\tb,c\r\n", {"ab", "c"}},
      {"leading blanks skipped, trailing kept", "   x  ,y\r\n", {"x  ", "y"}},
      {"quoted field keeps commas and line ends", "\"a,b\r\nc\",d\r\n", {"a,b\r\nc", "d"}},
      {"after a quote blanks, tabs and LF are skipped", "\"q\" \t\n,next\r\n", {"q", "next"}},
      {"quote then CR LF", "\"q\"\r\nnext\r\n", {"q", "next"}},
      {"unclosed quote runs to the end", "\"open, text\r\n", {"open, text\r\n"}},
      {"character 26 ends the file", "a,b\x1a,c\r\n", {"a", "b", "", ""}},
      {"empty line is one empty field", "\r\nx\r\n", {"", "x"}},
      {"last field without line end", "a,b", {"a", "b"}},
      {"CR alone ends a field", "a\rb", {"a", "b"}},
      {"empty file", "", {""}},
      {"blanks only", "    ", {""}},
      {"quote right after a field start", "x\"y\"\r\n", {"x\"y\""}},
  };
  for (const FieldCase& c : cases) {
    std::vector<std::string> expected = c.fields;
    expected.push_back("");
    EXPECT_EQ(read_all(c.bytes, static_cast<int>(expected.size())), expected) << c.name;
  }
}

TEST(FieldReader, EndTest) {
  FieldReader reader = FieldReader::from_bytes("a\r\n");
  EXPECT_FALSE(reader.at_end());
  EXPECT_EQ(reader.read_field(), "a");
  EXPECT_TRUE(reader.at_end());
  EXPECT_TRUE(FieldReader::from_bytes("\x1arest").at_end());
}

TEST(FieldReader, MissingFileReadsEmpty) {
  testing::TempWorkDir dir;
  FieldReader reader("no-such-file.txt");
  EXPECT_FALSE(reader.is_open());
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.read_field(), "");
  EXPECT_EQ(reader.read_field(), "");
}

TEST(FieldReader, ReadsARealFile) {
  testing::TempWorkDir dir;
  dir.write("answer.txt", "\"Radio, 2.5\"\r\nsecond\r\n");
  FieldReader reader("answer.txt");
  EXPECT_TRUE(reader.is_open());
  EXPECT_EQ(reader.read_field(), "Radio, 2.5");
  EXPECT_EQ(reader.read_field(), "second");
  EXPECT_EQ(reader.read_field(), "");
}

// Files as Linux editors and tools leave them read like CR LF files.
TEST(FieldReader, FileWithLinuxLineEndsReadsAsLines) {
  testing::TempWorkDir dir;
  dir.write("list.txt", "a,b\n\nc\r\n\"q\nr\"\nlast");
  FieldReader reader("list.txt");
  // The LF inside the quoted field is part of its value, not a line end.
  for (const char* want : {"a", "b", "", "c", "q\nr", "last", ""}) EXPECT_EQ(reader.read_field(), want);
}

// Past the limits the rest is ignored: no answer can make the reader hold
// more than kMaxFileBytes, nor one field more than kMaxFieldBytes.
TEST(FieldReader, LongFieldsAndFilesAreCut) {
  const std::string big(kMaxFieldBytes + 5000, 'x');
  std::vector<std::string> fields = read_all(big + ",next\r\n\"" + big + "\"\r\nafter\r\n", 4);
  EXPECT_EQ(fields[0], std::string(kMaxFieldBytes, 'x'));
  EXPECT_EQ(fields[1], "next");  // the rest of the long field is read past, not taken
  EXPECT_EQ(fields[2], std::string(kMaxFieldBytes, 'x'));
  EXPECT_EQ(fields[3], "after");

  testing::TempWorkDir dir;
  std::string file = "first\n" + std::string(kMaxFileBytes, 'y') + "\nbeyond\n";
  dir.write("answer.txt", file);
  bool whole = true;
  EXPECT_EQ(read_file_start("answer.txt", kMaxFileBytes, &whole)->size(), kMaxFileBytes);
  EXPECT_FALSE(whole);
  EXPECT_EQ(read_file_start("answer.txt", file.size(), &whole)->size(), file.size());
  EXPECT_TRUE(whole);
  FieldReader reader("answer.txt");
  EXPECT_EQ(reader.read_field(), "first");
  EXPECT_EQ(reader.read_field().size(), kMaxFieldBytes);
  EXPECT_EQ(reader.read_field(), "");  // "beyond" lies past the limit
  EXPECT_TRUE(reader.at_end());
}

}  // namespace
}  // namespace vantrel
