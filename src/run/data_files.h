// The settings file, the Alien list and the writing of list files.
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/session.h"

namespace vantrel {

inline constexpr char kSettingsFile[] = "vantrel.ini";
inline constexpr char kNetworkFolder[] = "network";
inline constexpr char kAliensFile[] = "network/Aliens.dat";
inline constexpr char kMacInfoFile[] = "network/MAC_Info.dat";
inline constexpr int kAlienSlots = 1000;

// Field 1 replaces the community, field 2 the password; a missing file or
// field keeps the default. Returns true when the file holds a line feed
// without a carriage return before it (its lines then read as one field).
bool load_settings(Session& session);

// Loads network/Aliens.dat into the Alien list with its screen messages.
void load_alien_list(Session& session, Platform& platform);

// True when the file holds a line feed that no carriage return precedes.
bool has_bare_line_feed(const std::string& path);

// Creates or empties the file and writes the bytes; failures are silent.
void write_file(const std::string& path, const std::string& bytes);

// Writes the bytes to a temporary file in the same folder, flushes it to
// disk and renames it over `path`, so the old file stays whole until the new
// one is complete. Never creates the folder. On failure returns false and
// says why in *error.
bool replace_file(const std::string& path, const std::string& bytes, std::string* error);

// The message shown when a line-delimited file has Linux line ends.
std::string line_end_warning(const std::string& file);

}  // namespace vantrel
