// One vantrel per working directory: an exclusive lock on the directory
// itself, held for the life of the process. The kernel drops it when the
// process ends in any way (kill -9 included), and no child inherits it.
#pragma once

#include <string>

namespace vantrel {

// Takes the lock on the current working directory. False when another
// process holds it, with *error saying which ("... (process 1234) ...").
// Where the file system has no such locks (some network file systems) the
// program runs without one and true is returned.
bool lock_working_folder(std::string* error);

// The process holding the flock on the file with this device and inode,
// from a /proc/locks text; 0 when none is listed.
long lock_holder(const std::string& proc_locks, unsigned device_major, unsigned device_minor,
                 unsigned long inode);

}  // namespace vantrel
