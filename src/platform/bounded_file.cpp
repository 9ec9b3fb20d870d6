/*
 * Reads up to a limit of bytes from the start of a file through a POSIX descriptor, and checks the
 * opened descriptor's type so anything but a regular file is closed unread.
 */
#include "platform/bounded_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool read_regular_file_head(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, out.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // The buffer was sized to the limit; trimming it to the bytes read means a 10-byte file read
    // with limit 4096 leaves out 10 long.
    out.resize(got);
    return true;
}

}  // namespace platform
