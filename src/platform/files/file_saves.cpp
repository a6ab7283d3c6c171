/*
 * Replaces files by writing a temporary file beside the target, syncing it and renaming it over
 * the old name, so that whoever opens the path finds the old bytes or the new. Where a rename
 * would split hard links or lose an owner that cannot be given away, the old inode is rewritten in
 * place instead. A save registers its temporary file while it exists, and creates, removes and
 * renames it with the ending signals held back. The remaining functions clear leftovers and try
 * out a target before a save.
 */
#include "platform/files/file_saves.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "platform/files/folder_handle.h"
#include "platform/files/temp_files.h"

namespace vantrel {

namespace {

// Holds back the signals that end the program while a temporary file is
// created and recorded, or renamed and forgotten: the handlers then always
// see the record and the file agree.
class EndSignalsHeld {
 public:
  // Signals raised by a fault in the thread itself stay unblocked: the result of raising one while
  // it is blocked is undefined. The mask belongs to the calling thread, so other threads can still
  // receive the rest.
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

// A new file named `prefix` and six random letters or digits, made
// O_EXCL under `dir`, as mkstemp makes one; its name in *name.
int make_temp_at(int dir, const std::string& prefix, std::string* name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  for (int tries = 0; tries < 100; ++tries) {
    std::string candidate = prefix;
    // The minus one leaves out the string's closing zero, so the index runs from 0 to 61.
    for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes the call fail on a name that is taken, even by a link, and the loop then draws
    // another. Mode 0600 keeps the file private until the save sets its final mode.
    int fd = openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *name = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

void sync_folder(int dir) {
  // The folder handles are opened O_PATH, which fsync refuses, so the folder is opened again for
  // reading. A failure is ignored because the rename has already taken effect.
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

// Rewrites an existing file in place: its inode, and with it its owner,
// group, mode and hard links, stay.
bool rewrite_in_place(int dir, const std::string& name, const std::string& shown_name, const std::string& bytes,
                      std::string* what) {
  // O_NONBLOCK keeps a pipe put in the file's place from blocking the open, and O_NOFOLLOW refuses
  // a link. The kind is then checked on the descriptor.
  int fd = openat(dir, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EINVAL;
  }
  if (fd < 0) {
    *what = "cannot open " + shown_name;
    return false;
  }
  // The length is cut after the write: 60 new bytes over 100 old ones leave 40 stale bytes at the
  // end until ftruncate drops them.
  bool ok = write_all(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  if (!ok) *what = "cannot write " + shown_name;
  if (ok && fsync(fd) != 0) {
    ok = false;
    *what = "cannot write " + shown_name + " to disk";
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

bool made_by_mkstemp(const std::string& name, size_t prefix) {
  // The caller has already matched the prefix; the rest must be six characters from make_temp_at's
  // alphabet, so the prefix followed by "backup1", which is seven, is left alone.
  if (name.size() != prefix + 6) return false;
  for (size_t i = prefix; i < name.size(); ++i) {
    char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool replace_plain_file(const std::string& path, const std::string& bytes, std::string* error, Links links,
                        const char* temp_prefix) {
  SaveRules rules;
  rules.temp_prefix = temp_prefix;
  return replace_plain_file(path, bytes, error, links, rules);
}

bool replace_plain_file(const std::string& path, const std::string& bytes, std::string* error, Links links,
                        const SaveRules& rules) {
  std::string what;
  // The text comes from errno at the moment of the call, so cleanup that runs before it has to put
  // errno back.
  auto fail = [&](const std::string& text) {
    if (error) *error = text + ": " + std::strerror(errno);
    return false;
  };
  Result<FileAt> located = locate_target(path, links, rules.folder_use);
  if (!located) {
    const Failure& failure = located.failure();
    if (error) {
      *error = !failure.sentence.empty()
                   ? failure.sentence
                   : "cannot create a file in " + quoted_path(folder_of(path)) + ": " + std::strerror(failure.error);
    }
    errno = failure.error;
    return false;
  }
  FileAt& at = *located;
  const std::string shown_path = quoted_path(path);
  const std::string shown_folder = quoted_path(folder_of(path));

  struct stat old {};
  bool exists = fstatat(at.dir, at.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    exists = false;  // not followed: the rename below replaces the link itself
  } else if (exists && !S_ISREG(old.st_mode)) {
    errno = EINVAL;
    if (error) *error = shown_path + " is " + file_kind(old.st_mode) + ", not a plain file";
    return false;
  }
  if (exists && !rules.keep_owner && !is_trusted_owner(old.st_uid)) {
    errno = EPERM;
    if (error) {
      *error = shown_path + " belongs to " + user_name(old.st_uid) +
               ", and vantrel replaces only the operator's and root's files; remove it";
    }
    return false;
  }
  // A file without write permission is read-only, also for root.
  if (exists && (old.st_mode & S_IWUSR) == 0) {
    // A rename needs write permission on the folder, not on the file it replaces, so the kernel
    // would not stop this by itself.
    errno = EACCES;
    return fail(shown_path + " is read-only");
  }
  // A rename would leave the file's other hard links on the old inode with the old bytes; writing
  // in place keeps all its names on the same content.
  if (exists && rules.keep_owner && old.st_nlink > 1) {
    if (!rewrite_in_place(at.dir, at.name, shown_path, bytes, &what)) return fail(what);
    return true;
  }

  std::string temp;
  int fd = -1;
  int slot = -1;
  {
    EndSignalsHeld held;
    fd = make_temp_at(at.dir, rules.temp_prefix, &temp);
    if (fd >= 0) slot = register_temp_file_at(at.dir, temp.c_str());
  }
  if (fd < 0) return fail("cannot create a file in " + shown_folder);
  auto forget = [&]() {
    int saved = errno;
    EndSignalsHeld held;
    unlinkat(at.dir, temp.c_str(), 0);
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

  // Done before fchmod below, because a change of owner can clear the setuid and setgid bits.
  if (exists && rules.keep_owner && fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Only root gives a file away: keep the owner by writing in place.
    int saved = errno;
    ::close(fd);
    forget();
    if (saved != EPERM) {
      errno = saved;
      return fail("cannot keep the owner of " + shown_path);
    }
    if (!rewrite_in_place(at.dir, at.name, shown_path, bytes, &what)) return fail(what);
    return true;
  }
  // The mask drops the file type: 0100644 becomes 0644. fchmod then sets the bits exactly,
  // untouched by the umask.
  const mode_t mode = exists && rules.keep_owner ? (old.st_mode & 07777) : rules.new_mode;
  if (fchmod(fd, mode) != 0) return discard("cannot set the mode of " + shown_path);
  if (!write_all(fd, bytes)) return discard("cannot write " + shown_path);
  // Synced before the rename, so that after a crash the name does not stand for data that had not
  // reached the disk.
  if (fsync(fd) != 0) return discard("cannot write " + shown_path + " to disk");
  // The descriptor is gone even when close fails, so discard, which would close it again, must not
  // be used here.
  if (::close(fd) != 0) {
    forget();
    return fail("cannot write " + shown_path);
  }
  {
    EndSignalsHeld held;
    bool renamed = renameat(at.dir, temp.c_str(), at.dir, at.name.c_str()) == 0;
    int saved = errno;
    if (!renamed) unlinkat(at.dir, temp.c_str(), 0);
    unregister_temp_file(slot);
    if (!renamed) {
      errno = saved;
      return fail("cannot replace " + shown_path);
    }
  }
  sync_folder(at.dir);
  return true;
}

void remove_leftovers(const char* folder, const char* prefix) {
  int dir = site_folder_fd(folder, nullptr);
  if (dir < 0) return;
  const size_t length = std::strlen(prefix);
  // The list is read in full before the loop starts, so removing entries cannot disturb it.
  for (const FolderEntry& entry : list_folder_at(dir)) {
    if (!S_ISREG(entry.mode) || entry.name.compare(0, length, prefix) != 0) continue;
    if (made_by_mkstemp(entry.name, length)) unlinkat(dir, entry.name.c_str(), 0);
  }
}

bool folder_takes_files(const std::string& path, std::string* reason, FolderUse use) {
  FileAt at;
  std::string error;
  if (!locate_file(path, &at, &error, use)) {
    *reason = error.empty() ? std::strerror(errno) : error;
    return false;
  }
  std::string temp;
  int fd = make_temp_at(at.dir, ".vantrel-report-", &temp);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  ::close(fd);
  unlinkat(at.dir, temp.c_str(), 0);
  return true;
}

bool file_owner(const std::string& path, uid_t* owner, mode_t* mode, Links links, FolderUse use) {
  Result<FileAt> at = locate_target(path, links, use);
  if (!at) return false;
  struct stat st {};
  if (fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *owner = st.st_uid;
  *mode = st.st_mode;
  return true;
}

Result<void> output_replaceable(const std::string& path) {
  std::string reason;
  // The file the operator's links lead to.
  if (Result<FileAt> at = locate_target(path, Links::kTrusted, FolderUse::kOutput); !at) {
    const int code = at.failure().error;
    reason = at.failure().sentence;
    if (reason.empty()) reason = std::strerror(code);
    return Failure{code, reason};
  }
  uid_t owner = 0;
  mode_t mode = 0;
  // A missing target is fine, and so is a link still standing at the name, since the rename would
  // replace the link itself. Owner and kind are checked before a file is made in the folder.
  if (file_owner(path, &owner, &mode, Links::kTrusted, FolderUse::kOutput) && !S_ISLNK(mode)) {
    if (!S_ISREG(mode)) return Failure{EINVAL, "it is not a plain file"};
    if (!is_trusted_owner(owner)) {
      return Failure{EPERM, "it belongs to " + user_name(owner) +
                                ", and vantrel replaces only the operator's and root's files; remove it"};
    }
  }
  if (!folder_takes_files(path, &reason, FolderUse::kOutput)) return Failure{errno, reason};
  return {};
}

}  // namespace vantrel
