#include "run/text.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Text, NumberText) {
  struct Case {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {12, kSingleDigits, " 12"},
      {0, kSingleDigits, " 0"},
      {-1, kSingleDigits, "-1"},
      {0.5, kSingleDigits, " 0.5"},
      {static_cast<float>(0.3), kSingleDigits, " 0.3"},
      {12.75, kDoubleDigits, " 12.75"},
      {7.3125, kDoubleDigits, " 7.3125"},
      {254, kSingleDigits, " 254"},
      {1234567, kSingleDigits, " 1234567"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value, c.digits), c.text) << c.value;
}

TEST(Text, FirstField) {
  struct Case {
    const char* line;
    const char* field;
  } cases[] = {
      {"2", "2"},   {"  3  , more", "3"}, {"\"a,b\" tail", "a,b"}, {"\"open", "open"}, {"", ""}, {"   ", ""},
      {" x ", "x"}, {",2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(first_field(c.line), c.field) << c.line;
}

TEST(Text, AnswerNumber) {
  struct Case {
    const char* line;
    int value;
  } cases[] = {
      {"2", 2},     {" 3 ,x", 3}, {"7", 7},   {"", 0},   {"abc", 0},  {"-1", -1}, {"2.5", 2},          {"3.5", 4},
      {"0.5", 0},   {"1.5", 2},   {"1,7", 1}, {"+2", 2}, {"2abc", 2}, {".7", 1},  {"99999999", 32767}, {"-", 0},
      {"\"3\"", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_number(c.line), c.value) << c.line;
}

TEST(Text, AlignmentAndZones) {
  EXPECT_EQ(right_align("12", 4), "  12");
  EXPECT_EQ(right_align("12345", 4), "1234");
  EXPECT_EQ(print_zone_padding(0).size(), 14u);
  EXPECT_EQ(print_zone_padding(12).size(), 2u);
  EXPECT_EQ(print_zone_padding(14).size(), 14u);
  EXPECT_EQ(print_zone_padding(17).size(), 11u);
}

}  // namespace
}  // namespace vantrel
