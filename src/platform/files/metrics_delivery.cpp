/*
 * Copies one site's metrics file into another folder, keeping only vantrel's own lines.
 * deliver_metrics opens both folders through open_folder_root_links, opens the source relative to
 * its folder's handle, filters it line by line and writes a temporary file beside the target. The
 * source's type, owner, link count and size are checked on the open descriptor, so the file
 * checked is the file read. The target's name is touched only by the final rename, so a failure
 * before it leaves the installed file alone.
 */
#include "platform/files/metrics_delivery.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

#include "platform/files/folder_handle.h"
#include "platform/files/safe_files.h"

namespace vantrel {

namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A deque, because the walk takes names from the front and puts those of a link's target back
// there.
std::deque<std::string> names_of(const std::string& path) {
  std::vector<std::string> names = path_components(path);
  return {names.begin(), names.end()};
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take only part of the data, so the rest is offered again; a return of 0 counts
    // as failure, or the loop could spin.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// A line of vantrel's own exposition: its samples, their HELP, TYPE and
// UNIT lines, and the closing "# EOF".
bool own_line(std::string_view line) {
  return starts_with(line, "vantrel_") || starts_with(line, "# HELP vantrel_") ||
         starts_with(line, "# TYPE vantrel_") || starts_with(line, "# UNIT vantrel_") || line == "# EOF";
}

// Eight bytes give 16 hex digits, 0xa7 becoming "a7". Bytes that getrandom did not fill stay zero;
// the O_EXCL open still refuses a name already taken.
std::string random_suffix() {
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace

bool valid_site_name(const std::string& site) {
  // "." and ".." would pass the character test below, so they are refused by name. A slash fails
  // that test, which keeps the file names built from the site inside their folder.
  if (site.empty() || site.size() > 64 || site == "." || site == "..") return false;
  for (char c : site) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Holds the handle of the folder reached so far and the names still to go; `walked` serves only
// the messages. With /a/b, where b is root's link to "../c", the walk opens a, replaces b by ".."
// and "c", goes back to / and ends in /c.
int open_folder_root_links(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    *error = quoted_path(path) + " is not an absolute path";
    return -1;
  }
  Fd folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    *error = std::string("cannot open /: ") + std::strerror(errno);
    return -1;
  }
  std::deque<std::string> names = names_of(path);
  std::string walked;
  int hops = 0;
  while (!names.empty()) {
    std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    struct stat st {};
    if (fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // Kept because building the message may change errno, and deliver_metrics tells a missing
      // folder from a refused one by it.
      int saved = errno;
      *error = "cannot open " + quoted_path(walked + "/" + name) + ": " + std::strerror(saved);
      errno = saved;
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      // The limit of 40 links ends a ring of links, which would otherwise refill `names` for ever.
      if (st.st_uid != 0 || ++hops > 40) {
        *error = st.st_uid != 0 ? quoted_path(walked + "/" + name) + " is a link owned by " + user_name(st.st_uid) +
                                      ", and only root's links are followed"
                                : "too many links in " + quoted_path(path);
        errno = EPERM;
        return -1;
      }
      char buffer[4096];
      ssize_t n = readlinkat(folder.get(), name.c_str(), buffer, sizeof buffer);
      // A full buffer may hold a target cut short, so it is refused too. Past this test the target
      // has at least one byte, which the look at target[0] needs.
      if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        *error = "cannot follow the link " + quoted_path(walked + "/" + name);
        errno = EINVAL;
        return -1;
      }
      std::string target(buffer, static_cast<size_t>(n));
      std::deque<std::string> more = names_of(target);
      names.insert(names.begin(), more.begin(), more.end());
      // An absolute target starts again from /; a relative one goes on from the folder that holds
      // the link, whose handle is still in `folder`.
      if (target[0] == '/') {
        folder.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        walked.clear();
      }
      continue;
    }
    // O_NOFOLLOW makes the open fail if a link took the name after the look above, so no link is
    // followed without its owner being checked.
    int next = openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      int saved = errno;
      *error = "cannot open " + quoted_path(walked + "/" + name) + ": " +
               (saved == ENOTDIR ? "not a folder" : std::strerror(saved));
      errno = saved;
      return -1;
    }
    folder.reset(next);
    if (name == "..") {
      // Drops the last name: "/a/b" becomes "/a", and "/a" becomes "".
      size_t slash = walked.rfind('/');
      walked = slash == std::string::npos ? "" : walked.substr(0, slash);
    } else {
      walked += "/" + name;
    }
  }
  return folder.release();
}

