// This process as a whole: its own executable, its standard streams, the
// capabilities it hands on.
#pragma once

#include <cstdio>
#include <string>

namespace vantrel {

// The absolute path of the running program (/proc/self/exe); "" when it
// cannot be read.
std::string own_executable();

// Under a service manager that grants a capability as an ambient one, the
// outside programs would get it too: it is cleared, so it stays with us.
void keep_ambient_capabilities_to_ourselves();

// A closed standard input or error is put on /dev/null, so that no file
// opened later takes its number (and the screen or a message lands in it).
// False when standard output is closed (nothing is done about that one).
bool standard_streams_opened();

// The report keeps standard output and error to itself: `*out` and `*err`
// become copies of them (above 2, close-on-exec) and the standard streams
// themselves are put on /dev/null for the outside tools. When no copy can
// be had, *out and *err stay stdout and stderr; false only when a copy was
// made but could not be opened as a stream.
bool keep_standard_streams(std::FILE** out, std::FILE** err);

// Hundreds of threads allocate at once in a report of many blocks: they share
// a few allocator arenas instead of one per thread up to eight per CPU,
// so that memory one thread frees serves the next and the peak stays low.
// Nothing happens where the C library has no such setting.
void share_allocator_arenas();

// Memory freed by now is given back to the system, not kept for later.
void give_back_free_memory();

// Whether `stream` is a terminal.
bool is_terminal(std::FILE* stream);

}  // namespace vantrel
