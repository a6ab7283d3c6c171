/*
 * Looks up the compiled terminfo entry for a terminal name and reads two capabilities from it.
 * erase_caps_of walks the folders given by terminfo_folders, loads the first regular file that
 * bears the name and hands its bytes to parse_terminfo. The parser checks the header's counts
 * against the entry's size before it reads a section, so a short or foreign file leaves the
 * capabilities off.
 */
#include "platform/terminal/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace vantrel {

namespace {

constexpr int kLegacyMagic = 0432;     // 16-bit numbers
constexpr int kExtendedMagic = 01036;  // 32-bit numbers
constexpr size_t kBceIndex = 28;       // booleans: back_color_erase
constexpr size_t kRepIndex = 121;      // strings: repeat_char
// The repeat in the form the console writes it: the character, then
// ESC [ count-1 b.
constexpr std::string_view kEcmaRep = "%p1%c\x1b[%p2%{1}%-%db";
// An entry is a few kilobytes; anything far larger is no entry.
constexpr size_t kMaxEntry = 1 << 16;

// Little-endian whatever the host. Going through unsigned char stops sign extension: bytes 1A 01
// give 0x011A, which is 0432, and FF FF give -1. The caller makes sure that at + 1 lies inside the
// entry.
int16_t short_at(std::string_view bytes, size_t at) {
  auto lo = static_cast<unsigned char>(bytes[at]);
  auto hi = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<int16_t>(lo | (hi << 8));
}

}  // namespace

EraseCaps parse_terminfo(std::string_view entry) {
  EraseCaps caps;
  if (entry.size() < 12) return caps;
  int magic = short_at(entry, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return caps;
  int names = short_at(entry, 2), bools = short_at(entry, 4), numbers = short_at(entry, 6),
      strings = short_at(entry, 8), table = short_at(entry, 10);
  if (names < 0 || bools < 0 || numbers < 0 || strings < 0 || table < 0) return caps;
  // The sections follow the 12-byte header directly, but for one alignment byte. With 21 bytes of
  // names, 38 booleans and 15 legacy numbers, 12 + 21 + 38 = 71 is rounded to 72, and 30 more puts
  // the string offsets at 102.
  size_t at = 12 + static_cast<size_t>(names);
  if (at + static_cast<size_t>(bools) > entry.size()) return caps;
  caps.background_erase = static_cast<size_t>(bools) > kBceIndex && entry[at + kBceIndex] == 1;
  at += static_cast<size_t>(bools);
  if (at % 2 != 0) ++at;  // numbers start on an even offset
  at += static_cast<size_t>(numbers) * (magic == kExtendedMagic ? 4 : 2);
  size_t offsets = at;
  size_t table_start = offsets + static_cast<size_t>(strings) * 2;
  if (table_start + static_cast<size_t>(table) > entry.size()) return caps;
  // An entry may end its strings before repeat_char; background_erase, already read, is kept on
  // this return and the later ones.
  if (static_cast<size_t>(strings) <= kRepIndex) return caps;
  int16_t offset = short_at(entry, offsets + kRepIndex * 2);
  // Negative offsets mark a string as absent or cancelled.
  if (offset < 0 || offset >= table) return caps;
  std::string_view rest = entry.substr(table_start + static_cast<size_t>(offset), static_cast<size_t>(table - offset));
  caps.repeat = rest.substr(0, rest.find('\0')) == kEcmaRep;
  return caps;
}

std::vector<std::string> terminfo_folders() {
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("TERMINFO"); dir != nullptr && *dir != '\0') folders.push_back(dir);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr) {
    std::string_view list = dirs;
    // Empty items are skipped: "/a::/b" adds /a and /b.
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string_view one = list.substr(0, colon);
      if (!one.empty()) folders.emplace_back(one);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) folders.push_back(dir);
  return folders;
}

EraseCaps erase_caps_of(std::string_view term) {
  if (term.empty() || term.size() > 128 || term.find('/') != std::string_view::npos || term[0] == '.') {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  auto first = static_cast<unsigned char>(term[0]);
  // Entries are filed under the name's first character or its hex code: "xterm" is sought in "x",
  // then in "78".
  const std::string subfolders[] = {std::string(1, term[0]), std::string{kHex[first >> 4], kHex[first & 15]}};
  for (const std::string& folder : terminfo_folders()) {
    for (const std::string& sub : subfolders) {
      std::string path = folder + "/" + sub + "/" + std::string(term);
      // Plain files only: a FIFO or a device there is never waited on.
      int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) continue;
      struct stat st {};
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        continue;
      }
      std::string entry(kMaxEntry, '\0');
      size_t got = 0;
      while (got < entry.size()) {
        ssize_t n = ::read(fd, entry.data() + got, entry.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      ::close(fd);
      entry.resize(got);
      // The first regular file settles the answer, even when it does not parse; later folders are
      // not tried.
      return parse_terminfo(entry);
    }
  }
  return {};
}

}  // namespace vantrel
