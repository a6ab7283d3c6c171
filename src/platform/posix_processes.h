// Outside programs through /bin/sh. Programs are found
// along our PATH first, then in our helper folder (putty.exe, notepad.exe,
// vuvaravozid.exe), then in the working directory, where the vendor's
// starutil lives beside the site: a file planted in a site folder never runs
// in place of a system tool.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/processes.h"

namespace vantrel {

class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(Console& console) : console_(console) {}
  // /bin/sh -c command_line in a session and process group of its own,
  // standard input on /dev/null, standard output and error on a 115 x 45
  // pseudo-terminal of ours that is its controlling terminal (so the group
  // gets the hang-up when we are gone, however we end). What it writes there
  // is drawn on `console` as it comes; our own terminal is never handed to
  // it and stays in our mode. Reading that terminal gives end of file, as
  // often as the tool asks. The group is in the child-group registry while
  // it runs, and when the shell ends, whatever is left of its group is
  // ended (SIGKILL) before the shell is reaped. Safe to call from several
  // threads at once. When the system is out of what a start takes (open
  // files, terminals, processes, memory), the start waits until one of our
  // tools has ended, or a pause has passed, and is tried again, for at most
  // kStartRetryMs; only then does the tool run without a terminal, or not
  // at all.
  int run_and_wait(const std::string& command_line, Console& console) override;
  // /bin/sh -c command_line in a session of its own, standard streams on
  // /dev/null, orphaned at once (double fork) so it never becomes a zombie.
  void launch(const std::string& command_line) override;

  // How long a start that lacks resources is tried again.
  static constexpr int kStartRetryMs = 60'000;

 private:
  // Waits until a tool of ours ends or `pause_ms` has passed.
  void wait_for_a_tool_to_end(int pause_ms);
  void tool_ended();

  Console& console_;
  std::mutex tools_mutex_;
  std::condition_variable tool_ended_;
  long tools_ended_ = 0;  // tools ended so far
};

// Raises the soft limit of open files toward `wanted` (never above the hard
// limit, never lowered): many tools at once each hold a terminal and its
// descriptors.
void raise_open_files_limit(long wanted);

// Our environment with PATH = child_search_path(our PATH, helper_directory(),
// working directory).
std::vector<std::string> child_environment();

// PATH's absolute entries (a default search path when PATH is unset or
// empty), then helper_dir (when not empty), then cwd.
std::string child_search_path(std::string_view path, std::string_view helper_dir, std::string_view cwd);

// The helper folder of our binary: helper_directory_of(/proc/self/exe).
std::string helper_directory();

// Why the program `program` must not be run ("" when it may): a name with
// a "/" is a file of the site (geckoclean/geckocleancli.exe); a bare name
// is looked for as the tools' shell looks for it (child_search_path), and
// when the one found is in the working folder it is checked. Either must
// be owned by the operator or root, in folders no other user can change,
// and writable by no other user (used_file_hazard).
std::string site_program_hazard(std::string_view program);
// The installed documentation folder of our binary (share/doc/vantrel
// beside its bin/), "" when there is none.
std::string doc_directory();
// The helper folder of the binary at the absolute path binary
// (PREFIX/libexec/vantrel for PREFIX/bin/vantrel), resolved; "" when that
// folder is not there.
std::string helper_directory_of(const std::string& binary);

}  // namespace vantrel
