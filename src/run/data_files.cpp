#include "run/data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/temp_files.h"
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

Settings read_settings() {
  Settings settings;
  FieldReader reader(kSettingsFile);
  if (!reader.is_open()) {
    settings.error = reader.error();
    return settings;
  }
  if (!reader.at_end()) settings.snmp_community = setting_value(reader.read_field());
  if (!reader.at_end()) settings.device_password = setting_value(reader.read_field());
  reader.close();
  return settings;
}

std::string load_settings(Session& session) {
  Settings settings = read_settings();
  session.snmp_community = std::move(settings.snmp_community);
  session.device_password = std::move(settings.device_password);
  return settings.error;
}

std::string site_folder_hazard() {
  for (const char* folder : {".", kNetworkFolder, "tmp"}) {
    std::string hazard = folder_hazard(folder);
    if (hazard.empty()) continue;
    char here[PATH_MAX];
    std::string where = getcwd(here, sizeof here) ? here : ".";
    for (char& c : where) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';  // never raw to the terminal
    }
    return "refusing to work in " + where + ": " + hazard;
  }
  return "";
}

void load_alien_list(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_color(kLightBlue);
  console.print_text(" Loading 'Alien.dat....");
  console.new_line();

  FieldReader reader(kAliensFile);
  if (!reader.error().empty()) {
    // Another user's link, a FIFO or a device: said, and the list stays
    // empty. The sweep clears the screen next: the notice waits to be read.
    hold_notice(platform, kLightRed, " Aliens.dat skipped: " + reader.error());
    return;
  }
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
  bool quote = field.find(',') != std::string::npos ||
               (!field.empty() && (field[0] == ' ' || field[0] == '"'));
  if (!quote) return field;
  for (char& c : field) {
    if (c == '"') c = '\'';
  }
  return "\"" + field + "\"";
}

namespace {

// Holds back the signals that end the program while a temporary file is
// created and recorded, or renamed and forgotten: the handlers then always
// see the record and the file agree.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool write_all(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

// Rewrites an existing file in place: its inode, and with it its owner,
// group, mode and hard links, stay.
bool rewrite_in_place(const std::string& target, const std::string& bytes, std::string* what) {
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *what = "cannot open '" + target + "'";
    return false;
  }
  bool ok = write_all(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (!ok) *what = "cannot write '" + target + "'";
  if (ok && fsync(fd) != 0) {
    ok = false;
    *what = "cannot write '" + target + "' to disk";
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool replace_file(const std::string& path, const std::string& bytes, std::string* error,
                  Links links) {
  std::string what;
  auto fail = [&](const std::string& text) {
    if (error) *error = text + ": " + std::strerror(errno);
    return false;
  };
  std::string target = path;
  if (links == Links::kTrusted && !resolve_links(path, links, &target, error)) return false;
  const std::string folder = folder_of(target);

  struct stat old {};
  bool exists = lstat(target.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    exists = false;  // not followed: the rename below replaces the link itself
  } else if (exists && !S_ISREG(old.st_mode)) {
    errno = EINVAL;
    if (error) *error = "'" + path + "' is " + file_kind(old.st_mode) + ", not a plain file";
    return false;
  }
  // A list file without write permission is read-only, also for root.
  if (exists && (old.st_mode & S_IWUSR) == 0) {
    errno = EACCES;
    return fail("'" + path + "' is read-only");
  }
  if (exists && old.st_nlink > 1) {
    if (!rewrite_in_place(target, bytes, &what)) return fail(what);
    return true;
  }

  std::string temp = folder + "/" + kSaveTempPrefix + "XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = -1;
  int slot = -1;
  {
    EndSignalsHeld held;
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) slot = register_temp_file(name.data());
  }
  if (fd < 0) return fail("cannot create a file in '" + folder + "'");
  auto forget = [&]() {
    int saved = errno;
    EndSignalsHeld held;
    unlink(name.data());
    unregister_temp_file(slot);
    errno = saved;
  };
  auto discard = [&](const std::string& text) {
    int saved = errno;
    ::close(fd);
    forget();
    errno = saved;
    return fail(text);
  };

  if (exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only root gives a file away: keep the owner by writing in place.
    int saved = errno;
    ::close(fd);
    forget();
    if (saved != EPERM) {
      errno = saved;
      return fail("cannot keep the owner of '" + target + "'");
    }
    if (!rewrite_in_place(target, bytes, &what)) return fail(what);
    return true;
  }
  if (fchmod(fd, exists ? (old.st_mode & 07777) : 0644) != 0) {
    return discard("cannot set the mode of '" + target + "'");
  }
  if (!write_all(fd, bytes)) return discard("cannot write '" + path + "'");
  if (fsync(fd) != 0) return discard("cannot write '" + path + "' to disk");
  if (::close(fd) != 0) {
    forget();
    return fail("cannot write '" + path + "'");
  }
  {
    EndSignalsHeld held;
    bool renamed = std::rename(name.data(), target.c_str()) == 0;
    int saved = errno;
    if (!renamed) unlink(name.data());
    unregister_temp_file(slot);
    if (!renamed) {
      errno = saved;
      return fail("cannot replace '" + path + "'");
    }
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

void remove_save_leftovers() {
  const size_t prefix = std::strlen(kSaveTempPrefix);
  for (const char* folder : {kNetworkFolder, "tmp"}) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) continue;
    std::vector<std::string> leftovers;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() != prefix + 6 || name.compare(0, prefix, kSaveTempPrefix) != 0) continue;
      bool made_by_mkstemp = true;
      for (size_t i = prefix; i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
          made_by_mkstemp = false;
        }
      }
      if (made_by_mkstemp) leftovers.push_back(std::string(folder) + "/" + name);
    }
    closedir(dir);
    for (const std::string& path : leftovers) {
      struct stat st {};
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
  }
}

}  // namespace vantrel
