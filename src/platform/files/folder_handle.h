// Folders held open: a folder is opened once, one component at a time, its
// owner and mode checked on the handle, and every file in it is then opened,
// made, renamed and removed relative to that handle (openat, renameat,
// unlinkat). A name swapped for a link after the check changes nothing.
//
// The checks, as OpenSSH's StrictModes and the kernel's protected_symlinks
// reason: every folder on the way is owned by the operator or root, and no
// user but those can change what is in it. A folder writable by every user
// is refused, except a sticky one of root's (such as /tmp) passed on the way
// to another: there nobody can take away or rename what another made. A
// link on the way is followed only when the operator or root owns it, and
// its target is walked with the same checks, component by component.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vantrel {

class FolderHandle {
 public:
  FolderHandle() = default;
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle();
  FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives the descriptor up: the caller closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What the last folder of a walk must be besides owned by a trusted user.
enum class FolderUse {
  kSite,     // a folder of the site: writable by nobody but its owner's group
  kPassage,  // the folder of an outside file (a link's target): a sticky
             // folder of root's is accepted as on the way
  kOutput,   // the folder of the report's file: as kPassage, and it may be
             // another user's (the file is made anew and renamed in under
             // the handle, never written in place, so that user cannot turn
             // the write elsewhere)
};

// Opens the folder `path` (absolute, or relative to the working folder)
// with every check above; an invalid handle when it is missing (errno
// ENOENT, *error "") or refused or unreadable (*error says why, naming the
// folder and the fix; errno EPERM for a refusal).
FolderHandle open_folder_checked(const std::string& path, FolderUse use, std::string* error);

// Whether the working folder and every one above it up to / are safe: the
// failure says why one is not (errno EPERM; the open's errno when the
// working folder cannot be opened). Checked on the handles, walking up
// through "..".
Result<void> working_folder_hazard();

// The working folder's path for a message, control bytes shown as '?'.
std::string working_folder_shown();

// The handle of one of the site's folders: "." (the working folder, checked
// with every folder above it), "network", "tmp", "firmware", "scripts",
// "geckoclean". Each is opened once and kept for the rest of the run; a
// folder that is missing is looked for again next time (vantrel may make
// it). -1 when it is missing or refused (*error says why; errno as
// open_folder_checked leaves it). Safe to call from several threads.
int site_folder_fd(std::string_view name, std::string* error);

// Whether `folder` (a relative path as the program names it: "tmp",
// "network") is one of the folders held by site_folder_fd.
bool is_site_folder(std::string_view folder);

// Where a file is: the handle of its folder and its name there. `own` holds
// the handle when the folder is none of the site's.
struct FileAt {
  int dir = -1;
  std::string name;
  FolderHandle own;
};

// The names of `path` between its slashes, without empty ones and ".".
std::vector<std::string> path_components(const std::string& path);

// The folder of `path` as a handle (a site folder's, or one opened for this
// use with the kPassage checks) and the file's name in it. False with
// *error when the folder is missing, refused or unreadable.
bool locate_file(const std::string& path, FileAt* at, std::string* error, FolderUse use = FolderUse::kPassage);

// Whether a file that vantrel hands to a device or runs, found at `path`,
// may be used: it and the folder it is in (checked as a site folder, every
// folder above up to the working folder too) must be owned by the operator
// or root and writable by no other user, and it must be a plain file. The
// failure names the file and its owner (errno EPERM for a refusal, the
// folder's or the link's errno when one cannot be opened or followed).
Result<void> used_file_hazard(const std::string& path);

// The name of `path`'s first program as the children's shell would find it
// when it is in the working folder: the program `name` (a bare name) is
// looked for in `search` (a PATH value) and, when the first match is in
// `working_folder`, the relative name is returned ("starutil.exe");
// "" when it is found elsewhere or nowhere.
std::string program_in_working_folder(std::string_view name, std::string_view search, std::string_view working_folder);

// The folder's entries (without "." and ".."), read through a fresh
// descriptor of the handle; empty when it cannot be read.
struct FolderEntry {
  std::string name;
  mode_t mode = 0;            // the type of the entry itself (a link stays a link)
  bool plain_target = false;  // a plain file, or a link that leads to one
};
std::vector<FolderEntry> list_folder_at(int dir);

}  // namespace vantrel
