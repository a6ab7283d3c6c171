// One vantrel per working directory: an exclusive lock on the lock file
// .vantrel.lock inside it, held for the life of the process. The file is the
// operator's, mode 0600, so no other user can open it to hold the lock
// against us, and it is opened by name, so a folder that cannot be listed
// or opened (mode 0311) does not let a second vantrel past. The kernel drops
// the lock when the process ends in any way (kill -9 included), and no
// child inherits it.
#pragma once

#include <string>

#include "platform/result.h"

namespace vantrel {

inline constexpr char kLockFile[] = ".vantrel.lock";

// Takes the lock of the current working directory. A failure when another
// process holds it (EWOULDBLOCK, the sentence saying which: "... (process
// 1234) ..."), and when no lock can be had (the file cannot be made or
// opened, is not a plain file of the operator's, or the file system has no
// locks), saying why: vantrel then does not run. The descriptor is never
// 0, 1 or 2.
Result<void> lock_working_folder();

// The process holding the flock on the file with this device and inode,
// from a /proc/locks text; 0 when none is listed.
long lock_holder(const std::string& proc_locks, unsigned device_major, unsigned device_minor, unsigned long inode);

}  // namespace vantrel
