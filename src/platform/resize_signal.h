// The terminal's resize signal belongs to the main thread.
#pragma once

namespace vantrel {

// Blocks SIGWINCH in the calling thread (a helper thread), so the main
// thread, which waits for input, is the one it wakes.
void block_resize_signal();

}  // namespace vantrel
