#include "run/pass_start.h"

#include <gtest/gtest.h>

#include "run/run_loop.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;
using testing::TestPlatform;

TEST(PassStart, AnswerZeroQuits) {
  TempWorkDir dir;
  TestPlatform t;
  Session s;
  t.console.type_line("0");
  EXPECT_EQ(run_vantrel(s, t.platform), 0);
  EXPECT_EQ(t.console.title(), "Vantrel - AP/CPE Manager - Version 0.99t");
}

}  // namespace
}  // namespace vantrel
