#include "platform/files.h"

#include "platform/stop_requests.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::FILE* open_regular_file(const std::string& path) {
    // Without blocking: a named pipe opens at once instead of waiting for a
    // writer, and is then refused like a device or a folder. On a regular
    // file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

bool opens_for_reading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool opened = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return opened;
}

SaveTarget resolve_save_target(const std::string& path) {
    // As many links as the system itself follows in one name.
    constexpr int most_links = 40;
    SaveTarget t;
    t.path = path;
    for (int links = 0; links <= most_links; ++links) {
        struct stat st;
        if (::lstat(t.path.c_str(), &st) != 0) {
            // Missing, or in a folder that cannot be reached: the save
            // itself finds out whether a file can be made there.
            t.kind = SaveTarget::missing;
            return t;
        }
        if (S_ISREG(st.st_mode)) {
            t.kind = SaveTarget::regular;
            return t;
        }
        if (!S_ISLNK(st.st_mode)) {
            t.kind = SaveTarget::other;
            return t;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(t.path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) break;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is taken from the link's own folder.
        const std::size_t slash = t.path.rfind('/');
        if (!target.empty() && target[0] != '/' && slash != std::string::npos) {
            target = t.path.substr(0, slash + 1) + target;
        }
        t.path = target;
    }
    t.kind = SaveTarget::other;
    return t;
}

WriteResult write_file(const std::string& path, const std::string& data) {
    // Not emptied on opening: whatever holds the name is looked at first.
    // Non-blocking, so that a named pipe without a reader cannot hold the
    // save up.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return WriteResult::not_opened;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return WriteResult::not_opened;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    // The new settings must be on the disk before they take the target's name.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok ? WriteResult::written : WriteResult::failed;
}

bool move_file_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // No such rename on this file system: a hard link also fails on an
    // existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return false;
    // Neither exists on this file system (a FAT stick): test, then rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
    // Files only: a folder of that name stays.
    return ::unlink(path.c_str()) == 0;
}

bool is_regular_file(std::FILE* stream) {
    struct stat st;
    return stream && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_rewritable_file(std::FILE* stream) {
    if (!is_regular_file(stream)) return false;
    const int flags = fcntl(fileno(stream), F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && std::ftell(stream) == 0;
}

bool reading_may_wait(std::FILE* stream, std::size_t bytes) {
    const int fd = stream ? fileno(stream) : -1;
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return false;
    pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    // A writer that has gone leaves what it wrote, then the end: no wait.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    if (!(p.revents & POLLIN)) return true;
    int ready = 0;
    if (::ioctl(fd, FIONREAD, &ready) != 0) return false;
    return static_cast<std::size_t>(ready) < bytes;
}

InputRead read_input(std::FILE* stream, unsigned char* data, std::size_t size) {
    InputRead r;
    if (!stream) return r;
    // A regular file or a stream in memory never waits: read through the
    // stream, whose position a seek may have moved without the descriptor.
    const int fd = fileno(stream);
    if (fd < 0 || is_regular_file(stream)) {
        r.bytes = std::fread(data, 1, size, stream);
        r.failed = std::ferror(stream) != 0;
        return r;
    }
    while (r.bytes < size) {
        if (!StopRequests::wait_for_input(fd)) {
            r.failed = true;
            break;
        }
        const ssize_t n = ::read(fd, data + r.bytes, size - r.bytes);
        if (n > 0) {
            r.bytes += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR || StopRequests::pending()) {
            r.failed = true;
            break;
        }
    }
    return r;
}

bool is_same_file(std::FILE* stream, const std::string& path) {
    if (!stream) return false;
    struct stat open_st, path_st;
    if (fstat(fileno(stream), &open_st) != 0 || ::stat(path.c_str(), &path_st) != 0) return false;
    return S_ISREG(open_st.st_mode) && open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

}  // namespace platform
