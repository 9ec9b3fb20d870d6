// Reading the head of a small text file named by a user's setting, without
// ever waiting: only regular files are read, and only up to a limit.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Replaces `out` with at most `limit` bytes from the start of the regular
// file at `path`. The file is opened without blocking, so a named pipe
// without a writer or a device is refused at once instead of stalling the
// caller. False (with `out` empty) when the path is empty, does not open or
// names anything but a regular file.
bool read_regular_file_head(const std::string& path, size_t limit, std::string& out);

}  // namespace platform
