/*
 * Opens files by turning a path into a folder handle and a name, checking what stands there, and
 * opening it relative to that handle. locate_target follows links itself, one at a time, asking
 * is_trusted_owner about each; open_plain_file builds on it and checks the file again once open.
 * open_answer_file follows no link at the file's name: it removes what it cannot use and makes the
 * file anew. Callers read errno after a failure, so it is saved around calls that may change it.
 */
#include "platform/files/safe_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vantrel {

// If 0, 1 or 2 was closed at the start, the next file opened gets that number, and output meant
// for the terminal would go into it. A negative `fd` passes through with errno untouched.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // Takes the lowest free number from 3 up. If there is none, the old descriptor is closed all the
  // same and the caller gets -1 with fcntl's errno.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

std::string quoted_path(const std::string& path) {
  std::string text = path;
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return "'" + text + "'";
}

bool is_trusted_owner(uid_t owner) {
  const uid_t self = geteuid();
  if (owner == 0 || owner == self) return true;
  if (self != 0) return false;
  // Root through sudo works in the calling user's folder, as git allows.
  const char* sudo_uid = std::getenv("SUDO_UID");
  if (sudo_uid == nullptr || *sudo_uid == '\0') return false;
  char* end = nullptr;
  unsigned long uid = std::strtoul(sudo_uid, &end, 10);
  // The whole text must be a number: for owner 1000, "1000" is trusted, while "1000x" stops the
  // parse at the x and is not.
  return *end == '\0' && uid == owner;
}

std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // An unknown user, a failed lookup or an entry too long for the buffer falls through to the
  // number, as in "user 1000".
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    std::string name = found->pw_name;
    for (char& c : name) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    return name;
  }
  return "user " + std::to_string(uid);
}

std::optional<uid_t> user_id(const std::string& name) {
  const passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr) return std::nullopt;
  return entry->pw_uid;
}

std::string file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a plain file";
}

// Ends at the first name that is not a link. A missing name is returned as well, so that the
// caller can create it there.
Result<FileAt> locate_target(const std::string& path, Links links, FolderUse use) {
  std::string current = path;
  FileAt at;
  for (int hops = 0; hops < 40; ++hops) {
    std::string error;
    if (!locate_file(current, &at, &error, use)) return Failure{errno, error};
    struct stat st {};
    if (fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      return at;
    }
    if (links == Links::kNever) return at;  // the link itself: an open refuses it, a save replaces it
    if (!is_trusted_owner(st.st_uid)) {
      errno = EPERM;  // after the name lookup, which may set it
      return Failure{EPERM, quoted_path(current) + " is a link owned by " + user_name(st.st_uid) +
                                ", and vantrel follows only the operator's and root's links"};
    }
    char buffer[PATH_MAX];
    ssize_t n = readlinkat(at.dir, at.name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
      // A full buffer may hold a target cut short. readlinkat sets errno only when it returns -1,
      // so the other two cases set it here.
      if (n >= 0) errno = n == 0 ? ENOENT : ENAMETOOLONG;
      const int code = errno;
      return Failure{code, "cannot follow the link " + quoted_path(current) + ": " + std::strerror(code)};
    }
    std::string target(buffer, static_cast<size_t>(n));
    // A relative target counts from the link's folder: "network/a" pointing to "b" becomes
    // "network/b". A link named without a slash is in the working folder, so its target stands as
    // it is.
    if (target[0] != '/' && current.find('/') != std::string::npos) {
      target = folder_of(current) + "/" + target;
    }
    current = target;
  }
  // Reached after 40 links, as in a ring of them.
  errno = ELOOP;
  return Failure{ELOOP, "cannot follow the link " + quoted_path(path) + ": " + std::strerror(ELOOP)};
}

