// Outside programs through /bin/sh. Programs are found
// along our PATH first, then in our helper folder (putty.exe, notepad.exe,
// vuvaravozid.exe), then in the working directory, where the vendor's
// starutil lives beside the site: a file planted in a site folder never runs
// in place of a system tool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes/processes.h"
#include "platform/result.h"
#include "screen/console.h"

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
  // Whatever the tool leaves behind outside its group (setsid, a double
  // fork) comes to us as its parent ends, we being the child subreaper
  // (become_child_subreaper), and is ended (end_orphans) before the next
  // tool is started in its place.
  int run_and_wait(const std::string& command_line, Console& console) override;
  // As run_and_wait, as "exec " + the command line, its standard output the
  // answer file we create (open_answer_file) and its standard error the
  // terminal. Past the deadline its group is ended. Tried again like a start
  // that lacks resources, for at most kStartRetryMs: an answer file that
  // cannot be made for want of descriptors, and a shell that says it could
  // not fork or start the tool for want of processes, memory or files
  // (shell_lacked_resources). After that the tool is not asked, and the end
  // says why.
  ToolEnd run_tool(const ToolRun& run, Console& console) override;
  // /bin/sh -c command_line in a session of its own, standard streams on
  // /dev/null; never waited for or ended, reaped once it has ended.
  void launch(const std::string& command_line) override;

  // How long a start that lacks resources is tried again.
  static constexpr int kStartRetryMs = 60'000;

 private:
  struct Child {
    int status = kNotStarted;
    int start_error = 0;     // why it could not be started
    bool timed_out = false;  // ended at its deadline
    std::string shown;       // the start of what it wrote on its terminal
  };
  // The run of run_and_wait, standard output on `output_fd` (-1: the
  // terminal), the starts tried again until `give_up_at`.
  Child run_child(const std::string& command_line, int output_fd, int deadline_seconds, Console& console,
                  std::chrono::steady_clock::time_point give_up_at);
  // Waits until a tool of ours ends or `pause_ms` has passed.
  void wait_for_a_tool_to_end(int pause_ms);
  // After a start that failed with `error`: when that was a shortage of
  // descriptors, terminals or processes and `give_up_at` is still ahead,
  // waits for one of our tools to end (or *pause_ms, doubled each time up
  // to half a second) and returns true: try again.
  bool wait_to_retry(int error, std::chrono::steady_clock::time_point give_up_at, int* pause_ms);
  void tool_ended();

  Console& console_;
  std::mutex tools_mutex_;
  std::condition_variable tool_ended_;
  long tools_ended_ = 0;  // tools ended so far
};

// Whether a tool that ended with `status`, having written `terminal_output`
// on its terminal, was kept from running by its shell's want of processes,
// memory or descriptors ("Cannot fork", "Resource temporarily unavailable",
// "Too many open files"), rather than having run and failed: a status other
// than 0 together with such a message.
bool shell_lacked_resources(int status, std::string_view terminal_output);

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

// Whether the program `program` may be run; the failure says why not: a
// name with a "/" is a file of the site (geckoclean/geckocleancli.exe); a
// bare name is looked for as the tools' shell looks for it
// (child_search_path), and when the one found is in the working folder it
// is checked. Either must be owned by the operator or root, in folders no
// other user can change, and writable by no other user (used_file_hazard,
// whose failure it gives).
Result<void> site_program_hazard(std::string_view program);
// The installed documentation folder of our binary (share/doc/vantrel
// beside its bin/), "" when there is none.
std::string doc_directory();
// The helper folder of the binary at the absolute path binary
// (PREFIX/libexec/vantrel for PREFIX/bin/vantrel), resolved; "" when that
// folder is not there.
std::string helper_directory_of(const std::string& binary);

}  // namespace vantrel
