// A write that the system would answer with a signal that ends the process
// (a pipe whose reader has gone, a file that reaches the file-size limit)
// must fail with an error instead: the program then reports it, makes a
// file's header give what the file holds, and ends with its own exit code.
#pragma once

namespace platform {

// Ignores the broken-pipe signal for the whole process, so such a write
// fails with an error instead.
void ignore_broken_pipe();

// Ignores the file-size-limit signal (SIGXFSZ, `ulimit -f`) for the whole
// process: a write that would take a file beyond the limit writes what fits
// and then fails with an error, as on a full disk.
void ignore_file_size_limit();

}  // namespace platform
