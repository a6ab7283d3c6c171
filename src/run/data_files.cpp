#include "run/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "run/field_reader.h"
#include "run/text.h"

namespace vantrel {

bool has_bare_line_feed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char previous = 0, c = 0;
  while (in.get(c)) {
    if (c == '\n' && previous != '\r') return true;
    previous = c;
  }
  return false;
}

std::string line_end_warning(const std::string& file) {
  return " " + file + " has lines that end in a line feed alone: its lines must end in CR LF.";
}

bool load_settings(Session& session) {
  session.snmp_community = "ovalin";
  session.device_password.clear();
  FieldReader reader(kSettingsFile);
  if (!reader.is_open()) return false;
  if (!reader.at_end()) session.snmp_community = reader.read_field();
  if (!reader.at_end()) session.device_password = reader.read_field();
  reader.close();
  return has_bare_line_feed(kSettingsFile);
}

void load_alien_list(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_color(kLightBlue);
  console.print_text(" Loading 'Alien.dat....");
  console.new_line();

  FieldReader reader(kAliensFile);
  if (!reader.is_open()) {
    struct stat st {};
    bool folder = stat(kNetworkFolder, &st) == 0 && S_ISDIR(st.st_mode);
    bool file = stat(kAliensFile, &st) == 0;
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

  int colour = console.foreground();
  if (dropped) {
    console.set_color(kYellow);
    console.print_text(" Aliens.dat holds more than 1000 entries: only the first 1000 are used,"
                       " and saving the list keeps only those.");
    console.new_line();
  }
  if (has_bare_line_feed(kAliensFile)) {
    console.set_color(kYellow);
    console.print_text(line_end_warning("Aliens.dat"));
    console.new_line();
  }
  console.set_color(colour);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool replace_file(const std::string& path, const std::string& bytes, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  std::string folder = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) folder = path.substr(0, slash);
  std::string temp = folder + "/.vantrel-save-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return fail("cannot create a file in '" + folder + "'");
  // Keep the mode an existing list file has; a new one gets the usual 0644.
  struct stat st {};
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      unlink(name.data());
      errno = saved;
      return fail("cannot write '" + path + "'");
    }
    written += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) {
    int saved = errno;
    close(fd);
    unlink(name.data());
    errno = saved;
    return fail("cannot write '" + path + "' to disk");
  }
  close(fd);
  // A list file without write permission is read-only, also for root.
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && (old.st_mode & S_IWUSR) == 0) {
    unlink(name.data());
    errno = EACCES;
    return fail("'" + path + "' is read-only");
  }
  if (std::rename(name.data(), path.c_str()) != 0) {
    int saved = errno;
    unlink(name.data());
    errno = saved;
    return fail("cannot replace '" + path + "'");
  }
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace vantrel
