// Interrupt and termination requests (SIGINT, SIGTERM) that a run answers by
// stopping at its next safe point, with its output whole, instead of dying
// in the middle of a write.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>

namespace platform {

// While one lives, SIGINT and SIGTERM only record that they came (a signal
// that the process was started to ignore stays ignored). A second request,
// of either signal, ends the process by its signal as if no handler had been
// there, after writing the size fields kept with keep_size_fields; so do the
// other signals that end a process from outside (SIGHUP, SIGQUIT, SIGXCPU,
// SIGUSR1, SIGUSR2, SIGALRM), which end it at once as they always did. A
// read that waits for input is interrupted by a request (it fails), so the
// run can stop without more input. The previous handling comes back when it
// ends.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // A 32-bit little-endian field of a file that gives the file's size less
    // `less` bytes (the bytes before what it counts), at most `at_most`.
    struct SizeField {
        std::int64_t offset = 0;
        std::int64_t less = 0;
        std::uint32_t at_most = 0xFFFFFFFF;
    };
    static constexpr std::size_t max_size_fields = 2;

    // Until drop_size_fields, or until this ends: before the request that
    // ends the process ends it, these fields are written into the regular
    // file `stream` writes, from the size the file has then, so that a
    // header that gives the file's length says what it holds whatever the
    // run had got to.
    // What the stream still buffers is not in the file and is not counted.
    // A field is written only once the file holds its `less` bytes. The file
    // is reached through a descriptor of its own, so the stream may be
    // closed meanwhile. False (and nothing kept) for more than
    // max_size_fields fields or a stream that is no regular file whose
    // bytes can be written in place (one opened to append cannot).
    bool keep_size_fields(std::FILE* stream, std::span<const SizeField> fields);
    void drop_size_fields();
    // Writes the kept fields now, from the size the file has, and drops
    // them: for a run that ends with its file short of what its header gives
    // (a write error, a read error of the input) and no signal to end it.
    // The stream may have been closed. False when none were kept or a write
    // failed.
    bool write_kept_size_fields();
    // Writes `fields` now, by the same rule, into the regular file `stream`
    // writes (what the stream still buffers is not counted): for fields that
    // are not kept. False for a stream that is no such file, or a failed
    // write.
    static bool write_size_fields(std::FILE* stream, std::span<const SizeField> fields);

    // The signal of the request that came, 0 while none did.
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