Result<int> open_plain_file(const std::string& path, int flags, Links links, mode_t mode) {
  // Sets errno last: the sentence is already built when the body runs, so building it cannot
  // overwrite the code.
  auto failed = [](int code, std::string sentence) {
    errno = code;
    return Failure{code, std::move(sentence)};
  };
  Result<FileAt> located = locate_target(path, links);
  if (!located) {
    const Failure& failure = located.failure();
    return failed(failure.error,
                  failure.sentence.empty() ? std::string(std::strerror(failure.error)) : failure.sentence);
  }
  const FileAt& at = *located;
  struct stat st {};
  // Looking first keeps a FIFO or device from being opened at all. A missing name is no failure
  // here, since `flags` may hold O_CREAT.
  if (fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return failed(ELOOP, quoted_path(path) + " is a link, and vantrel follows none there");
    if (!S_ISREG(st.st_mode)) {
      return failed(EINVAL, quoted_path(path) + " is " + file_kind(st.st_mode) + ", not a plain file");
    }
  }
  // O_NOFOLLOW and O_NONBLOCK cover a name swapped since the look: a link makes the open fail, and
  // a FIFO does not hold it up.
  int fd = openat(at.dir, at.name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, mode);
  if (fd < 0) {
    const int code = errno;
    // The system's words alone, without the path, unlike the refusals above; a caller that wants
    // the file named adds it.
    return failed(code, std::strerror(code));
  }
  // Whatever took the name between the look and the open is checked again.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failed(EINVAL, quoted_path(path) + " is " + file_kind(st.st_mode) + ", not a plain file");
  }
  fd = above_standard_streams(fd);
  if (fd < 0) {
    const int code = errno;
    return failed(code, std::strerror(code));
  }
  return fd;
}

bool remove_link(const std::string& path) {
  FileAt at;
  struct stat st {};
  // Both calls act on the link itself, so its target is neither looked at nor removed.
  return locate_file(path, &at, nullptr) && fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode) && unlinkat(at.dir, at.name.c_str(), 0) == 0;
}

int open_answer_file(const std::string& path) {
  // Made under the held handle of its folder (tmp/): a link put in place of
  // the folder during a pass leads nowhere.
  FileAt at;
  if (!locate_file(path, &at, nullptr)) return -1;
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // Twice at most: the name as it is, then once more after removing what
  // was there (a name put back between the two is left and refused).
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int create = attempt == 0 ? O_CREAT : O_CREAT | O_EXCL;
    int fd = above_standard_streams(::openat(at.dir, at.name.c_str(), kFlags | create, 0600));
    if (fd >= 0) {
      struct stat st {};
      // ftruncate comes last, after the owner and link count are known; O_TRUNC in the open would
      // already have emptied a file that also has another name elsewhere.
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
          ftruncate(fd, 0) == 0) {
        // Written as the shell's redirection would have: from the start.
        int flags = fcntl(fd, F_GETFL);
        // O_NONBLOCK was needed only for the open.
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return fd;
      }
      ::close(fd);
    } else if (errno != ELOOP && errno != EEXIST && errno != ENXIO && errno != EISDIR && errno != ETXTBSY &&
               errno != EWOULDBLOCK) {
      return -1;  // short of descriptors, no folder, no room: said by errno
    }
    // Without AT_REMOVEDIR unlinkat does not remove a folder, so one standing here ends the loop.
    if (attempt == 1 || ::unlinkat(at.dir, at.name.c_str(), 0) != 0) break;
  }
  // Whatever call failed last, a name that could not be cleared or made anew is reported as
  // EEXIST.
  errno = EEXIST;
  return -1;
}

Result<void> folder_hazard(const std::string& path) {
  if (path == ".") return working_folder_hazard();
  std::string error;
  FolderHandle folder = open_folder_checked(path, FolderUse::kSite, &error);
  // The handle closes on return, so this only reports: a later open of the folder needs its own
  // checks.
  if (folder.is_open() || error.empty()) return {};  // safe, or missing
  return Failure{errno, error};
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/", and "a/b" gives "a".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace vantrel
