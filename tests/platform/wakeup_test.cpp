#include "platform/wakeup.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/processes/program_output.h"

namespace vantrel {
namespace {

// A wake-up given before the wait is kept; one from another thread ends a
// wait that is already blocked; several read as one.
TEST(Wakeup, KeepsAWakeAndEndsAWaitFromAnotherThread) {
  Wakeup wakeup;
  ASSERT_TRUE(wakeup.ok());
  wakeup.wake();
  wakeup.wake();
  EXPECT_TRUE(wakeup.wait());
  std::thread other([&] { wakeup.wake(); });
  EXPECT_TRUE(wakeup.wait());
  other.join();
}

// A program run without a shell: its output (bounded), a failure when it
// cannot be started or does not end with status 0.
TEST(ProgramOutput, GivesTheOutputOfAProgramThatSucceeds) {
  Result<std::string> printed = program_output({"printf", "%s|", "a b", ";echo x"}, 1024);
  ASSERT_TRUE(printed.ok()) << printed.failure().sentence;
  EXPECT_EQ(*printed, "a b|;echo x|");  // each argument whole, no shell

  Result<std::string> kept = program_output({"head", "-c", "200000", "/dev/zero"}, 10);
  ASSERT_TRUE(kept.ok());
  EXPECT_GE(kept->size(), 10u);  // the rest read past, never kept
  EXPECT_LE(kept->size(), 10u + 4096u);

  EXPECT_FALSE(program_output({"false"}, 1024).ok());
  EXPECT_FALSE(program_output({"vantrel-no-such-program-here"}, 1024).ok());
  EXPECT_FALSE(program_output({}, 1024).ok());
}

}  // namespace
}  // namespace vantrel
