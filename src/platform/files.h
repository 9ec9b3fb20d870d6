// File operations of the settings files' safe save and of their reader.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// Opens a regular file for reading in binary mode, never waiting; null when
// it does not open or is anything else: a folder, a named pipe, a device.
std::FILE* open_regular_file(const std::string& path);

// Whether the path names something that opens for reading and is not a
// directory. Never waits: a named pipe without a writer counts as opening.
bool opens_for_reading(const std::string& path);

// What a path that a file is to be saved under names, symbolic links
// followed to the end.
struct SaveTarget {
    enum Kind {
        missing,   // nothing (or nothing reachable) of that name: a new file
        regular,   // a regular file, to be replaced
        other,     // a folder, named pipe, device, socket or a loop of links: not to be touched
    };
    Kind kind = missing;
    // The name the file goes under: the path itself, or the last link's target.
    std::string path;
};
SaveTarget resolve_save_target(const std::string& path);

enum class WriteResult { written, not_opened, failed };

// Creates or empties the regular file and writes the data, flushed to the
// disk. `not_opened` when it cannot be created or the name holds anything
// but a regular file (a link is not followed, a pipe or device not opened
// for writing); `failed` when the file opened but the data did not all
// reach it.
WriteResult write_file(const std::string& path, const std::string& data);

// Moves a file to a new name and fails when the new name exists: it never
// replaces a file. Falls back to link and unlink where the file system has no
// such rename.
bool move_file_no_replace(const std::string& from, const std::string& to);

// Removes one file; true when it is gone.
bool remove_file(const std::string& path);

// Whether the open stream is a regular file (not a pipe, device or terminal).
bool is_regular_file(std::FILE* stream);

// Whether what the stream writes from now on can be rewritten in place by
// its offset from here: a regular file, not opened to append (every write
// then lands at the file's end, whatever the offset), and written from its
// first byte (a file that a shell opened for more than this program's
// output holds other bytes before them).
bool is_rewritable_file(std::FILE* stream);

// Whether reading `bytes` more from the stream may wait for them to arrive:
// never for a regular file or a stream without a descriptor (one in
// memory); for a pipe, socket or terminal, unless that many are there to
// read, its writer has gone, or it cannot tell how many are there while it
// has some.
bool reading_may_wait(std::FILE* stream, std::size_t bytes);

// What read_input read: `bytes` (fewer than asked at the input's end), and
// whether it stopped on a read error or a stop request.
struct InputRead {
    std::size_t bytes = 0;
    bool failed = false;
};

// Reads `size` bytes of the stream into `data`, fewer at its end. A pipe,
// socket or terminal is read through its descriptor alone (never through
// the stream's buffer, so it must not be read otherwise): a stop request
// (StopRequests) that comes while it waits, or just before, ends the read as
// failed.
InputRead read_input(std::FILE* stream, unsigned char* data, std::size_t size);

// Whether `path` names the regular file that the open stream reads or writes
// (the same file under any name).
bool is_same_file(std::FILE* stream, const std::string& path);

}  // namespace platform
