// Opening the files of a site folder so that nobody else can turn them
// against the operator: a link is followed only when the operator or root
// owns it, and only plain files are read or written (a FIFO, a device or a
// folder planted under a list's name is refused, never waited on).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/files/folder_handle.h"

namespace vantrel {

// How a path's symbolic links are treated.
enum class Links {
  kTrusted,  // followed when owned by the operator or root (lists, settings, log)
  kNever,    // not followed at all (the tools' answers in tmp/)
};

// The operator: our effective user; under sudo (effective root with
// SUDO_UID set) also the user who called sudo, as git does.
bool is_trusted_owner(uid_t owner);

// The folder a file goes in: "." for a bare name, "/" for one in the root.
std::string folder_of(const std::string& path);

// The name of a user for a message: "alice", or "user 1234".
std::string user_name(uid_t uid);

// The user id of the user called `name`; nullopt when there is none.
std::optional<uid_t> user_id(const std::string& name);

// Where the file `path` names is once its links are followed by `links`:
// the folder's handle (a site folder's, or one opened with the folder
// checks) and the name in it, which with kNever may be a link itself. A
// failure, saying why, for a link owned by someone else, a loop, an
// unreadable link or a folder refused on the way (errno EPERM for a
// refusal, ENOENT with no sentence when a folder is missing); errno is
// left set to the failure's too.
// `use`: how a folder that is none of the site's is checked.
Result<FileAt> locate_target(const std::string& path, Links links, FolderUse use = FolderUse::kPassage);

// Moves a descriptor that took 0, 1 or 2 (one of them was closed) above
// them, closing the one it had: the standard streams stay what they are.
// -1 stays -1; errno says why a move failed.
int above_standard_streams(int fd);

// `path` in single quotes, each control byte shown as '?': a message never
// carries one to the terminal.
std::string quoted_path(const std::string& path);

// Opens `path` with `flags` (O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW on the file
// that the links end at are added; `mode` for O_CREAT) and returns the
// descriptor, never 0, 1 or 2, or the failure saying why: a refusal names
// the file ("'x' is a FIFO, not a plain file"), a failed open is
// strerror's text alone. Only a plain file is opened: anything else there
// is refused before it is opened. The failure's errno (and errno) is
// ENOENT when it is not there.
Result<int> open_plain_file(const std::string& path, int flags, Links links, mode_t mode = 0644);

// Removes `path` when it is a link (never what it points to), under the
// handle of its folder; true when one was removed.
bool remove_link(const std::string& path);
// Creates the answer file of a tool at `path` (a name in tmp/), empty, and
// returns a descriptor open for reading and writing (above 0, 1 and 2), or
// -1 with errno set. Whatever else stands under that name, a link, a FIFO,
// a device, a file with a second name or another user's, is removed first and never
// opened through: nothing planted there can block the tool or take its
// answer. All the opening of answer files is this one function.
int open_answer_file(const std::string& path);

// What kind of file `mode` is, in words: "a FIFO", "a folder", "a device".
std::string file_kind(mode_t mode);

// Whether the folder `path` is safe to work in; the failure says why not:
// a user other than the operator and root could change what is in it or in
// a folder on the way to it (it is writable by everyone, or owned by
// someone else), or a link on the way is owned by someone else ("." : the
// working folder and every folder above it). The sentence names the fix;
// errno is EPERM for a refusal, the open's errno for a folder that cannot
// be opened. A missing folder is safe (nothing to follow).
Result<void> folder_hazard(const std::string& path);

}  // namespace vantrel
