// Starting the query tools and reading their answers back: every answer is a
// file in the scratch folder "tmp", the tool's standard output.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/files.h"
#include "platform/processes/processes.h"
#include "run/field_reader.h"

namespace vantrel {

inline constexpr const char* kScratchFolder = "tmp";

// Query kinds, as they appear in the output file names.
inline constexpr const char* kIdentifyKind = ".temp";
inline constexpr const char* kManagementKind = ".info";
inline constexpr const char* kExtendedKind = ".apinfo";

// "tmp/" + address + kind + ".txt".
std::string query_file(std::string_view address, std::string_view kind);

// What became of one query: its tool passed its deadline, or could not be
// started at all (`reason` says why).
struct QueryOutcome {
  bool timed_out = false;
  bool not_asked = false;
  std::string reason;
};

// Runs a command line that ends with the redirection into
// query_file(address, kind), waits for it, gives the output file CR LF line
// ends and opens it. The answer file is made by us and given to the tool as
// its standard output (Processes::run_tool), the line without its
// redirection being what the shell runs: the tool's arguments are those of
// the line. A file the tool never wrote reads as "" throughout; so does the
// answer of a tool past `deadline_seconds` (0: none) or one that could not
// be started, which *outcome tells.
FieldReader run_query(Processes& processes, Console& console, std::string_view address, std::string_view kind,
                      const std::string& command_line, int deadline_seconds = 0, QueryOutcome* outcome = nullptr);

// Opens a file a tool wrote (a query answer, a downloaded script, a result
// file) for the field reader, after giving the file itself CR LF line ends.
// Only its first kMaxFileBytes are read (an answer that long is left as the
// tool wrote it). A missing file stays missing and reads as "" throughout;
// so does a link (never followed) or anything but a plain file.
FieldReader open_tool_answer(const std::string& path);

// Creates "tmp"; that it exists already, or cannot be made, is ignored.
void make_tmp(Files& files);

// Deletes the plain, non-hidden files of "tmp" whose names end in
// `extension`, in listing order; the first file that cannot be deleted ends
// the deletion. Nothing is reported.
void remove_tmp_files(Files& files, std::string_view extension);

// remove_tmp_files for "*.bat", then for "*.txt"; with `name_start`, only
// the files whose names begin with it (a block's prefix, "10.42.23.").
void remove_tmp_files(Files& files, std::string_view extension, std::string_view name_start);
void clean_tmp(Files& files, std::string_view name_start = "");

}  // namespace vantrel
