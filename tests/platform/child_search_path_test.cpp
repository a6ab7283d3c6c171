// The PATH of the programs vantrel starts: the system's folders first, then
// the helper folder, then the working directory, whatever our own PATH holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/processes/posix_processes.h"

namespace vantrel {
namespace {

TEST(ChildSearchPath, SystemFoldersThenHelpersThenWorkingDirectory) {
  struct Case {
    const char* what;
    const char* path;
    const char* helpers;
    const char* expected;
  };
  const Case cases[] = {
      {"the usual PATH", "/usr/local/bin:/usr/bin:/bin", "/usr/libexec/vantrel",
       "/usr/local/bin:/usr/bin:/bin:/usr/libexec/vantrel:/site"},
      {"no helper folder", "/usr/bin:/bin", "", "/usr/bin:/bin:/site"},
      {"unset or empty PATH: the default", "", "/h", "/usr/local/bin:/usr/bin:/bin:/h:/site"},
      // ".", an empty entry and a relative one all name the working directory
      // or folders in it, which must not come before the system's.
      {"the working directory named early", ".:/usr/bin::bin:/sbin:", "/h", "/usr/bin:/sbin:/h:/site"},
      {"a PATH of only relative entries", ".:tools", "/h", "/h:/site"},
  };
  for (const Case& c : cases) EXPECT_EQ(child_search_path(c.path, c.helpers, "/site"), c.expected) << c.what;
}

TEST(ChildSearchPath, HelperFolderBesideTheInstalledBinary) {
  char base[] = "/tmp/vantrel-helpers-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string prefix = base;
  mkdir((prefix + "/bin").c_str(), 0755);
  EXPECT_EQ(helper_directory_of(prefix + "/bin/vantrel"), "") << "no helper folder installed";

  mkdir((prefix + "/libexec").c_str(), 0755);
  mkdir((prefix + "/libexec/vantrel").c_str(), 0755);
  EXPECT_EQ(helper_directory_of(prefix + "/bin/vantrel"), prefix + "/libexec/vantrel");

  rmdir((prefix + "/libexec/vantrel").c_str());
  rmdir((prefix + "/libexec").c_str());
  rmdir((prefix + "/bin").c_str());
  rmdir(base);
}

}  // namespace
}  // namespace vantrel
