// The temporary files being written right now, kept where a signal handler
// can reach them: a save in progress when vantrel is ended by a signal
// leaves nothing behind.
#pragma once

namespace vantrel {

// Records `path` in a fixed slot (the path is copied); returns the slot, or
// -1 when every slot is taken or the path does not fit.
int register_temp_file(const char* path);

// The same for the name `path` in the folder held by the descriptor `dir`,
// which stays open until the slot is forgotten.
int register_temp_file_at(int dir, const char* path);

// Forgets the slot register_temp_file gave (-1 is ignored).
void unregister_temp_file(int slot);

// Unlinks every recorded file. Async-signal-safe: no allocation, no lock,
// only unlinkat(2); meant for the signal handlers that end the program.
void remove_temp_files_now();

}  // namespace vantrel