Result<Delivery> deliver_metrics(const MetricsDelivery& what) {
  Delivery done;
  if (!valid_site_name(what.site)) {
    return Failure{EINVAL, "the site name " + quoted_path(what.site) + " is not one of [A-Za-z0-9_.-]{1,64}"};
  }
  const std::string source_name = what.site + ".prom";
  const std::string target_name = "vantrel-" + what.site + ".prom";

  std::string error;
  Fd to(open_folder_root_links(what.to_folder, &error));
  if (to.get() < 0) {
    // Only a missing folder means that there is nothing to do; any other error is a failure. The
    // target folder comes first, so without it the source is not looked at.
    if (errno == ENOENT) {
      done.result = Delivered::kNoTextfileFolder;
      return done;
    }
    return Failure{errno, error};
  }
  Fd from(open_folder_root_links(what.from_folder, &error));
  if (from.get() < 0) {
    if (errno == ENOENT) {
      done.result = Delivered::kNothingWritten;
      return done;
    }
    return Failure{errno, error};
  }
  const std::string source_path = what.from_folder + "/" + source_name;
  // O_NONBLOCK keeps a FIFO under this name from holding up the open until a writer comes; the
  // type check below then refuses it.
  Fd source(openat(from.get(), source_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) {
    if (errno == ENOENT) {
      done.result = Delivered::kNothingWritten;
      return done;
    }
    return Failure{errno, "cannot open " + quoted_path(source_path) + ": " +
                              (errno == ELOOP ? "it is a link" : std::strerror(errno))};
  }
  struct stat st {};
  if (fstat(source.get(), &st) != 0) {
    return Failure{errno, "cannot read " + quoted_path(source_path) + ": " + std::strerror(errno)};
  }
  if (!S_ISREG(st.st_mode)) {
    return Failure{EINVAL, quoted_path(source_path) + " is " + file_kind(st.st_mode) + ", not a plain file"};
  }
  if (st.st_uid != what.service_uid && st.st_uid != 0) {
    return Failure{EPERM, quoted_path(source_path) + " is owned by " + user_name(st.st_uid) + ", not by " +
                              user_name(what.service_uid)};
  }
  // A hard link can give a file from elsewhere this name, and O_NOFOLLOW does not stop that; a
  // link count of one rules it out.
  if (st.st_nlink != 1) {
    return Failure{EPERM, quoted_path(source_path) + " has other names (hard links); it is not copied"};
  }
  if (static_cast<unsigned long long>(st.st_size) > what.max_bytes) {
    return Failure{EFBIG,
                   quoted_path(source_path) + " is larger than " + std::to_string(what.max_bytes >> 20) + " MiB"};
  }

  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(source.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{errno, "cannot read " + quoted_path(source_path) + ": " + std::strerror(errno)};
    if (n == 0) break;
    // The file can grow after fstat, so the limit is tested again before each append and `data`
    // never exceeds max_bytes.
    if (data.size() + static_cast<size_t>(n) > what.max_bytes) {
      return Failure{EFBIG, quoted_path(source_path) + " grew past " + std::to_string(what.max_bytes >> 20) + " MiB"};
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  std::string kept;
  // One byte more than the data, for the newline added when the last line has none.
  kept.reserve(data.size() + 1);
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    if (own_line(line)) {
      kept.append(line);
      kept += '\n';
    } else if (!line.empty()) {
      // Blank lines are left out too, but not counted.
      ++done.dropped;
    }
    start = end + 1;
  }

  // For site "lab" this is ".vantrel-lab.prom." and 16 hex digits. The name does not end in
  // ".prom", so node_exporter passes over a half-written file.
  const std::string temp_name = "." + target_name + "." + random_suffix();
  const std::string target_path = what.to_folder + "/" + target_name;
  Fd temp(openat(to.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (temp.get() < 0) {
    return Failure{errno, "cannot write in " + quoted_path(what.to_folder) + ": " + std::strerror(errno)};
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // The order matters: the times are set after the write, which would change them, and fsync comes
  // before the rename, so that a crash does not leave the final name on missing data. fchmod gives
  // 0644 whatever the umask took away at the open.
  bool ok = write_all(temp.get(), kept) && (geteuid() != 0 || fchown(temp.get(), 0, 0) == 0) &&
            fchmod(temp.get(), 0644) == 0 && futimens(temp.get(), times) == 0 && fsync(temp.get()) == 0;
  int saved = errno;
  temp.reset();
  if (ok && renameat(to.get(), temp_name.c_str(), to.get(), target_name.c_str()) == 0) {
    // Asks for the rename itself to reach the disk; the new file is already in place, so the
    // result does not depend on this.
    fsync(to.get());
    done.result = Delivered::kInstalled;
    return done;
  }
  // With `ok` set it was renameat that failed, so its errno is the one to report; otherwise
  // `saved` still holds the earlier step's.
  if (ok) saved = errno;
  unlinkat(to.get(), temp_name.c_str(), 0);
  return Failure{saved, "cannot install " + quoted_path(target_path) + ": " + std::strerror(saved)};
}

}  // namespace vantrel
