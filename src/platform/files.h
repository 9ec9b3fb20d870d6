// File operations of the settings files' safe save and of their reader.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens a file for reading in binary mode; null when it does not open or is
// a directory (which would read as an empty file).
std::FILE* open_for_reading(const std::string& path);

// Whether the path names something that opens for reading and is not a directory.
bool opens_for_reading(const std::string& path);

enum class WriteResult { written, not_opened, failed };

// Creates or empties the file and writes the data, flushed to the disk.
// `failed` when the file opened but the data did not all reach it.
WriteResult write_file(const std::string& path, const std::string& data);

// Moves a file to a new name and fails when the new name exists: it never
// replaces a file. Falls back to link and unlink where the file system has no
// such rename.
bool move_file_no_replace(const std::string& from, const std::string& to);

// Removes one file; true when it is gone.
bool remove_file(const std::string& path);

// Whether `path` names the regular file that the open stream reads or writes
// (the same file under any name).
bool is_same_file(std::FILE* stream, const std::string& path);

}  // namespace platform
