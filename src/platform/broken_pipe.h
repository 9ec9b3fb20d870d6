// Writing to a pipe whose reader has gone must be a write error the program
// reports, not a signal that kills it.
#pragma once

namespace platform {

// Ignores the broken-pipe signal for the whole process, so such a write
// fails with an error instead.
void ignore_broken_pipe();

}  // namespace platform
