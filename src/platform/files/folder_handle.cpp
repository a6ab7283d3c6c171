/*
 * Opens folders one component at a time from / or the working folder, checking owner and write
 * rights on each handle, so that later calls relative to the handle act on the very folder that
 * was checked. walk does this for a path; site_folder_fd keeps the results for the site's own
 * folders in a cache guarded by a mutex, after the working folder and the folders above it have
 * passed. Descriptors from the cache are borrowed and must not be closed by the caller, while a
 * FolderHandle closes its own.
 */
#include "platform/files/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/files/safe_files.h"

namespace vantrel {

namespace {

// An O_PATH handle needs no read permission on the folder and still serves fstat and the *at
// calls. O_NOFOLLOW makes the open fail if a link has taken the folder's place since it was looked
// at.
constexpr int kHandleFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMostLinks = 40;  // as the kernel's own limit on a path
constexpr int kMostLevels = 4096;

constexpr const char* kSiteFolders[] = {".", "network", "tmp", "firmware", "scripts", "geckoclean"};

// Builds the name shown in messages; the walk itself goes by handles. A first part stands alone,
// so "tmp" does not become "/tmp".
std::string joined(const std::string& at, const std::string& name) {
  if (at.empty()) return name;
  if (at == "/") return "/" + name;
  return at + "/" + name;
}

// Why a folder must not be used or passed, "" when it may. `last`: it is
// the folder asked for, not one on the way.
std::string folder_fault(const struct stat& st, const std::string& here, bool last, FolderUse use) {
  if (!is_trusted_owner(st.st_uid) && !(last && use == FolderUse::kOutput)) {
    return "is owned by " + user_name(st.st_uid) +
           ", who could plant links in it that vantrel would write through; make it yours"
           " (chown) or run vantrel as its owner";
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    const bool passage = !last || use != FolderUse::kSite;
    // In a sticky folder users cannot rename or remove one another's entries. So /tmp, root's with
    // mode 1777, may be passed, or be the last folder for an output or a passage, but is refused
    // as a site folder itself.
    if (passage && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return "";
    return "can be written by every user, who could plant links in it that vantrel would write"
           " through; take that right away: chmod o-w " +
           quoted_path(here);
  }
  return "";
}

FolderHandle open_root(std::string* error) {
  int fd = above_standard_streams(::open("/", kHandleFlags));
  if (fd < 0 && error) *error = "cannot open the folder '/': " + std::string(std::strerror(errno));
  return FolderHandle(fd);
}

// The walk itself, from `start` (a handle of the working folder) for a
// relative path.
FolderHandle walk(int start, const std::string& path, FolderUse use, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  // Cleared first, because a missing folder is reported by a closed handle, ENOENT and no text;
  // used_file_hazard relies on that.
  error->clear();
  std::deque<std::string> todo;
  for (std::string& part : path_components(path)) todo.push_back(std::move(part));
  auto refuse = [&](const std::string& here, const std::string& why, int code) {
    std::string where = here == path ? "" : " on the way to " + quoted_path(path);
    *error = "the folder " + quoted_path(here) + where + " " + why;
    errno = code;
    return FolderHandle();
  };
  FolderHandle current;
  std::string at;
  auto enter_root = [&]() {
    current = open_root(error);
    if (!current.is_open()) return false;
    struct stat st {};
    if (fstat(current.fd(), &st) != 0) return false;
    std::string fault = folder_fault(st, "/", todo.empty(), use);
    if (!fault.empty()) {
      refuse("/", fault, EPERM);
      return false;
    }
    at = "/";
    return true;
  };
  if (!path.empty() && path[0] == '/') {
    if (!enter_root()) return FolderHandle();
  } else {
    // A duplicate, so that moving on closes this copy and not the caller's handle. The folder is
    // not checked here: both callers pass the working folder, which site_folder_fd has already
    // checked.
    current = FolderHandle(above_standard_streams(fcntl(start, F_DUPFD_CLOEXEC, 3)));
    if (!current.is_open()) return refuse(".", std::string("cannot be opened: ") + std::strerror(errno), errno);
  }
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.front());
    todo.pop_front();
    const std::string here = joined(at, name);
    struct stat st {};
    // Links are not followed by the kernel here but by hand below, so that the owner of each one
    // is checked.
    if (fstatat(current.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int code = errno;
      if (code == ENOENT) {
        errno = ENOENT;
        return FolderHandle();
      }
      return refuse(here, std::string("cannot be opened: ") + std::strerror(code), code);
    }
    if (S_ISLNK(st.st_mode)) {
      if (!is_trusted_owner(st.st_uid)) {
        return refuse(here,
                      "is a link owned by " + user_name(st.st_uid) +
                          ", who could point it anywhere; replace it with a folder or a link"
                          " of your own",
                      EPERM);
      }
      char buffer[PATH_MAX];
      ssize_t n = readlinkat(current.fd(), name.c_str(), buffer, sizeof buffer);
      // A target that fills the buffer may have been cut short, so it is refused like a failed
      // read. The count covers the whole walk: the 41st link gives ELOOP, which also ends circles.
      if (++links > kMostLinks || n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        int code = links > kMostLinks ? ELOOP : (n < 0 ? errno : ENAMETOOLONG);
        return refuse(here, std::string("cannot be followed: ") + std::strerror(code), code);
      }
      std::string target(buffer, static_cast<size_t>(n));
      std::vector<std::string> parts = path_components(target);
      // Pushed in reverse to come out in order: with "c" still waiting, a link to "x/y" gives x,
      // y, c. A relative target starts from `current`, the folder that holds the link.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(*it);
      if (target[0] == '/' && !enter_root()) return FolderHandle();
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return refuse(here, "is " + file_kind(st.st_mode) + ", not a folder", ENOTDIR);
    int fd = above_standard_streams(openat(current.fd(), name.c_str(), kHandleFlags));
    if (fd < 0) {
      int code = errno;
      if (code == ENOENT) return FolderHandle();
      return refuse(here, std::string("cannot be opened: ") + std::strerror(code), code);
    }
    FolderHandle next(fd);
    // Checked on the handle: what was opened, not what the name showed.
    if (fstat(next.fd(), &st) != 0) return refuse(here, std::strerror(errno), errno);
    std::string fault = folder_fault(st, here, todo.empty(), use);
    if (!fault.empty()) return refuse(here, fault, EPERM);
    current = std::move(next);
    at = here;
  }
  return current;
}

std::string working_folder_hazard_of(int dot) {
  struct stat st {};
  if (fstat(dot, &st) != 0) return "the working folder cannot be read: " + std::string(std::strerror(errno));
  std::string fault = folder_fault(st, ".", true, FolderUse::kSite);
  if (!fault.empty()) return "the folder '.' " + fault;
  // Every folder above, up to /: whoever could change one of them could
  // put another folder in this one's place.
  char buffer[PATH_MAX];
  // The text serves the messages alone; the climb goes by ".." handles, so a failed getcwd costs
  // just the name.
  std::string where = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
  FolderHandle current(above_standard_streams(fcntl(dot, F_DUPFD_CLOEXEC, 3)));
  for (int level = 0; level < kMostLevels && current.is_open(); ++level) {
    struct stat here {};
    if (fstat(current.fd(), &here) != 0) break;
    FolderHandle parent(above_standard_streams(openat(current.fd(), "..", kHandleFlags)));
    struct stat up {};
    if (!parent.is_open() || fstat(parent.fd(), &up) != 0) {
      return "the folder above " + quoted_path(where.empty() ? "." : where) +
             " cannot be opened: " + std::strerror(errno);
    }
    if (up.st_dev == here.st_dev && up.st_ino == here.st_ino) break;  // the root
    // One name is cut off per level: "/srv/site" gives "/srv", then "/".
    size_t slash = where.rfind('/');
    where = slash == std::string::npos ? "" : (slash == 0 ? "/" : where.substr(0, slash));
    // Checked as a folder on the way, which lets a sticky folder of root's such as /tmp stand
    // above the working folder.
    fault = folder_fault(up, where, false, FolderUse::kSite);
    if (!fault.empty()) {
      return "the folder " + quoted_path(where.empty() ? ".." : where) + " above the working folder " + fault;
    }
    current = std::move(parent);
  }
  return "";
}

// The open handles of one working folder, known by `dev` and `ino`; `mutex` guards the other
// members. The cache owns the descriptors, and `dot` is -1 until the working folder has passed its
// checks.
struct SiteFolders {
  std::mutex mutex;
  int dot = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::map<std::string, int, std::less<>> folders;

  // Runs with `mutex` held. Descriptors handed out earlier are closed here and must no longer be
  // used.
  void forget() {
    for (auto& [name, fd] : folders) ::close(fd);
    folders.clear();
    if (dot >= 0) ::close(dot);
    dot = -1;
  }
};

SiteFolders& site_folders() {
  static SiteFolders* folders = new SiteFolders;  // kept to the end: threads may use it then
  return *folders;
}

}  // namespace

// Drops empty parts and "." but keeps "..", which the walk opens and checks like another folder:
// "/a//./b/../" gives "a", "b", "..". The leading slash is lost, so callers look at the first
// character themselves.
std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderHandle open_folder_checked(const std::string& path, FolderUse use, std::string* error) {
  if (!path.empty() && path[0] == '/') return walk(-1, path, use, error);
  int dot = site_folder_fd(".", error);
  if (dot < 0) return FolderHandle();
  return walk(dot, path, use, error);
}

Result<void> working_folder_hazard() {
  FolderHandle dot(above_standard_streams(::open(".", kHandleFlags)));
  if (!dot.is_open()) {
    const int code = errno;
    return Failure{code, "the working folder cannot be opened: " + std::string(std::strerror(code))};
  }
  std::string hazard = working_folder_hazard_of(dot.fd());
  if (hazard.empty()) return {};
  return Failure{EPERM, hazard};
}

std::string working_folder_shown() {
  char here[PATH_MAX];
  std::string where = getcwd(here, sizeof here) ? here : ".";
  for (char& c : where) {
    // Without the cast, bytes from 128 up would be negative where char is signed, and UTF-8 names
    // would turn into question marks.
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';  // never raw to the terminal
  }
  return where;
}

bool is_site_folder(std::string_view folder) {
  for (const char* name : kSiteFolders) {
    if (folder == name) return true;
  }
  return false;
}

int site_folder_fd(std::string_view name, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  error->clear();
  SiteFolders& site = site_folders();
  // Held through the walk, so two threads asking for the same folder cannot both open it and lose
  // a descriptor.
  std::lock_guard<std::mutex> lock(site.mutex);
  struct stat here {};
  if (stat(".", &here) != 0) {
    *error = "the working folder cannot be opened: " + std::string(std::strerror(errno));
    return -1;
  }
  // Another working folder (only tests change it): its folders are others.
  if (site.dot >= 0 && (here.st_dev != site.dev || here.st_ino != site.ino)) site.forget();
  // The checks run once per working folder. A failure stores nothing, so the next call tries
  // again.
  if (site.dot < 0) {
    FolderHandle dot(above_standard_streams(::open(".", kHandleFlags)));
    struct stat st {};
    if (!dot.is_open() || fstat(dot.fd(), &st) != 0) {
      *error = "the working folder cannot be opened: " + std::string(std::strerror(errno));
      return -1;
    }
    std::string hazard = working_folder_hazard_of(dot.fd());
    if (!hazard.empty()) {
      *error = hazard;
      errno = EPERM;
      return -1;
    }
    site.dev = st.st_dev;
    site.ino = st.st_ino;
    site.dot = dot.release();  // held by the cache from now on
  }
  if (name == "." || name.empty()) return site.dot;
  if (auto found = site.folders.find(name); found != site.folders.end()) return found->second;
  FolderHandle folder = walk(site.dot, std::string(name), FolderUse::kSite, error);
  // A missing folder is not remembered, so one made later is found.
  if (!folder.is_open()) return -1;
  int fd = folder.release();
  site.folders.emplace(std::string(name), fd);
  return fd;
}

bool locate_file(const std::string& path, FileAt* at, std::string* error, FolderUse use) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  error->clear();
  size_t slash = path.rfind('/');
  // "network/a" splits into "network" and "a", a bare name into "." and itself, and "/a" into "/"
  // and "a".
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  at->name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (at->name.empty() || at->name == "." || at->name == "..") {
    *error = quoted_path(path) + " names no file";
    errno = EISDIR;
    return false;
  }
  while (folder.size() > 2 && folder.compare(0, 2, "./") == 0) folder.erase(0, 2);
  // A leading "./" is gone by now, so "./network" reaches the cache too. A site folder is checked
  // as kSite whatever `use` says; another one is held open by `at->own`, which must outlive the
  // use of `at->dir`.
  if (is_site_folder(folder)) {
    at->dir = site_folder_fd(folder, error);
  } else {
    at->own = open_folder_checked(folder, use, error);
    at->dir = at->own.fd();
  }
  return at->dir >= 0;
}

std::vector<FolderEntry> list_folder_at(int dir) {
  std::vector<FolderEntry> entries;
  if (dir < 0) return entries;
  // `dir` may be an O_PATH handle, which cannot be listed. The second descriptor passes to
  // fdopendir and is closed by closedir, while `dir` stays open.
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return entries;
  }
  while (dirent* e = readdir(listing)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) entry.mode = st.st_mode;
    // True for a plain file and for a link that leads to one. The mode is stored before this,
    // since the second fstatat follows the link and overwrites `st`.
    entry.plain_target =
        S_ISREG(entry.mode) || (S_ISLNK(entry.mode) && fstatat(dir, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode));
    entries.push_back(std::move(entry));
  }
  closedir(listing);
  return entries;
}

