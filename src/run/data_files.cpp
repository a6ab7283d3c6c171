#include "run/data_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files/file_saves.h"
#include "run/field_reader.h"
#include "run/text.h"

namespace vantrel {

namespace {

// A NUL cannot be part of a program's argument: left in, it would end the
// command line there. Every other byte reaches the tool as it is.
std::string setting_value(std::string field) {
  field.erase(std::remove(field.begin(), field.end(), '\0'), field.end());
  return field;
}

}  // namespace

Settings read_settings(Files& files) {
  Settings settings;
  FieldReader reader(files.read(kSettingsFile));
  if (!reader.is_open()) {
    settings.error = reader.error();
    return settings;
  }
  if (!reader.at_end()) settings.snmp_community = setting_value(reader.read_field());
  if (!reader.at_end()) settings.device_password = setting_value(reader.read_field());
  reader.close();
  return settings;
}

std::string load_settings(Session& session, Files& files) {
  Settings settings = read_settings(files);
  session.snmp_community = std::move(settings.snmp_community);
  session.device_password = std::move(settings.device_password);
  return settings.error;
}

Result<void> site_folder_hazard() {
  // Each is opened here, once, and held for the rest of the run.
  for (const char* folder : {".", kNetworkFolder, "tmp"}) {
    std::string hazard;
    if (site_folder_fd(folder, &hazard) >= 0 || hazard.empty()) continue;
    const int code = errno;
    return Failure{code, "refusing to work in " + working_folder_shown() + ": " + hazard};
  }
  return {};
}

void load_alien_list(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_color(kLightBlue);
  console.print_text(" Loading 'Alien.dat....");
  console.new_line();

  FieldReader reader(platform.files.read(kAliensFile));
  if (!reader.error().empty()) {
    // Another user's link, a FIFO or a device: said, and the list stays
    // empty. The sweep clears the screen next: the notice waits to be read.
    session.skipped_inputs.push_back("Aliens.dat skipped: " + reader.error());
    hold_notice(platform, kLightRed, " Aliens.dat skipped: " + reader.error());
    return;
  }
  if (!reader.is_open() && reader.failure() != ENOENT) {
    // There, but unreadable (no read permission): the list stays empty.
    session.skipped_inputs.push_back("Aliens.dat skipped: " + std::string(std::strerror(reader.failure())));
    return;
  }
  if (!reader.is_open()) {
    bool folder = platform.files.folder_exists(kNetworkFolder);
    bool file = platform.files.exists(kAliensFile);
    if (folder && !file) {
      console.set_color(kYellow);
      console.new_line();
      console.print_text(" Aliens.dat not found in your 'network' directory.");
      console.new_line();
      console.set_color(kLightGrey);
    }
    return;
  }

  bool dropped = false;
  while (!reader.at_end()) {
    if (session.alien_count >= kAlienSlots) {
      dropped = true;
      break;
    }
    session.alien_count = static_cast<int16_t>(session.alien_count + 1);
    std::string field = reader.read_field();
    session.alien_list[session.alien_count] = field;
    if (!field.empty()) {
      std::string number = number_text(session.alien_count) + " ";
      console.print_text(number);
      console.print_text(print_zone_padding(number.size()));
      console.print_text(field);
      console.new_line();
    }
  }
  reader.close();

  if (dropped) {
    // The sweep clears the screen next: the notice waits to be read.
    hold_notice(platform, kYellow,
                " Aliens.dat holds more than 1000 entries: only the first 1000 are used,"
                " and saving the list keeps only those.");
  }
}

std::string one_line_value(std::string_view value) {
  std::string line;
  line.reserve(value.size());
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) line += c;
  }
  return line;
}

std::string field_value(std::string_view value) {
  std::string field = one_line_value(value.substr(0, kMaxFieldBytes));
  bool quote = field.find(',') != std::string::npos || (!field.empty() && (field[0] == ' ' || field[0] == '"'));
  if (!quote) return field;
  for (char& c : field) {
    if (c == '"') c = '\'';
  }
  return "\"" + field + "\"";
}

Result<void> replace_file(const std::string& path, const std::string& bytes, Links links) {
  std::string error;
  if (replace_plain_file(path, bytes, &error, links, kSaveTempPrefix)) return {};
  const int code = errno;
  return Failure{code, error};
}

void remove_save_leftovers() {
  for (const char* folder : {kNetworkFolder, "tmp"}) remove_leftovers(folder, kSaveTempPrefix);
}

}  // namespace vantrel
