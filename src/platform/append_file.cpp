/*
 * Appends text to a file opened for appending only, using POSIX calls, and keeps writing until
 * every byte is out; any failure to write or to close gives false.
 */
#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool append_to_private_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Close can report a write error that was held back until then, so its failure counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace platform