Result<void> used_file_hazard(const std::string& path) {
  std::string current = path;
  // Each hop starts again from the folder of the new path, so the folders leading to a link's
  // target are checked too. An empty result means no hazard, also when nothing is there.
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    std::string error;
    size_t slash = current.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : current.substr(0, slash));
    std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    FolderHandle own;
    int dir = -1;
    if (is_site_folder(folder)) {
      dir = site_folder_fd(folder, &error);
    } else {
      own = open_folder_checked(folder, FolderUse::kSite, &error);
      dir = own.fd();
    }
    if (dir < 0) {
      const int code = errno;
      if (error.empty()) return {};  // missing: nothing there to run
      return Failure{code, error};
    }
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
      if (!is_trusted_owner(st.st_uid)) {
        return Failure{EPERM, quoted_path(current) + " is a link owned by " + user_name(st.st_uid) +
                                  ", who could point it anywhere"};
      }
      char buffer[PATH_MAX];
      ssize_t n = readlinkat(dir, name.c_str(), buffer, sizeof buffer);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) {
        const int code = n < 0 ? errno : (n == 0 ? ENOENT : ENAMETOOLONG);
        return Failure{code, "cannot follow the link " + quoted_path(current)};
      }
      std::string target(buffer, static_cast<size_t>(n));
      // A relative target counts from the link's folder: "../tmp/x" in scripts becomes
      // "scripts/../tmp/x".
      current = target[0] == '/' || folder == "." ? target : folder + "/" + target;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      return Failure{EPERM, quoted_path(current) + " is " + file_kind(st.st_mode) + ", not a plain file"};
    }
    if (!is_trusted_owner(st.st_uid)) {
      return Failure{EPERM, quoted_path(current) + " is owned by " + user_name(st.st_uid) +
                                ", who could change it; vantrel uses only the operator's and root's files"};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Failure{EPERM, quoted_path(current) + " can be changed by other users; take that right away: chmod go-w " +
                                quoted_path(current)};
    }
    return {};
  }
  return Failure{ELOOP, "cannot follow the link " + quoted_path(path) + ": " + std::strerror(ELOOP)};
}

std::string program_in_working_folder(std::string_view name, std::string_view search, std::string_view working_folder) {
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  for (size_t start = 0; start <= search.size();) {
    size_t end = std::min(search.find(':', start), search.size());
    std::string folder(search.substr(start, end - start));
    start = end + 1;
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + std::string(name);
    struct stat st {};
    if (stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(candidate.c_str(), X_OK) != 0) {
      continue;
    }
    // The first match decides, as in a search of PATH. With "/usr/bin:/srv/site" and the working
    // folder /srv/site, a program found in /usr/bin gives "", and its name comes back when just
    // /srv/site has it.
    return folder == working_folder ? std::string(name) : "";
  }
  return "";
}

}  // namespace vantrel
