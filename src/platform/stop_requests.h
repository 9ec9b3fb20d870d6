// Interrupt and termination requests (SIGINT, SIGTERM) that a run answers by
// stopping at its next safe point, with its output whole, instead of dying
// in the middle of a write.
#pragma once

#include <csignal>

namespace platform {

// While one lives, SIGINT and SIGTERM only record that they came (a signal
// that the process was started to ignore stays ignored). The handler is
// cleared once it has run, so a second request ends the process as usual.
// A read that waits for input is interrupted by a request (it fails), so the
// run can stop without more input. The previous handling comes back when it
// ends.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The signal that came last, 0 while none did.
    static int received();
    // Whether one came; a plain function, for a caller that only asks.
    static bool any() { return received() != 0; }
    // Whether one came while one of these lives (a request recorded by an
    // earlier one stops no later read).
    static bool pending();
    // The exit code a shell reports for a process that the signal ended.
    static int exit_code(int signal) { return 128 + signal; }
    // The requests' signals (SIGINT, SIGTERM), as a set to block or let in.
    static sigset_t signals();

    // Waits until the descriptor has something to read (or its end or an
    // error to report), or a request is pending; false for a request. A
    // request that came before the wait began ends it too: one checked for
    // and then waited on with a plain read would be lost until more input
    // came.
    static bool wait_for_input(int fd);
};

}  // namespace platform
