// The settings file, the Alien list and the writing of list files.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/safe_files.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "run/session.h"

namespace vantrel {

inline constexpr char kSettingsFile[] = "vantrel.ini";
inline constexpr char kNetworkFolder[] = "network";
inline constexpr char kAliensFile[] = "network/Aliens.dat";
inline constexpr char kMacInfoFile[] = "network/MAC_Info.dat";
inline constexpr int kAlienSlots = 1000;

// The name a save's temporary file gets beside the file it replaces; the
// last six characters are mkstemp's.
inline constexpr char kSaveTempPrefix[] = ".vantrel-save-";

// The two values of the settings file.
struct Settings {
  std::string snmp_community = "ovalin";
  std::string device_password;
  // Why the file could not be read ("" when it was, or is not there).
  std::string error;
};

// Field 1 replaces the community, field 2 the password; a missing file or
// field keeps the default. Lines may end in CR LF or LF alone. A NUL in a
// value is left out, so the value reaches a tool as one argument. A FIFO or
// device in its place, or another user's link, is skipped, never waited on.
Settings read_settings(Files& files);
// read_settings into the session; returns its error.
std::string load_settings(Session& session, Files& files);

// Whether the working folder, network/ and tmp/ are safe to work in; the
// failure says why one is not: another user could change what is in them,
// so links planted there would turn vantrel's saves and clean-ups against
// files of the operator's. The sentence names the folder and the fix; errno
// is EPERM for a refusal, the open's errno for a folder that cannot be
// opened.
Result<void> site_folder_hazard();

// Loads network/Aliens.dat into the Alien list with its screen messages.
void load_alien_list(Session& session, Platform& platform);

// `value` as one line of a list file: CR, LF and every other control byte
// (0..31, 127) left out.
std::string one_line_value(std::string_view value);

// `value` as one field of a line that the field reader reads back whole:
// one_line_value, and in double quotes when it holds a comma or begins with
// a blank or a double quote (a double quote inside then becomes a single
// one: the field reader cannot carry it).
std::string field_value(std::string_view value);

// Replaces the file `path` with `bytes` so that it stays what it was:
// - through a symbolic link the file it points to is replaced, the link stays,
//   when `links` is kTrusted and the operator or root owns every link on
//   the way (another user's link is refused); with kNever a link at `path`
//   is itself replaced by the file;
// - only a plain file is replaced: a FIFO, device or folder is refused;
// - the bytes go to a temporary file beside that file, are flushed to disk
//   and renamed over it, so the old file stays whole until the new one is;
// - the owner, group and mode of the replaced file are kept (a new file gets
//   mode 0644). Where the owner cannot be kept (another user's file, not
//   running as root) or the file has further hard links, it is rewritten in
//   place instead, which keeps both but is not atomic;
// - a read-only file is left alone;
// - the temporary file is removed when the save fails, and by the signal
//   handlers when the program is ended during the save.
// Never creates the folder. The failure says why (errno as the failed step
// left it).
Result<void> replace_file(const std::string& path, const std::string& bytes, Links links = Links::kTrusted);

// Removes what saves of an earlier, killed run left behind: the plain files
// named kSaveTempPrefix + six characters in network/ and tmp/, nothing else.
// Only for the start-up of the one vantrel of a working directory.
void remove_save_leftovers();

}  // namespace vantrel
